// The variant routines, seen the way members use them: every conversion row
// goes through a real Invoke, once as JScript passes a value and once as
// VBScript passes a variable (by reference).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/vcl/SysUtils.h"
#include "runtime/objects/ScriptObject.h"
#include "runtime/objects/VariantRoutines.h"
#include "tests/support/Invoke.h"

namespace {
using testsupport::CountingProbe;
using testsupport::InvokeAs;
using testsupport::ScriptArg;
using testsupport::Shape;

// A script object that answers each routine applied to its one argument.
class TConversions : public TStrictObject<TConversions> {
 public:
  TConversions() : TStrictObject(kMembers) {}

 private:
  // VariantToText answers every row of the table, with "[object]" where it has no better form, so
  // this member has no refusal path; the three numeric members below do.
  HRESULT Text(TCallContext& c) {
    SetVariantString(c.Result, VariantToText(c.Arg(0)));
    return S_OK;
  }
  // c.Int reports a refusal through its return value, and TypeMismatch turns that into the
  // DISP_E_TYPEMISMATCH that ExpectNumber looks for. Double and Bool follow the same pattern, so
  // an empty optional in a row is checked alike for all three.
  HRESULT Int(TCallContext& c) {
    int32_t n = 0;
    if (!c.Int(0, n)) return c.TypeMismatch();
    SetVariantInt(c.Result, n);
    return S_OK;
  }
  HRESULT Double(TCallContext& c) {
    double d = 0;
    if (!c.Double(0, d)) return c.TypeMismatch();
    SetVariantDouble(c.Result, d);
    return S_OK;
  }
  HRESULT Bool(TCallContext& c) {
    bool b = false;
    if (!c.Bool(0, b)) return c.TypeMismatch();
    SetVariantBool(c.Result, b);
    return S_OK;
  }
  HRESULT Copy(TCallContext& c) {
    CopyValueToVariant(c.Result, c.Arg(0));
    return S_OK;
  }
  HRESULT Kind(TCallContext& c) {
    SetVariantInt(c.Result, c.IsString(0) ? 1 : c.IsDispatch(0) ? 2 : 0);
    return S_OK;
  }

