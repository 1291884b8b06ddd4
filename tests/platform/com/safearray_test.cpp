/*
 * These tests pin down the ownership, bounds and locking rules of the SAFEARRAY calls declared by
 * the COM platform header. They build arrays, put and get elements by index, then copy, resize or
 * destroy them and compare the results and error codes. Puts, gets and copies are deep, so a test
 * clears its own value after each transfer that holds a resource. Several tests destroy the source
 * before reading the copy, because a shared buffer would show up there. IntVariant and GetInt keep
 * the integer cases short.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/com/Com.h"
#include "tests/platform/com/Counted.h"

namespace {
TEST(SafeArray, VectorOfVariantsKeepsLowerBoundAndCopiesDeeply) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 1, 2);
  ASSERT_NE(sa, nullptr);
  LONG lb = 0, ub = 0;
  SafeArrayGetLBound(sa, 1, &lb);
  SafeArrayGetUBound(sa, 1, &ub);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 2);

  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = com::AllocBstr(u"abc");
  LONG idx = 2;
  EXPECT_EQ(SafeArrayPutElement(sa, &idx, &v), S_OK);
  // The array took its own copy of the string, so the caller still frees this one. Clearing also
  // leaves v empty but valid for the next put, which is refused for its index alone.
  VariantClear(&v);
  idx = 0;
  EXPECT_EQ(SafeArrayPutElement(sa, &idx, &v), DISP_E_BADINDEX);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  // The source goes first, so the string read below can only come from the copy's own storage.
  SafeArrayDestroy(sa);
  idx = 2;
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(copy, &idx, &out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(com::BstrView(out.bstrVal), u"abc");
  VariantClear(&out);
  SafeArrayDestroy(copy);
}

VARIANT IntVariant(LONG v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_I4;
  out.lVal = v;
  return out;
}

// Takes one index per dimension, leftmost first. The list is copied into a vector because its
// elements are const while the call wants a mutable LONG pointer.
LONG GetInt(SAFEARRAY* sa, std::initializer_list<LONG> idx) {
  std::vector<LONG> ix(idx);
  VARIANT out;
  EXPECT_EQ(SafeArrayGetElement(sa, ix.data(), &out), S_OK);
  LONG v = out.lVal;
  VariantClear(&out);
  return v;
}

TEST(SafeArray, TwoDimensionsWithOwnLowerBounds) {
  // Rows 1..2, columns -1..1, as a script writes Dim a(1 To 2, -1 To 1).
  SAFEARRAYBOUND b[2] = {{2, 1}, {3, -1}};
  // Each bound is a count followed by a lower bound, so {3, -1} ends at -1 + 3 - 1 = 1.
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, b);
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(sa), 2u);
  EXPECT_EQ(SafeArrayGetElemsize(sa), sizeof(VARIANT));
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(sa, &vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);

  struct Bound {
    UINT dim;
    LONG lb, ub;
  } bounds[] = {{1, 1, 2}, {2, -1, 1}};
  for (const auto& c : bounds) {
    LONG lb = 0, ub = 0;
    EXPECT_EQ(SafeArrayGetLBound(sa, c.dim, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(sa, c.dim, &ub), S_OK);
    EXPECT_EQ(lb, c.lb);
    EXPECT_EQ(ub, c.ub);
  }
  // Dimensions are numbered from 1, so 0 and 3 both fall outside a two-dimensional array.
  LONG dummy;
  EXPECT_EQ(SafeArrayGetLBound(sa, 0, &dummy), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(sa, 3, &dummy), DISP_E_BADINDEX);

  for (LONG r = 1; r <= 2; ++r)
    for (LONG c = -1; c <= 1; ++c) {
      LONG idx[2] = {r, c};
      // The value encodes its position: (1, -1) gives 9 and (2, 1) gives 21, so a misplaced
      // element is noticed.
      VARIANT v = IntVariant(r * 10 + c);
      ASSERT_EQ(SafeArrayPutElement(sa, idx, &v), S_OK);
    }
  // Every element has its own slot, the leftmost index running fastest.
  VARIANT* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(sa, reinterpret_cast<void**>(&data)), S_OK);
  // The offset is (r - 1) + 2 * (c + 1). For example, (1, 0) lands in slot 2 and holds 10.
  const LONG expected[6] = {9, 19, 10, 20, 11, 21};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(data[i].lVal, expected[i]) << i;
  // Accessing the data holds a lock until the matching unaccess. The refused destroy must leave
  // the array intact, as the test goes on using it.
  EXPECT_EQ(SafeArrayDestroy(sa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(sa), E_UNEXPECTED);

  struct BadIndex {
    LONG r, c;
  } bad[] = {{0, 0}, {3, 0}, {1, -2}, {2, 2}};
  // Each pair is one step outside a single bound: row low, row high, column low, column high.
  for (const auto& c : bad) {
    LONG idx[2] = {c.r, c.c};
    VARIANT out;
    EXPECT_EQ(SafeArrayGetElement(sa, idx, &out), DISP_E_BADINDEX) << c.r << "," << c.c;
  }

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
  EXPECT_EQ(GetInt(copy, {2, 1}), 21);
  EXPECT_EQ(GetInt(copy, {1, -1}), 9);
  SafeArrayDestroy(copy);
}

TEST(SafeArray, RedimKeepsWhatFitsAndFreesWhatIsCut) {
  bool freed = false;
  auto* obj = new comtest::Counted(&freed);
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 1, 3);
  for (LONG i = 1; i <= 2; ++i) {
    VARIANT v = IntVariant(i * 100);
    SafeArrayPutElement(sa, &i, &v);
  }
  VARIANT d;
  VariantInit(&d);
  d.vt = VT_DISPATCH;
  d.pdispVal = obj;
  LONG three = 3;
  ASSERT_EQ(SafeArrayPutElement(sa, &three, &d), S_OK);
  // One reference belongs to d and one to the array. Clearing d leaves the array as sole owner, so
  // cutting that element must free the object.
  EXPECT_EQ(obj->refs, 2u);
  VariantClear(&d);

  SAFEARRAYBOUND grown{5, 1};
  ASSERT_EQ(SafeArrayRedim(sa, &grown), S_OK);
  LONG ub = 0;
  SafeArrayGetUBound(sa, 1, &ub);
  EXPECT_EQ(ub, 5);
  EXPECT_EQ(GetInt(sa, {2}), 200);
  VARIANT out;
  LONG five = 5;
  ASSERT_EQ(SafeArrayGetElement(sa, &five, &out), S_OK);
  EXPECT_EQ(out.vt, VT_EMPTY);

  // Elements are kept by position, not by index: with the lower bound moving from 1 to 0, the
  // value at 1 is now read at 0. The third slot, which holds the object, is cut.
  SAFEARRAYBOUND shrunk{2, 0};
  ASSERT_EQ(SafeArrayRedim(sa, &shrunk), S_OK);
  EXPECT_TRUE(freed);
  LONG lb = 9;
  SafeArrayGetLBound(sa, 1, &lb);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(GetInt(sa, {0}), 100);
  EXPECT_EQ(GetInt(sa, {1}), 200);

  // An array resized to no elements still exists and can be locked, but even its lower bound is
  // not a valid index.
  SAFEARRAYBOUND none{0, 0};
  ASSERT_EQ(SafeArrayRedim(sa, &none), S_OK);
  LONG zero = 0;
  EXPECT_EQ(SafeArrayGetElement(sa, &zero, &out), DISP_E_BADINDEX);
  SafeArrayLock(sa);
  EXPECT_EQ(SafeArrayRedim(sa, &grown), DISP_E_ARRAYISLOCKED);
  SafeArrayUnlock(sa);
  SafeArrayDestroy(sa);
}

TEST(SafeArray, RedimOfTwoDimensionsChangesTheLastOne) {
  SAFEARRAYBOUND b[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, b);
  for (LONG r = 0; r < 2; ++r)
    for (LONG c = 0; c < 2; ++c) {
      LONG idx[2] = {r, c};
      VARIANT v = IntVariant(r * 10 + c);
      SafeArrayPutElement(sa, idx, &v);
    }
  // Redim takes one bound and applies it to the rightmost dimension. As that index runs slowest,
  // existing elements keep their offsets: (1, 1) is slot 3 both before and after.
  SAFEARRAYBOUND more{3, 0};
  ASSERT_EQ(SafeArrayRedim(sa, &more), S_OK);
  LONG ub = 0;
  SafeArrayGetUBound(sa, 1, &ub);
  EXPECT_EQ(ub, 1);
  SafeArrayGetUBound(sa, 2, &ub);
  EXPECT_EQ(ub, 2);
  for (LONG r = 0; r < 2; ++r)
    for (LONG c = 0; c < 2; ++c) EXPECT_EQ(GetInt(sa, {r, c}), r * 10 + c);
  SafeArrayDestroy(sa);
}

TEST(SafeArray, BstrElementsAreCopiedInAndOut) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  BSTR s = com::AllocBstr(u"first");
  LONG i = 0;
  // For VT_BSTR the put takes the string pointer itself, whereas the get takes the address of a
  // BSTR and hands back a copy the caller must free.
  ASSERT_EQ(SafeArrayPutElement(sa, &i, s), S_OK);
  SysFreeString(s);
  // Putting over an element frees the old string.
  s = com::AllocBstr(u"second");
  ASSERT_EQ(SafeArrayPutElement(sa, &i, s), S_OK);
  SysFreeString(s);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(sa, &i, &out), S_OK);
  EXPECT_EQ(com::BstrView(out), u"second");
  SysFreeString(out);
  i = 1;
  // A slot never written reads as a null string. Here out still holds the freed pointer, so the
  // check also proves that the get overwrites it.
  ASSERT_EQ(SafeArrayGetElement(sa, &i, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  SafeArrayDestroy(sa);
}

TEST(SafeArray, ScalarElementsAndRefusedShapes) {
  // Three elements from -5 cover -5 to -3, so the index used here is the last valid one.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_R8, -5, 3);
  double v = 1.5;
  LONG i = -3;
  ASSERT_EQ(SafeArrayPutElement(sa, &i, &v), S_OK);
  double got = 0;
  ASSERT_EQ(SafeArrayGetElement(sa, &i, &got), S_OK);
  EXPECT_EQ(got, 1.5);
  EXPECT_EQ(SafeArrayPutElement(sa, &i, nullptr), E_INVALIDARG);
  SafeArrayDestroy(sa);

  SAFEARRAYBOUND b{1, 0};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 0, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &b), nullptr);
  // The counts multiply to 2^32 elements, which wraps to 0 in 32 bits, so creation has to fail
  // rather than allocate too little.
  SAFEARRAYBOUND huge[2] = {{0x10000, 0}, {0x10000, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);

  SAFEARRAY* empty = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  ASSERT_NE(empty, nullptr);
  LONG ub = 0;
  SafeArrayGetUBound(empty, 1, &ub);
  // With no elements the upper bound is one below the lower: 0 + 0 - 1 = -1.
  EXPECT_EQ(ub, -1);
  SAFEARRAY* copy = nullptr;
  EXPECT_EQ(SafeArrayCopy(empty, &copy), S_OK);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(empty);
}

TEST(SafeArray, VariantHoldingAnArrayOwnsIt) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 1, 1);
  VARIANT inner = IntVariant(3);
  LONG one = 1;
  SafeArrayPutElement(sa, &one, &inner);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  // From here v owns the array, so clearing v destroys it and sa needs no destroy of its own.
  v.parray = sa;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  EXPECT_NE(copy.parray, sa);
  VariantClear(&v);
  EXPECT_EQ(GetInt(copy.parray, {1}), 3);
  // A locked array is not freed under its user's feet.
  SafeArrayLock(copy.parray);
  // A refused clear must leave the variant still holding its array, or the unlock and second clear
  // below would have nothing to work on.
  EXPECT_EQ(VariantClear(&copy), DISP_E_ARRAYISLOCKED);
  SafeArrayUnlock(copy.parray);
  EXPECT_EQ(VariantClear(&copy), S_OK);
}
}  // namespace
