// The record object: fields named without regard to case, read and written
// by whether the call wants a result, references owned by the fields.
#include <gtest/gtest.h>

#include "runtime/objects/MapStructure.h"
#include "tests/support/Invoke.h"

namespace {
using testsupport::CountingProbe;
using testsupport::Describe;
using testsupport::InvokeAs;
using testsupport::InvokeRaw;
using testsupport::ScriptArg;
using testsupport::Shape;

// Gives the tests fixed indices: 0 is Width with the value 5, 1 is Text and never set, 2 is the
// Cyrillic name in Windows-1251 bytes.
com::ComPtr<TMapStructure> MakeRecord() {
  auto r = com::MakeCom<TMapStructure>();
  r->AddField("Width");
  r->AddField("Text");
  r->AddField("\xD8\xE8\xF0\xE8\xED\xE0");  // "Ширина"
  // Written straight through the field pointer, so the starting value does not depend on the
  // Invoke path under test.
  SetVariantInt(r->GetField(0), 5);
  return r;
}

// AddField returns the new index, or -1 for a name already there. A refused name uses up no index:
// Hint gets 1 although two attempts failed before it. Case is ignored for Cyrillic letters as
// well, so folding only A to Z would let the last name in.
TEST(MapStructure, FieldNamesAreUniqueWithoutRegardToCase) {
  auto r = com::MakeCom<TMapStructure>();
  EXPECT_EQ(r->AddField("Popup"), 0);
  EXPECT_EQ(r->AddField("Popup"), -1);
  EXPECT_EQ(r->AddField("popup"), -1);
  EXPECT_EQ(r->AddField("Hint"), 1);
  EXPECT_EQ(r->AddField("\xD8\xE8\xF0\xE8\xED\xE0"), 2);  // "Ширина"
  EXPECT_EQ(r->AddField("\xF8\xc8\xd0\xc8\xcd\xc0"), -1);  // "шИРИНА"
  EXPECT_EQ(r->Count(), 3);
  EXPECT_EQ(r->FieldName(1), "Hint");
  ASSERT_NE(r->GetField(0), nullptr);
  EXPECT_EQ(r->GetField(0)->vt, VT_EMPTY);
  // With three fields the valid indices are 0 to 2. Both neighbours of that range give a null
  // pointer, so callers must test what they get for an index they have not checked.
  EXPECT_EQ(r->GetField(3), nullptr);
  EXPECT_EQ(r->GetField(-1), nullptr);
}

// An unknown name is no failure: the lookup returns S_OK with the id -1, and it is left to Invoke
// to answer. A shortened name such as "Widt" does not match.
TEST(MapStructure, NamesGiveTheFieldIndex) {
  auto r = MakeRecord();
  struct {
    const char* name;
    DISPID id;
  } cases[] = {
      {"Width", 0}, {"WIDTH", 0}, {"wIdTh", 0}, {"Text", 1}, {"\xF8\xE8\xF0\xE8\xED\xE0", 2},
      {"\xD8\xC8\xD0\xC8\xCD\xC0", 2}, {"Widt", -1}, {"", -1}, {"Height", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a failure code so that the S_OK below must have come from the lookup.
    HRESULT hr = E_FAIL;
    EXPECT_EQ(testsupport::NameToId(r.Get(), c.name, &hr), c.id);
    EXPECT_EQ(hr, S_OK);
  }
}

// A call that wants a result reads and ignores its arguments, so the 9 passed to "width" changes
// nothing. A call without one writes the last argument in script order: 1, 2, 7.5 stores 7.5. With
// no argument, or no such field, a write does nothing and still succeeds.
TEST(MapStructure, ReadsAndWritesFollowTheResult) {
  struct {
    const char* label;
    Shape shape;
    const char* member;
    std::vector<ScriptArg> args;
    const char* answer;  // the result, "" for shapes without one
    const char* width;   // the Width field afterwards
  } cases[] = {
      {"read", Shape::JsGet, "Width", {}, "5", "5"},
      {"read of a field never set", Shape::JsGet, "Text", {}, "<empty>", "5"},
      {"read of no field", Shape::JsGet, "Height", {}, "<null>", "5"},
      {"call with a used result reads", Shape::JsCall, "width", {ScriptArg(9)}, "5", "5"},
      {"VBScript expression reads", Shape::VbCall, "WIDTH", {}, "5", "5"},
      {"put writes, type may change", Shape::JsPut, "Width", {"abc"}, "", "'abc'"},
      {"statement call writes", Shape::JsStatement, "Width", {ScriptArg(9)}, "", "9"},
      {"call-put writes the value", Shape::JsCallPut, "Width", {ScriptArg(1), ScriptArg(2), 7.5}, "", "7.5"},
      {"VBScript statement writes", Shape::VbStatement, "Width", {true}, "", "true"},
      {"put without a value", Shape::JsPut, "Width", {}, "", "5"},
      {"statement without arguments", Shape::JsStatement, "Width", {}, "", "5"},
      {"put to no field", Shape::JsPut, "Height", {ScriptArg(1)}, "", "5"},
      {"put of null", Shape::JsPut, "Width", {nullptr}, "", "<null>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new record for each row, otherwise one row's write would change the Width the next one
    // expects.
    auto r = MakeRecord();
    auto out = InvokeAs(r.Get(), c.shape, c.member, c.args);
    EXPECT_EQ(out.Hr, S_OK);
    EXPECT_EQ(out.ArgErr, testsupport::kArgErrUntouched);
    if (testsupport::ShapeHasResult(c.shape)) {
      EXPECT_EQ(Describe(*out.Result), c.answer);
    }
    EXPECT_EQ(Describe(*r->GetField(0)), c.width);
  }
}

TEST(MapStructure, FlagsAreNotLookedAt) {
  auto r = MakeRecord();
  // A result variant reads, whatever the flags say.
  auto out = InvokeRaw(r.Get(), "Width", DISPATCH_PROPERTYPUT, {ScriptArg(1)}, true, true);
  EXPECT_EQ(out.Hr, S_OK);
  EXPECT_EQ(Describe(*out.Result), "5");
  EXPECT_EQ(Describe(*r->GetField(0)), "5");
  // No flag at all and no result variant: this still counts as a write.
  out = InvokeRaw(r.Get(), "Width", 0, {ScriptArg(3)}, false);
  EXPECT_EQ(Describe(*r->GetField(0)), "3");
}

// A put to an unknown name reports success but adds no field, which is why the count is still 0 at
// the end. Fields come from AddField alone.
TEST(MapStructure, EmptyRecordAnswersNullToEveryName) {
  auto r = com::MakeCom<TMapStructure>();
  for (const char* name : {"Width", "x", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testsupport::NameToId(r.Get(), name), DISPID_UNKNOWN);
    EXPECT_EQ(Describe(*testsupport::Get(r.Get(), name).Result), "<null>");
    EXPECT_EQ(testsupport::Put(r.Get(), name, 1).Hr, S_OK);
  }
  EXPECT_EQ(r->Count(), 0);
}

TEST(MapStructure, ReadOfNoFieldFreesWhatTheResultHeld) {
  auto r = MakeRecord();
  VARIANT result;
  VariantInit(&result);
  SetVariantString(&result, "old");
  DISPPARAMS none;
  // The index 17 is past the three fields. The result arrives holding a string, which has to be
  // freed before null is put in its place or it would leak.
  EXPECT_EQ(r->Invoke(17, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_NULL);
  // The pointer must be gone together with the type, so that nobody can reach the freed string
  // through it.
  EXPECT_EQ(result.bstrVal, nullptr);
}

TEST(MapStructure, StoredValuesAreCopiesOfTheirOwn) {
  auto r = MakeRecord();
  // A VBScript variable: the field takes its value, not its address.
  com::Variant variable(ScriptArg("\xC4\xE0").Value());  // "Да"
  InvokeAs(r.Get(), Shape::VbStatement, "Text", {ScriptArg::ByRef(*variable.get())});
  // The variable changes after the store. A field that had kept the reference would now show the
  // number 1 instead of the text.
  SetVariantInt(variable.get(), 1);
  ASSERT_EQ(r->GetField(1)->vt, VT_BSTR);
  EXPECT_EQ(Describe(*r->GetField(1)), "'\xC4\xE0'");

  // A read hands out a copy: changing it leaves the field alone.
  auto out = testsupport::Get(r.Get(), "Text");
  // Replacing the string frees the old one. If the result shared it with the field, the next check
  // would read freed memory.
  SetVariantString(out.Result.get(), "changed");
  EXPECT_EQ(Describe(*r->GetField(1)), "'\xC4\xE0'");

  // Text passes through the code page on the way in.
  VARIANT wide;
  VariantInit(&wide);
  wide.vt = VT_BSTR;
  wide.bstrVal = com::AllocBstr(u"\u0416\u4E2D");
  testsupport::Put(r.Get(), "Text", ScriptArg::Raw(wide));
  // Frees the original before the field is looked at, so the field must hold a string of its own.
  VariantClear(&wide);
  // The Cyrillic letter exists in the code page and comes back whole, while the Chinese one does
  // not and turns into a question mark.
  EXPECT_EQ(com::BstrView(r->GetField(1)->bstrVal), u"\u0416?");
}

// Creators keep and fill the pointers GetField gives them, so adding fields must not move the
// earlier ones. A container that moves its elements as it grows would leave such pointers
// dangling.
TEST(MapStructure, FieldPointersSurviveLaterFields) {
  auto r = com::MakeCom<TMapStructure>();
  r->AddField("First");
  VARIANT* first = r->GetField(0);
  for (int i = 0; i < 100; ++i) r->AddField("F" + std::to_string(i));
  EXPECT_EQ(r->GetField(0), first);
  EXPECT_EQ(r->Count(), 101);
  // First has index 0 and F0 has 1, so F99 is at 100.
  EXPECT_EQ(testsupport::NameToId(r.Get(), "f99"), 100);
}

TEST(MapStructure, FieldsOwnTheReferencesTheyHold) {
  // Declared before the record so that they outlive it and can still count what its destruction
  // releases.
  CountingProbe probe, other;
  {
    auto r = MakeRecord();
    testsupport::Put(r.Get(), "Width", &probe);
    EXPECT_EQ(probe.Outstanding(), 1) << "the field's own reference";
    ASSERT_EQ(r->GetField(0)->vt, VT_DISPATCH);
    EXPECT_EQ(r->GetField(0)->pdispVal, &probe);

    {
      auto out = testsupport::Get(r.Get(), "Width");
      EXPECT_EQ(out.Result->pdispVal, &probe);
      EXPECT_EQ(probe.Outstanding(), 2) << "the result's own reference";
    }
    EXPECT_EQ(probe.Outstanding(), 1);

    testsupport::Put(r.Get(), "Width", &probe);
    // The new reference is taken and the old one given back, 1 + 1 - 1 = 1. A count of 2 would be
    // a leak, and 0 would leave the field with a pointer it does not own.
    EXPECT_EQ(probe.Outstanding(), 1) << "a second write of the same object";
    testsupport::Put(r.Get(), "Width", &other);
    EXPECT_EQ(probe.Outstanding(), 0) << "released on overwrite";
    EXPECT_EQ(other.Outstanding(), 1);

    // The creator hands one reference over through GetField.
    probe.AddRef();
    // SetVariantDispatch takes the pointer over without counting it, hence the AddRef before it.
    // Without that, destroying the record would release a reference nobody had taken.
    SetVariantDispatch(r->GetField(2), &probe);
  }
  EXPECT_EQ(probe.Outstanding(), 0) << "released with the record";
  EXPECT_EQ(other.Outstanding(), 0);
}

TEST(MapStructure, ScriptKeepsTheRecordAliveAfterTheSystemLetsGo) {
  // Detach gives up the smart pointer's ownership, so the single reference is now held by hand and
  // must be released explicitly.
  TMapStructure* r = com::MakeCom<TMapStructure>().Detach();
  r->AddField("Popup");
  SetVariantInt(r->GetField(0), 1);
  {
    // A script stores the record elsewhere: the holder takes a reference.
    auto stored = com::ComPtr<IDispatch>(r);
    EXPECT_EQ(r->RefCount(), 2);
    // The count drops from 2 to 1. From here the record lives only as long as the stored pointer,
    // and the raw one must not be used after that goes.
    r->Release();  // the system is done with it
    EXPECT_EQ(Describe(*testsupport::Get(stored.Get(), "popup").Result), "1");
  }
}
}  // namespace
