/*
 * Exercises the VARIANT calls for ownership: who holds a string, array or interface after a clear,
 * copy or dereference, and who must free it. Tests fill variants by hand, run one operation, then
 * check the type tag, pointer identity and, for objects, the reference count in Counted. A plain
 * value owns its payload and needs VariantClear, while a VT_BYREF value only points at storage
 * owned elsewhere. Cleanup at the end of a test follows that split, so moving or dropping a clear
 * would leak or free twice.
 */
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "tests/platform/com/Counted.h"

namespace {
using comtest::Counted;

// The returned variant owns the new string, so the caller must clear it or hand it to another
// owner.
VARIANT MakeBstr(std::u16string_view s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = com::AllocBstr(s);
  return v;
}

TEST(Variant, ClearFreesWhatItOwnsAndLeavesEmpty) {
  bool freed = false;
  auto* obj = new Counted(&freed);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  // No AddRef here: the variant takes over the one reference the object was created with, so a
  // single clear has to free it.
  v.pdispVal = obj;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_TRUE(freed);
  EXPECT_EQ(v.vt, VT_EMPTY);

  VARIANT s = MakeBstr(u"text");
  EXPECT_EQ(VariantClear(&s), S_OK);
  EXPECT_EQ(s.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(Variant, ClearOfAReferenceLeavesTheTargetAlone) {
  VARIANT target = MakeBstr(u"kept");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &target;
  EXPECT_EQ(VariantClear(&ref), S_OK);
  EXPECT_EQ(com::BstrView(target.bstrVal), u"kept");
  // Clearing ref released nothing, so the string still has to be freed through its owner.
  VariantClear(&target);
}

TEST(Variant, CopyIsDeepForStringsAndCountsInterfaces) {
  VARIANT src = MakeBstr(u"abc");
  VARIANT dst;
  VariantInit(&dst);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  // The source goes first on purpose: if the copy shared its buffer, the next check would read
  // freed memory.
  VariantClear(&src);
  EXPECT_EQ(com::BstrView(dst.bstrVal), u"abc");

  auto* obj = new Counted;
  // src is VT_EMPTY after the clear, so overwriting its fields loses nothing. It takes over the
  // new object's first reference, and the copy adds the second.
  src.vt = VT_UNKNOWN;
  src.punkVal = obj;
  // The old string of dst is freed by the copy.
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(obj->refs, 2u);
  VariantClear(&dst);
  VariantClear(&src);
}

// A null BSTR is a valid empty string. The copy must keep the null pointer and the VT_BSTR tag
// instead of allocating an empty string or falling back to VT_EMPTY.
TEST(Variant, CopyOfANullBstrStaysNull) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  VARIANT dst;
  VariantInit(&dst);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_EQ(dst.bstrVal, nullptr);
}

TEST(Variant, CopyFromInsideTheDestination) {
  // dest owns an array whose element is the source.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT* elems = static_cast<VARIANT*>(sa->pvData);
  elems[0] = MakeBstr(u"inner");
  VARIANT dst;
  VariantInit(&dst);
  dst.vt = VT_ARRAY | VT_VARIANT;
  dst.parray = sa;
  // Releasing dst destroys the array and the source inside it, so the value has to be duplicated
  // before the old contents go. From here on sa and elems must not be used.
  ASSERT_EQ(VariantCopy(&dst, &elems[0]), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_EQ(com::BstrView(dst.bstrVal), u"inner");
  VariantClear(&dst);
}

TEST(Variant, CopyKeepsAReferenceCopyIndFollowsIt) {
  VARIANT target = MakeBstr(u"value");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &target;

  VARIANT plain;
  VariantInit(&plain);
  ASSERT_EQ(VariantCopy(&plain, &ref), S_OK);
  EXPECT_EQ(plain.vt, VT_BYREF | VT_VARIANT);
  EXPECT_EQ(plain.pvarVal, &target);

  // plain holds only a borrowed pointer at this point, so overwriting it must leave target intact.
  ASSERT_EQ(VariantCopyInd(&plain, &ref), S_OK);
  EXPECT_EQ(plain.vt, VT_BSTR);
  EXPECT_NE(plain.bstrVal, target.bstrVal);
  EXPECT_EQ(com::BstrView(plain.bstrVal), u"value");
  VariantClear(&plain);
  VariantClear(&target);
}

TEST(Variant, CopyIndReadsEveryScalarByReference) {
  LONG l = -7;
  int16_t i = 12;
  VARIANT_BOOL b = VARIANT_TRUE;
  double d = 2.5;
  float f = 1.25f;
  BYTE by = 200;
  // Minus 2^40 does not fit in 32 bits, so reading only half of the value would show. Likewise 200
  // above would turn into -56 if read as a signed byte.
  LONGLONG ll = -(LONGLONG{1} << 40);
  DATE dt = 45000.5;
  struct Case {
    VARTYPE vt;
    void* ref;
  } cases[] = {{VT_I4, &l}, {VT_I2, &i}, {VT_BOOL, &b}, {VT_R8, &d}, {VT_R4, &f},
               {VT_UI1, &by}, {VT_I8, &ll}, {VT_DATE, &dt}};
  // Scalars own nothing, which is why neither variant is cleared in the loop.
  for (const auto& c : cases) {
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_BYREF | c.vt;
    src.byref = c.ref;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantCopyInd(&out, &src), S_OK) << c.vt;
    EXPECT_EQ(out.vt, c.vt);
    switch (c.vt) {
      case VT_I4: EXPECT_EQ(out.lVal, l); break;
      case VT_I2: EXPECT_EQ(out.iVal, i); break;
      case VT_BOOL: EXPECT_EQ(out.boolVal, b); break;
      case VT_R8: EXPECT_EQ(out.dblVal, d); break;
      case VT_R4: EXPECT_EQ(out.fltVal, f); break;
      case VT_UI1: EXPECT_EQ(out.bVal, by); break;
      case VT_I8: EXPECT_EQ(out.llVal, ll); break;
      case VT_DATE: EXPECT_EQ(out.date, dt); break;
      default: break;
    }
  }
}

TEST(Variant, CopyIndOfReferencedObjectsAndStringsTakesItsOwnCopy) {
  auto* obj = new Counted;
  // A by-reference interface is a pointer to a pointer, so the object needs a variable whose
  // address src can hold.
  IDispatch* slot = obj;
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BYREF | VT_DISPATCH;
  src.ppdispVal = &slot;
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantCopyInd(&out, &src), S_OK);
  EXPECT_EQ(out.vt, VT_DISPATCH);
  EXPECT_EQ(obj->refs, 2u);
  VariantClear(&out);
  EXPECT_EQ(obj->refs, 1u);
  obj->Release();

  BSTR s = com::AllocBstr(u"by ref");
  // src can be reused without a clear because a reference owns nothing.
  src.vt = VT_BYREF | VT_BSTR;
  src.pbstrVal = &s;
  ASSERT_EQ(VariantCopyInd(&out, &src), S_OK);
  EXPECT_NE(out.bstrVal, s);
  EXPECT_EQ(com::BstrView(out.bstrVal), u"by ref");
  VariantClear(&out);
  SysFreeString(s);
}

TEST(Variant, CopyIndOfAReferencedArrayCopiesTheArray) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 1, 2);
  // The lower bound is 1, so raw offset 1 is the element with index 2, the one read back below.
  static_cast<LONG*>(sa->pvData)[1] = 42;
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BYREF | VT_ARRAY | VT_I4;
  src.pparray = &sa;
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantCopyInd(&out, &src), S_OK);
  EXPECT_EQ(out.vt, VT_ARRAY | VT_I4);
  // Fatal on purpose: with a shared array, the two cleanups at the end would destroy it twice.
  ASSERT_NE(out.parray, sa);
  LONG idx = 2, got = 0;
  EXPECT_EQ(SafeArrayGetElement(out.parray, &idx, &got), S_OK);
  EXPECT_EQ(got, 42);
  VariantClear(&out);
  SafeArrayDestroy(sa);
}

