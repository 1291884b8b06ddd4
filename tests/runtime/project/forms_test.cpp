/*
 * Tests the list of map forms and the forms it holds: their defaults, lookup by name, lifetime,
 * and the passing on of hook and host. The list holds one counted reference to each form, so a
 * script can keep a form after the list lets it go. Hook and host are set on the list, which hands
 * them to its present forms and to those added later, so forms may be added before or after the
 * setters run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/project/MapForms.h"

namespace {
struct HookCall {
  vcl::TComponent* Control;
  AnsiString Form;
  AnsiString Text;
};

TEST(MapForms, NewFormDefaults) {
  auto form = com::MakeCom<TMapForm>();
  EXPECT_EQ(form->Name, "");
  EXPECT_EQ(form->Caption, "");
  EXPECT_EQ(form->Code, "");
  EXPECT_EQ(form->Kind, 0);
  EXPECT_EQ(form->Width, 100);
  EXPECT_EQ(form->Height, 100);
  EXPECT_EQ(form->Left, 0);
  EXPECT_EQ(form->Top, 0);
  EXPECT_EQ(form->Host(), nullptr);
  EXPECT_FALSE(form->EventHook());
  form->SetCaption("Caption");
  EXPECT_EQ(form->Caption, "Caption");
}

TEST(MapForms, AddRefusesAnExistingNameAndLooksUpExactly) {
  auto forms = com::MakeCom<TMapForms>();
  EXPECT_EQ(forms->Add("Main", 1), 0);
  EXPECT_EQ(forms->Add("Second", 2), 1);
  // -1 tells the caller that nothing was added. The comparison is exact, so "main" is a new form
  // and gets index 2.
  EXPECT_EQ(forms->Add("Main", 0), -1);
  EXPECT_EQ(forms->Add("main", 0), 2);
  ASSERT_EQ(forms->GetCount(), 3);
  EXPECT_EQ(forms->GetForm(0)->Kind, 1);
  EXPECT_EQ(forms->GetForm(1)->Kind, 2);
  EXPECT_EQ(forms->IndexOf("Second"), 1);
  EXPECT_EQ(forms->IndexOf("second"), -1);
  EXPECT_EQ(forms->FindByName("main"), forms->GetForm(2));
  EXPECT_EQ(forms->FindByName("Missing"), nullptr);
  EXPECT_EQ(forms->GetForm(3), nullptr);
  EXPECT_EQ(forms->GetForm(-1), nullptr);
}

TEST(MapForms, DeleteReleasesButAScriptReferenceKeepsTheForm) {
  auto forms = com::MakeCom<TMapForms>();
  forms->Add("A", 0);
  forms->Add("B", 0);
  com::ComPtr<TMapForm> held(forms->GetForm(0));
  forms->Delete(2);
  forms->Delete(-1);
  EXPECT_EQ(forms->GetCount(), 2);
  forms->Delete(0);
  ASSERT_EQ(forms->GetCount(), 1);
  EXPECT_EQ(forms->GetForm(0)->Name, "B");
  // The list gave up its reference on Delete, so the one left is held's.
  EXPECT_EQ(held->RefCount(), 1);
  EXPECT_EQ(held->Name, "A");
}

TEST(MapForms, HookAndHostReachEveryFormAndLaterOnes) {
  auto forms = com::MakeCom<TMapForms>();
  forms->Add("Before", 1);
  std::vector<HookCall> calls;
  // A made-up address: the test compares it and never reads through it.
  auto* host = reinterpret_cast<vcl::TComponent*>(0x1000);
  forms->SetEventHook([&](vcl::TComponent* c, const AnsiString& f, const AnsiString& t) {
    calls.push_back({c, f, t});
  });
  forms->SetOwner(host);
  forms->Add("After", 2);
  for (int i = 0; i < forms->GetCount(); ++i) {
    TMapForm* form = forms->GetForm(i);
    EXPECT_EQ(form->Host(), host);
    ASSERT_TRUE(form->EventHook());
    form->EventHook()(nullptr, form->Name, "Next()");
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Form, "Before");
  EXPECT_EQ(calls[1].Form, "After");
  EXPECT_EQ(calls[1].Text, "Next()");

  forms->SetEventHook(nullptr);
  forms->SetOwner(nullptr);
  EXPECT_FALSE(forms->GetForm(0)->EventHook());
  EXPECT_EQ(forms->GetForm(1)->Host(), nullptr);
}
}  // namespace