  static constexpr Member kMembers[] = {
      {"Text", 0, 1, &TConversions::Text},     {"Int", 0, 1, &TConversions::Int},
      {"Double", 0, 1, &TConversions::Double}, {"Bool", 0, 1, &TConversions::Bool},
      {"Copy", 0, 1, &TConversions::Copy},     {"Kind", 0, 1, &TConversions::Kind},
  };
};

// Lays the bits over the eight-byte value field, so a narrower type reads its low bytes: 0xFFFB
// under VT_I2 is -5. For pointer types, 0 gives a null pointer.
VARIANT Bits(VARTYPE vt, uint64_t bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.ullVal = bits;
  return v;
}
VARIANT Real(VARTYPE vt, double d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  if (vt == VT_R4)
    v.fltVal = static_cast<float>(d);
  else
    v.dblVal = d;
  return v;
}

CountingProbe gProbe;
int32_t gInner = 42;

// Takes no reference, so the result must not be cleared: that would release one the variant never
// owned.
VARIANT Dispatch(IDispatch* d) {
  VARIANT v = Bits(VT_DISPATCH, 0);
  v.pdispVal = d;
  return v;
}
// Rows borrow their strings from here; it lives as long as the program.
BSTR gWord = com::AllocBstr(u"\u0421\u043B\u043E\u0432\u043E 1");  // "Слово 1"

// Copies the pointer while kRows is being initialised, so gWord has to be defined above the table;
// within one source file such globals are set up in order.
VARIANT Word() {
  VARIANT v = Bits(VT_BSTR, 0);
  v.bstrVal = gWord;
  return v;
}
VARIANT ByRefWord() {
  VARIANT v = Bits(VT_BYREF | VT_BSTR, 0);
  v.pbstrVal = &gWord;
  return v;
}
VARIANT ByRefInt() {
  VARIANT v = Bits(VT_BYREF | VT_I4, 0);
  v.plVal = &gInner;
  return v;
}

// One source value with the outcome expected of each member. An empty optional means the
// conversion must be refused with a type mismatch, which is different from an expected 0 or false.
struct Row {
  const char* label;
  VARIANT value;  // borrowed: rows own no strings or references
  const char* text;
  std::optional<int32_t> asInt;
  std::optional<double> asDouble;
  std::optional<bool> asBool;
  // Usually the source's own type. It differs where the copy changes it: VT_UINT becomes VT_UI4,
  // and a by-reference type loses its VT_BYREF flag.
  VARTYPE copyType;
  const char* copyText = nullptr;  // the copy's own text when it differs
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The integer, double and truth columns do not follow from one another. 0.5 truncates to 0 and is
// false, yet 1e20 has no integer and is still true. The 64-bit 0x100000000 has integer 0 from its
// low 32 bits, but is true and keeps 4294967296.0 as its double. A VT_UI2 of 65535 prints unsigned
// and converts to -1, while a VT_UI1 prints but converts to no number. NaN is accepted as a double
// and refused as an integer or a truth value.
const Row kRows[] = {
    {"empty", Bits(VT_EMPTY, 0), "null", {}, {}, {}, VT_EMPTY},
    {"null", Bits(VT_NULL, 0), "null", {}, {}, {}, VT_NULL},
    {"i2 negative", Bits(VT_I2, 0xFFFB), "-5", -5, -5.0, true, VT_I2},
    // Any non-zero value is true, not only one with low bits set.
    {"i2 256", Bits(VT_I2, 256), "256", 256, 256.0, true, VT_I2},
    {"i4", Bits(VT_I4, 0xFFFE1DC0), "-123456", -123456, -123456.0, true, VT_I4},
    {"i4 zero", Bits(VT_I4, 0), "0", 0, 0.0, false, VT_I4},
    {"i4 256", Bits(VT_I4, 256), "256", 256, 256.0, true, VT_I4},
    {"i4 257", Bits(VT_I4, 257), "257", 257, 257.0, true, VT_I4},
    {"int", Bits(VT_INT, 7), "7", 7, 7.0, true, VT_INT},
    {"r8 3.9", Real(VT_R8, 3.9), "3.9", 3, 3.9, true, VT_R8},
    {"r8 -3.9", Real(VT_R8, -3.9), "-3.9", -3, -3.9, true, VT_R8},
    {"r8 0.5 truncates to zero", Real(VT_R8, 0.5), "0.5", 0, 0.5, false, VT_R8},
    {"r8 lowest int", Real(VT_R8, -2147483648.9), "-2147483648.9", INT32_MIN, -2147483648.9, true, VT_R8},
    {"r8 highest int", Real(VT_R8, 2147483647.9), "2147483647.9", INT32_MAX, 2147483647.9, true, VT_R8},
    // No integer holds these: refused rather than wrapped.
    {"r8 above int", Real(VT_R8, 2147483648.0), "2147483648", {}, 2147483648.0, true, VT_R8},
    {"r8 1e20", Real(VT_R8, 1e20), "1E20", {}, 1e20, true, VT_R8},
    {"r8 nan", Real(VT_R8, kNaN), "NAN", {}, kNaN, {}, VT_R8},
    {"r8 many digits", Real(VT_R8, 1.0 / 3.0), "0.333333333333333", 0, 1.0 / 3.0, false, VT_R8},
    {"r4", Real(VT_R4, 2.5), "2.5", 2, 2.5, true, VT_R4},
    {"date", Real(VT_DATE, 45000.5), "15.03.2023 12:00:00", {}, {}, {}, VT_DATE},
    {"date at midnight", Real(VT_DATE, 45000.0), "15.03.2023", {}, {}, {}, VT_DATE},
    {"bstr", Word(), "\xD1\xEB\xEE\xE2\xEE 1", {}, {}, {}, VT_BSTR},
    {"null bstr", Bits(VT_BSTR, 0), "", {}, {}, {}, VT_BSTR},
    {"dispatch", Dispatch(&gProbe), "[object]", {}, {}, {}, VT_DISPATCH},
    {"null dispatch", Dispatch(nullptr), "[object]", {}, {}, {}, VT_DISPATCH},
    {"bool true", Bits(VT_BOOL, 0xFFFF), "true", {}, {}, true, VT_BOOL},
    {"bool 1", Bits(VT_BOOL, 1), "true", {}, {}, true, VT_BOOL},
    {"bool 256", Bits(VT_BOOL, 256), "true", {}, {}, true, VT_BOOL},
    {"bool false", Bits(VT_BOOL, 0), "false", {}, {}, false, VT_BOOL},
    {"i1 read unsigned", Bits(VT_I1, 0xFF), "255", 255, 255.0, true, VT_I1},
    {"i1 zero", Bits(VT_I1, 0), "0", 0, 0.0, false, VT_I1},
    {"ui1", Bits(VT_UI1, 200), "200", {}, {}, {}, VT_UI1},
    {"ui2 65535", Bits(VT_UI2, 65535), "65535", -1, -1.0, true, VT_UI2},
    {"ui2 256", Bits(VT_UI2, 256), "256", 256, 256.0, true, VT_UI2},
    {"ui4 all bits", Bits(VT_UI4, 0xFFFFFFFF), "-1", -1, -1.0, true, VT_UI4},
    {"uint becomes ui4", Bits(VT_UINT, 5), "5", 5, 5.0, true, VT_UI4},
    {"i8 low 32 bits", Bits(VT_I8, 0x100000005ull), "4294967301", 5, 4294967301.0, true, VT_I8},
    {"i8 high bits only", Bits(VT_I8, 0x100000000ull), "4294967296", 0, 4294967296.0, true, VT_I8},
    {"ui8 read signed", Bits(VT_UI8, ~0ull), "-1", -1, -1.0, true, VT_UI8},
    {"cy", Bits(VT_CY, 15000), "[object]", {}, {}, {}, VT_CY},
    {"error", Bits(VT_ERROR, 0x80020004), "[object]", {}, {}, {}, VT_ERROR},
    {"bare variant code", Bits(VT_VARIANT, 0), "[object]", {}, {}, {}, VT_VARIANT},
    {"unknown", Bits(VT_UNKNOWN, 0), "[object]", {}, {}, {}, VT_UNKNOWN},
    {"decimal", Bits(VT_DECIMAL, 0), "[object]", {}, {}, {}, VT_DECIMAL},
    {"code 15", Bits(15, 0), "[object]", {}, {}, {}, 15},
    {"code 24", Bits(24, 0), "[object]", {}, {}, {}, 24},
    // A copy follows a reference so that it never points at its source.
    {"by-reference int", ByRefInt(), "[object]", {}, {}, {}, VT_I4, "42"},
    {"by-reference bstr", ByRefWord(), "[object]", {}, {}, {}, VT_BSTR, "\xD1\xEB\xEE\xE2\xEE 1"},
    {"array", Bits(VT_ARRAY | VT_I4, 0), "[object]", {}, {}, {}, VT_ARRAY | VT_I4},
};

// Compares the numeric results as doubles, which hold each 32-bit integer exactly, so one helper
// serves Int, Double and Bool. A failed ASSERT leaves just this helper; the row loop goes on with
// the next conversion.
void ExpectNumber(const testsupport::InvokeOutcome& out, std::optional<double> expected, VARTYPE vt) {
  if (!expected) {
    EXPECT_EQ(out.Hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.ArgErr, 1u);
    return;
  }
  ASSERT_EQ(out.Hr, S_OK);
  ASSERT_EQ(out.Result->vt, vt);
  double got = vt == VT_I4 ? out.Result->lVal : vt == VT_R8 ? out.Result->dblVal : out.Result->boolVal;
  // NaN is unequal to itself, so EXPECT_EQ would fail the NaN row even when the conversion is
  // right.
  if (std::isnan(*expected))
    EXPECT_TRUE(std::isnan(got));
  else
    EXPECT_EQ(got, *expected);
}

class ConversionRows : public ::testing::TestWithParam<Shape> {};

TEST_P(ConversionRows, EverySourceType) {
  auto obj = com::MakeCom<TConversions>();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.label);
    VARIANT variable = row.value;  // the VBScript variable, when passed by reference
    // Called anew for each Invoke. The lambda captures by reference, so a by-reference argument
    // refers to variable, which lives until the end of the row.
    auto arg = [&] {
      return GetParam() == Shape::VbCall ? ScriptArg::ByRef(variable) : ScriptArg::Raw(row.value);
    };
    auto text = InvokeAs(obj.Get(), GetParam(), "Text", {arg()});
    ASSERT_EQ(text.Hr, S_OK);
    ASSERT_EQ(text.Result->vt, VT_BSTR);
    EXPECT_EQ(VariantToText(*text.Result), row.text);