TEST(Variant, CopyIndInPlaceReplacesTheReferenceByItsValue) {
  LONG l = 5;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_I4;
  v.plVal = &l;
  // Source and destination are the same variant, so the pointer must be read before the
  // destination is overwritten.
  ASSERT_EQ(VariantCopyInd(&v, &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 5);
}

TEST(Variant, CopyIndRefusesBrokenReferences) {
  VARIANT out;
  VariantInit(&out);
  VARIANT nullRef;
  VariantInit(&nullRef);
  // The payload pointer stays null, so there is nothing to read.
  nullRef.vt = VT_BYREF | VT_I4;
  EXPECT_EQ(VariantCopyInd(&out, &nullRef), E_INVALIDARG);

  // A variant referring to itself must not recurse forever.
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_BYREF | VT_VARIANT;
  self.pvarVal = &self;
  EXPECT_EQ(VariantCopyInd(&out, &self), E_INVALIDARG);

  LONG l = 1;
  VARIANT odd;
  VariantInit(&odd);
  // The pointer is good but VT_EMPTY has no value to fetch, hence a different error code from the
  // two cases above.
  odd.vt = VT_BYREF | VT_EMPTY;
  odd.plVal = &l;
  EXPECT_EQ(VariantCopyInd(&out, &odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(out.vt, VT_EMPTY);
}

TEST(Variant, DerefLooksThroughOneVariantReference) {
  VARIANT target;
  VariantInit(&target);
  target.vt = VT_I4;
  target.lVal = 9;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &target;
  // Addresses are compared, not values: Deref has to return the target itself, not a copy.
  EXPECT_EQ(&com::Deref(ref), &target);
  EXPECT_EQ(&com::Deref(target), &target);
  // With a null target the reference itself comes back, so the caller still gets a usable variant.
  ref.pvarVal = nullptr;
  EXPECT_EQ(&com::Deref(ref), &ref);
}

TEST(Variant, RaiiWrapperCopiesMovesAndClears) {
  bool freed = false;
  auto* obj = new Counted(&freed);
  {
    com::Variant a;
    a->vt = VT_DISPATCH;
    a->pdispVal = obj;
    com::Variant b = a;
    EXPECT_EQ(obj->refs, 2u);
    com::Variant c = std::move(b);
    EXPECT_EQ(b->vt, VT_EMPTY);
    EXPECT_EQ(obj->refs, 2u);
    // c already holds obj, so one reference is dropped and one taken, and the count stays at 2.
    c = a;
    EXPECT_EQ(obj->refs, 2u);
    // Detach passes c's reference to raw, which must be cleared by hand. That takes the count from
    // 2 to 1, and a gives up the last one when the scope ends.
    VARIANT raw = c.Detach();
    EXPECT_EQ(c->vt, VT_EMPTY);
    VariantClear(&raw);
    EXPECT_EQ(obj->refs, 1u);
  }
  EXPECT_TRUE(freed);
}
}  // namespace
