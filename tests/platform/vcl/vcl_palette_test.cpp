/*
 * Checks the palette that is kept as one list of entries, each with its page and class name, by
 * registering, looking up and creating components through it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/vcl/ComponentPalette.h"

namespace {
using namespace vcl;

class TWidgetA : public TComponent {
 public:
  using TComponent::TComponent;
};

TEST(ComponentPalette, RegistersByPageKeepsOrderAndCreatesOwned) {
  RegisterComponent("PageOne", "TPaletteTestA", [](TComponent* o) { return NewComponent<TWidgetA>(o); });
  // Registered without a factory: the entry can be found, yet creating it gives null, just as an
  // unknown name does.
  RegisterComponent("PageTwo", "TPaletteTestB", nullptr);
  // Differs from the first name in case alone, so it replaces that entry: the page becomes
  // PageThree, while the place and the first spelling stay, as the exact comparison below needs.
  RegisterComponent("PageThree", "tpalettetesta", [](TComponent* o) { return NewComponent<TWidgetA>(o); });
  auto entries = PaletteEntries();
  int a = -1, b = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].ClassName == "TPaletteTestA") a = static_cast<int>(i);
    if (entries[i].ClassName == "TPaletteTestB") b = static_cast<int>(i);
  }
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_LT(a, b) << "a class registered again keeps its place";
  EXPECT_EQ(entries[a].Page, "PageThree");
  ASSERT_NE(FindPaletteEntry("TPALETTETESTB"), nullptr);
  EXPECT_EQ(FindPaletteEntry("TPaletteTestMissing"), nullptr);

  TComponent owner(nullptr);
  TComponent* made = CreateRegisteredComponent("TPaletteTestA", &owner);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Owner(), &owner);
  EXPECT_NE(dynamic_cast<TWidgetA*>(made), nullptr);
  EXPECT_EQ(CreateRegisteredComponent("TPaletteTestB", &owner), nullptr) << "no factory";
  EXPECT_EQ(CreateRegisteredComponent("TPaletteTestMissing", &owner), nullptr);
}
}  // namespace
