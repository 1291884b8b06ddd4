// The invoke helper itself: each syntactic form must reach the object as the
// one Invoke the engines make of it, or every test built on it proves nothing.
#include <gtest/gtest.h>

#include "tests/support/Invoke.h"

namespace {
using testsupport::CountingProbe;
using testsupport::InvokeAs;
using testsupport::ScriptArg;
using testsupport::Shape;

// Each row gives the arguments in script order and then as the array must hold them, last first:
// 1, "b", true becomes true, 'b', 1.
TEST(InvokeShapes, EachFormMakesItsInvoke) {
  // A call whose result is used could be a method or a property with arguments, so both flags are
  // sent.
  constexpr WORD kCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  struct {
    Shape shape;
    std::vector<ScriptArg> args;
    WORD flags;
    bool result;
    bool namedPut;
    std::vector<std::string> arrayOrder;
  } cases[] = {
      {Shape::JsGet, {}, DISPATCH_PROPERTYGET, true, false, {}},
      {Shape::JsCall, {1, "b"}, kCall, true, false, {"'b'", "1"}},
      {Shape::JsStatement, {1, "b"}, DISPATCH_METHOD, false, false, {"'b'", "1"}},
      {Shape::JsPut, {2.5}, DISPATCH_PROPERTYPUT, false, true, {"2.5"}},
      {Shape::JsCallPut, {1, "b", true}, DISPATCH_PROPERTYPUT, false, true, {"true", "'b'", "1"}},
      {Shape::VbCall, {nullptr, ScriptArg::Empty()}, kCall, true, false, {"<empty>", "<null>"}},
      {Shape::VbStatement, {7}, DISPATCH_METHOD, false, false, {"7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testsupport::ShapeName(c.shape));
    // A new probe for each row, so Last() cannot show a call left over from the row before.
    CountingProbe probe;
    auto out = InvokeAs(&probe, c.shape, 42, c.args);
    EXPECT_EQ(out.Hr, S_OK);
    const auto& seen = probe.Last();
    EXPECT_EQ(seen.Id, 42);
    EXPECT_EQ(seen.Flags, c.flags);
    EXPECT_EQ(seen.HadResult, c.result);
    // A put names its value with DISPID_PROPERTYPUT, and that is its only named argument. The
    // other forms name none.
    EXPECT_EQ(seen.Named, c.namedPut ? std::vector<DISPID>{DISPID_PROPERTYPUT} : std::vector<DISPID>{});
    std::vector<std::string> order;
    for (const auto& a : seen.Args) order.push_back(testsupport::Describe(*a));
    EXPECT_EQ(order, c.arrayOrder);
  }
}

// Only the value being assigned decides about PUTREF. In the third call the object is an index and
// the value is 3, so the flag stays away.
TEST(InvokeShapes, PutOfAnObjectAlsoCarriesPutRef) {
  CountingProbe target, value;
  InvokeAs(&target, Shape::JsPut, 1, {ScriptArg(&value)});
  EXPECT_EQ(target.Last().Flags, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  InvokeAs(&target, Shape::JsCallPut, 1, {ScriptArg(3), ScriptArg(&value)});
  EXPECT_EQ(target.Last().Flags, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  InvokeAs(&target, Shape::JsCallPut, 1, {ScriptArg(&value), ScriptArg(3)});
  EXPECT_EQ(target.Last().Flags, DISPATCH_PROPERTYPUT);
}

TEST(InvokeShapes, ByRefArgumentPointsAtTheVariable) {
  CountingProbe target;
  com::Variant variable(ScriptArg(5).Value());
  InvokeAs(&target, Shape::VbStatement, 1, {ScriptArg::ByRef(*variable.get())});
  ASSERT_EQ(target.Last().Args.size(), 1u);
  const VARIANT& arg = *target.Last().Args[0];
  EXPECT_EQ(arg.vt, VT_BYREF | VT_VARIANT);
  // The address itself is compared: a pointer to a copy would have the right type but would hide
  // later changes to the variable.
  EXPECT_EQ(arg.pvarVal, variable.get());
}

// The value is declared outside the block so that it outlives the target's record of the call and
// can be counted after that record is gone.
TEST(InvokeShapes, ArgumentsGiveBackEveryReference) {
  CountingProbe value;
  {
    CountingProbe target;  // its record of the call holds copies until it goes
    auto out = InvokeAs(&target, Shape::JsCall, 1, {ScriptArg(&value), ScriptArg(&value)});
    EXPECT_EQ(out.Hr, S_OK);
    EXPECT_EQ(target.Outstanding(), 0);
  }
  // Shows that references were taken at all. Without this, a balance of zero would also pass if
  // nothing had ever been counted.
  EXPECT_GT(value.AddRefs(), 0);
  EXPECT_EQ(value.Outstanding(), 0);
}

// The probe answers any name with S_OK and the unknown id. The helper must still make the Invoke
// with that id, since the tests of missing members depend on it.
TEST(InvokeShapes, NamesResolveThroughGetIDsOfNames) {
  CountingProbe target;
  auto out = testsupport::Get(&target, "Anything");
  EXPECT_EQ(out.NameHr, S_OK);
  EXPECT_EQ(out.Id, DISPID_UNKNOWN);
  EXPECT_EQ(target.Last().Id, DISPID_UNKNOWN);
  EXPECT_EQ(out.ArgErr, testsupport::kArgErrUntouched);
}
}  // namespace
