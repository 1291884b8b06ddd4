#include <gtest/gtest.h>

#include "platform/com/Com.h"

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
  VariantClear(&v);
  idx = 0;
  EXPECT_EQ(SafeArrayPutElement(sa, &idx, &v), DISP_E_BADINDEX);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  SafeArrayDestroy(sa);
  idx = 2;
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(copy, &idx, &out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(com::BstrView(out.bstrVal), u"abc");
  VariantClear(&out);
  SafeArrayDestroy(copy);
}
}  // namespace