    ExpectNumber(InvokeAs(obj.Get(), GetParam(), "Int", {arg()}),
                 row.asInt ? std::optional<double>(*row.asInt) : std::nullopt, VT_I4);
    ExpectNumber(InvokeAs(obj.Get(), GetParam(), "Double", {arg()}), row.asDouble, VT_R8);
    // VARIANT_TRUE is -1, so a result of 1 would fail although it counts as true in C++.
    ExpectNumber(InvokeAs(obj.Get(), GetParam(), "Bool", {arg()}),
                 row.asBool ? std::optional<double>(*row.asBool ? VARIANT_TRUE : VARIANT_FALSE)
                            : std::nullopt,
                 VT_BOOL);

    auto copy = InvokeAs(obj.Get(), GetParam(), "Copy", {arg()});
    ASSERT_EQ(copy.Hr, S_OK);
    EXPECT_EQ(copy.Result->vt, row.copyType);
    EXPECT_EQ(VariantToText(*copy.Result), row.copyText ? row.copyText : row.text);
  }
  // The dispatch row makes each copy take a reference to gProbe, which both shapes share; all have
  // to be gone once the rows are done.
  EXPECT_EQ(gProbe.Outstanding(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ConversionRows, ::testing::Values(Shape::JsCall, Shape::VbCall),
                         [](const auto& info) { return testsupport::ShapeName(info.param); });

TEST(Conversions, StringsAndTypeTestsLookThroughOneReference) {
  auto obj = com::MakeCom<TConversions>();
  CountingProbe probe;
  com::Variant word(ScriptArg("\xCF\xF0\xE8\xE2\xE5\xF2").Value());  // "Привет"
  com::Variant object(ScriptArg(&probe).Value());
  struct {
    const char* label;
    ScriptArg arg;
    int kind;
  } cases[] = {
      {"string value", ScriptArg("abc"), 1},
      {"string variable", ScriptArg::ByRef(*word.get()), 1},
      {"object value", ScriptArg(&probe), 2},
      {"object variable", ScriptArg::ByRef(*object.get()), 2},
      {"number", ScriptArg(5), 0},
      {"null", ScriptArg(nullptr), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto out = testsupport::Call(obj.Get(), "Kind", {c.arg});
    ASSERT_EQ(out.Hr, S_OK);
    EXPECT_EQ(out.Result->lVal, c.kind);
  }
  auto text = testsupport::InvokeAs(obj.Get(), Shape::VbCall, "Text", {ScriptArg::ByRef(*word.get())});
  EXPECT_EQ(testsupport::Describe(*text.Result), "'\xCF\xF0\xE8\xE2\xE5\xF2'");
}

// The separator is shared with other code, and the rows of ConversionRows expect a point. EXPECT
// rather than ASSERT comes before the restore, so a mismatch cannot leave the comma in place.
TEST(Conversions, TextFollowsTheUserDecimalSeparator) {
  auto& fs = vcl::FormatSettings();
  char saved = fs.DecimalSeparator;
  fs.DecimalSeparator = ',';
  VARIANT v = Real(VT_R8, -3.25);
  EXPECT_EQ(VariantToText(v), "-3,25");
  fs.DecimalSeparator = saved;
  EXPECT_EQ(VariantToText(v), "-3.25");
}

TEST(Conversions, NestedReferenceIsNotFollowedTwice) {
  VARIANT inner = Bits(VT_I4, 9);
  // middle is one step from the number and converts to 9; outer needs two steps and is refused.
  VARIANT middle = Bits(VT_BYREF | VT_VARIANT, 0);
  middle.pvarVal = &inner;
  VARIANT outer = Bits(VT_BYREF | VT_VARIANT, 0);
  outer.pvarVal = &middle;
  int32_t n = 0;
  EXPECT_TRUE(VariantToInt(middle, n));
  EXPECT_EQ(n, 9);
  EXPECT_FALSE(VariantToInt(outer, n));
  EXPECT_EQ(VariantToText(outer), "[object]");
  // The pointer here is null, so the routine has to test it before following it.
  VARIANT dangling = Bits(VT_BYREF | VT_VARIANT, 0);
  EXPECT_FALSE(VariantToInt(dangling, n));
  EXPECT_EQ(VariantToText(dangling), "[object]");
}

// 77, 7.5 and true differ from the zero values a routine might write, so a stray write shows. A
// caller may thus set a default first and keep it on refusal.
TEST(Conversions, RefusedConversionWritesNothing) {
  int32_t n = 77;
  double d = 7.5;
  bool b = true;
  VARIANT s = Bits(VT_BSTR, 0);
  EXPECT_FALSE(VariantToInt(s, n));
  EXPECT_FALSE(VariantToDouble(s, d));
  EXPECT_FALSE(VariantToBool(s, b));
  EXPECT_EQ(n, 77);
  EXPECT_EQ(d, 7.5);
  EXPECT_TRUE(b);
}

// ---- setters and ClearVariant

TEST(Setters, EachStoresItsTypeAndClearsWhatWasThere) {
  // v passes from setter to setter without a ClearVariant in between, since a setter has to let go
  // of the old value itself.
  CountingProbe probe;
  VARIANT v;
  VariantInit(&v);
  probe.AddRef();  // handed over to the variant
  SetVariantDispatch(&v, &probe);
  EXPECT_EQ(v.vt, VT_DISPATCH);
  EXPECT_EQ(v.pdispVal, &probe);
  EXPECT_EQ(probe.Outstanding(), 1) << "the dispatch setter adds no reference";

  // Replacing the object drops the reference handed over above, so the count falls from 1 to 0.
  SetVariantInt(&v, -7);
  EXPECT_EQ(probe.Outstanding(), 0);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, -7);

  SetVariantBool(&v, true);
  EXPECT_EQ(v.vt, VT_BOOL);
  // True needs all 16 bits set; boolVal is signed, so the cast allows the comparison with 0xFFFF
  // rather than -1.
  EXPECT_EQ(static_cast<uint16_t>(v.boolVal), 0xFFFF);
  SetVariantBool(&v, false);
  EXPECT_EQ(v.boolVal, 0);

  SetVariantDouble(&v, 2.25);
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_EQ(v.dblVal, 2.25);

  SetVariantString(&v, "\xC0\xE1");  // "Аб"
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(com::BstrView(v.bstrVal), u"\u0410\u0431");
  // An empty string is stored as a null BSTR under type VT_BSTR, the usual COM form of an empty
  // string, so code reading the field has to accept null.
  SetVariantString(&v, "");
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(v.bstrVal, nullptr);
  EXPECT_EQ(VariantToText(v), "");
  ClearVariant(&v);
}

TEST(Setters, ClearVariantReleasesOnceAndLeavesNull) {
  CountingProbe probe;
  VARIANT v;
  VariantInit(&v);
  probe.AddRef();
  SetVariantDispatch(&v, &probe);
  // Ends at VT_NULL, not VT_EMPTY, and the pointer is reset, so the second clear below finds
  // nothing to release.
  ClearVariant(&v);
  EXPECT_EQ(probe.Releases(), 1);
  EXPECT_EQ(v.vt, VT_NULL);
  EXPECT_EQ(v.pdispVal, nullptr);
  ClearVariant(&v);
  EXPECT_EQ(probe.Releases(), 1);

  v = Bits(VT_I4, 1234);
  ClearVariant(&v);
  EXPECT_EQ(v.vt, VT_NULL);
  EXPECT_EQ(v.lVal, 1234) << "only the type changes";

  v = Bits(VT_BOOL, 0);
  InitVariant(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(Setters, NullVariantPointerIsIgnored) {
  CountingProbe probe;
  InitVariant(nullptr);
  ClearVariant(nullptr);
  SetVariantString(nullptr, "x");
  SetVariantInt(nullptr, 1);
  SetVariantBool(nullptr, true);
  SetVariantDouble(nullptr, 1.0);
  // A null target takes over nothing: the probe sees no release, so a caller that meant to hand
  // over a reference still has to release it.
  SetVariantDispatch(nullptr, &probe);
  CopyValueToVariant(nullptr, Dispatch(&probe));
  EXPECT_EQ(probe.AddRefs(), 0);
  EXPECT_EQ(probe.Releases(), 0);
}

// ---- CopyValueToVariant: a copy owns everything it holds

TEST(Copy, DispatchIsQueriedAndOwnsOneReference) {
  CountingProbe probe;
  VARIANT copy;
  VariantInit(&copy);
  CopyValueToVariant(&copy, Dispatch(&probe));
  // The copy gets its pointer by one QueryInterface, whose reference is the one it owns; the
  // borrowed source adds none.
  EXPECT_EQ(probe.Queries(), 1);
  EXPECT_EQ(probe.Outstanding(), 1);
  // Copying onto itself keeps exactly that one reference.
  CopyValueToVariant(&copy, copy);
  // In a copy onto itself, source and target are the same variant, so releasing the old value
  // before taking the new reference would drop the count to 0 on the way.
  EXPECT_EQ(probe.Outstanding(), 1);
  EXPECT_EQ(copy.pdispVal, &probe);
  ClearVariant(&copy);
  EXPECT_EQ(probe.Outstanding(), 0);

  // With the query refused, the copy keeps type VT_DISPATCH with a null pointer rather than
  // borrowing the source's.
  probe.RefuseDispatch(true);
  CopyValueToVariant(&copy, Dispatch(&probe));
  EXPECT_EQ(copy.vt, VT_DISPATCH);
  EXPECT_EQ(copy.pdispVal, nullptr);
  EXPECT_EQ(probe.Outstanding(), 0);
}

TEST(Copy, StringIsANewStringThroughTheCodePage) {
  VARIANT src = Bits(VT_BSTR, 0);
  // U+0416 survives the trip through the code page and U+4E2D comes back as a question mark, so a
  // copied string may differ from its source.
  src.bstrVal = com::AllocBstr(u"a\u0416\u4E2D");  // the last has no 1251 form
  VARIANT copy;
  VariantInit(&copy);
  CopyValueToVariant(&copy, src);
  VariantClear(&src);
  ASSERT_EQ(copy.vt, VT_BSTR);
  EXPECT_EQ(com::BstrView(copy.bstrVal), u"a\u0416?");
  CopyValueToVariant(&copy, copy);
  EXPECT_EQ(com::BstrView(copy.bstrVal), u"a\u0416?");
  ClearVariant(&copy);
}

TEST(Copy, UnknownArraysAndReferencesOutliveTheirSource) {
  CountingProbe probe;
  VARIANT copy;
  VariantInit(&copy);
  VARIANT unk = Bits(VT_UNKNOWN, 0);
  unk.punkVal = &probe;
  CopyValueToVariant(&copy, unk);
  EXPECT_EQ(probe.Outstanding(), 1);
  ClearVariant(&copy);
  EXPECT_EQ(probe.Outstanding(), 0);
  EXPECT_EQ(copy.vt, VT_NULL);

  VARIANT arr = Bits(VT_ARRAY | VT_VARIANT, 0);
  arr.parray = SafeArrayCreateVector(VT_VARIANT, 1, 1);
  LONG idx = 1;
  VARIANT word = Bits(VT_BSTR, 0);
  word.bstrVal = com::AllocBstr(u"kept");
  SafeArrayPutElement(arr.parray, &idx, &word);
  VariantClear(&word);
  CopyValueToVariant(&copy, arr);
  // Destroys the source array and its string; the copy must have duplicated the elements, not just
  // the descriptor.
  VariantClear(&arr);
  ASSERT_EQ(copy.vt, VT_ARRAY | VT_VARIANT);
  ASSERT_NE(copy.parray, nullptr);
  VARIANT got;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &idx, &got), S_OK);
  EXPECT_EQ(com::BstrView(got.bstrVal), u"kept");
  VariantClear(&got);
  ClearVariant(&copy);
  EXPECT_EQ(copy.vt, VT_NULL);

  // A VBScript variable: the copy takes the value, not the address.
  VARIANT variable = Bits(VT_BSTR, 0);
  variable.bstrVal = com::AllocBstr(u"first");
  VARIANT ref = Bits(VT_BYREF | VT_VARIANT, 0);
  ref.pvarVal = &variable;
  CopyValueToVariant(&copy, ref);
  VariantClear(&variable);
  ASSERT_EQ(copy.vt, VT_BSTR);
  EXPECT_EQ(com::BstrView(copy.bstrVal), u"first");
  ClearVariant(&copy);

  VARIANT objectVariable = Dispatch(&probe);
  ref.pvarVal = &objectVariable;
  CopyValueToVariant(&copy, ref);
  EXPECT_EQ(copy.vt, VT_DISPATCH);
  EXPECT_EQ(probe.Outstanding(), 1);
  ClearVariant(&copy);
  EXPECT_EQ(probe.Outstanding(), 0);
}

TEST(Copy, PlainValuesKeepAllTheirBytes) {
  // A DECIMAL covers the variant from its first byte, and its leading reserved word shares storage
  // with vt, so the type is set again after the fields.
  VARIANT src = Bits(VT_DECIMAL, 0);
  src.decVal.scale = 2;
  src.decVal.Lo64 = 12345;
  src.vt = VT_DECIMAL;
  VARIANT copy;
  VariantInit(&copy);
  CopyValueToVariant(&copy, src);
  EXPECT_EQ(std::memcmp(&copy, &src, sizeof copy), 0);
  // The value needs more than 32 bits, so a copy of the low half alone would be noticed.
  VARIANT cy = Bits(VT_CY, 0x123456789ull);
  CopyValueToVariant(&copy, cy);
  EXPECT_EQ(std::memcmp(&copy, &cy, sizeof copy), 0);
}
}  // namespace
