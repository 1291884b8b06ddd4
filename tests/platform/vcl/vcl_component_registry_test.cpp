// The component palette: pages in naming order, classes in registration
// order, a class registered again replaced in place, and its factory.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/vcl/ComponentRegistry.h"

namespace {
// Derived so that the dynamic_cast in the factory test can tell a component built by this factory
// from a plain TComponent.
class TProbe : public vcl::TComponent {
 public:
  using vcl::TComponent::TComponent;
};

vcl::TComponentClass Probe(const char* name) {
  return {name, [](vcl::TComponent* owner) -> vcl::TComponent* { return vcl::NewComponent<TProbe>(owner); }};
}

TEST(ComponentRegistryTest, PagesAndClassesKeepTheirOrderAndARepeatReplaces) {
  // TestPageA is registered again after TestPageB exists, so a repeat that moved its page to the
  // end would fail the a < b check. TOne keeps first place and TFour joins behind TTwo.
  vcl::RegisterComponents("TestPageA", {Probe("TOne"), Probe("TTwo")});
  vcl::RegisterComponents("TestPageB", {Probe("TThree")});
  vcl::RegisterComponents("TestPageA", {Probe("TOne"), Probe("TFour")});
  const auto names = vcl::PaletteNames();
  // Looked up by name, not by index, so the check holds whatever other pages the palette has.
  auto a = std::find(names.begin(), names.end(), "TestPageA"), b = std::find(names.begin(), names.end(), "TestPageB");
  ASSERT_NE(a, names.end());
  ASSERT_NE(b, names.end());
  EXPECT_LT(a, b);
  std::vector<std::string> classes;
  for (const auto& c : vcl::PaletteClasses("TestPageA")) classes.push_back(c.Name);
  EXPECT_EQ(classes, (std::vector<std::string>{"TOne", "TTwo", "TFour"}));
  EXPECT_TRUE(vcl::PaletteClasses("NoSuchPage").empty());
  EXPECT_FALSE(vcl::FindComponentClass("TNone").has_value());
}

TEST(ComponentRegistryTest, TheFactoryMakesAComponentOfTheOwner) {
  vcl::RegisterComponents("TestPageC", {Probe("TFive")});
  auto c = vcl::FindComponentClass("TFive");
  ASSERT_TRUE(c.has_value());
  vcl::TComponent owner(nullptr);
  // The new component belongs to owner, which frees it on leaving scope, so nothing is deleted
  // here.
  vcl::TComponent* made = c->Create(&owner);
  EXPECT_NE(dynamic_cast<TProbe*>(made), nullptr);
  EXPECT_EQ(made->Owner(), &owner);
  EXPECT_EQ(owner.ComponentCount(), 1);
}
}  // namespace
