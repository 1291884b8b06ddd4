/*
 * Follows the reference count of a Counted object through the ways a ComPtr can gain, share, move
 * and give up an object. The freed flag lives outside the object, so it can still be read after
 * the deletion.
 */
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "tests/platform/com/Counted.h"

namespace {
using comtest::Counted;

TEST(ComPtr, MakeComAdoptsTheFirstReferenceAndReleasesAtScopeEnd) {
  bool freed = false;
  {
    auto p = com::MakeCom<Counted>(&freed);
    EXPECT_EQ(p->refs, 1u);
    com::ComPtr<Counted> q = p;
    EXPECT_EQ(p->refs, 2u);
    com::ComPtr<Counted> r = std::move(q);
    EXPECT_FALSE(q);
    // The move passes q's reference on to r, so p and r make two.
    EXPECT_EQ(p->refs, 2u);
  }
  EXPECT_TRUE(freed);
}

TEST(ComPtr, RawPointerAddsAReferenceAdoptAndAttachDoNot) {
  auto* raw = new Counted;
  {
    com::ComPtr<Counted> a(raw);
    EXPECT_EQ(raw->refs, 2u);
    auto b = com::ComPtr<Counted>::Adopt(raw);
    EXPECT_EQ(raw->refs, 2u);
    // The detached pointer is dropped on purpose: b gives up the creation reference without
    // releasing it, and raw still owns it.
    b.Detach();
    EXPECT_EQ(raw->refs, 2u);
  }
  EXPECT_EQ(raw->refs, 1u);
  com::ComPtr<Counted> c;
  c.Attach(raw);
  EXPECT_EQ(raw->refs, 1u);
  Counted* out = c.CopyOut();
  EXPECT_EQ(out->refs, 2u);
  // Releases the copy handed out; c drops the last reference at the end of the test.
  out->Release();
}

TEST(ComPtr, SelfAssignmentKeepsTheObject) {
  bool freed = false;
  auto p = com::MakeCom<Counted>(&freed);
  auto& alias = p;
  p = alias;
  p = std::move(alias);
  // Assigning the pointer's own raw object must not release it before taking the new reference.
  p = p.Get();
  EXPECT_FALSE(freed);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->refs, 1u);
  p = nullptr;
  EXPECT_TRUE(freed);
}

TEST(ComPtr, AsQueriesAnotherInterface) {
  auto p = com::MakeCom<Counted>();
  com::ComPtr<IDispatch> d;
  EXPECT_EQ(p.As(IID_IDispatch, &d), S_OK);
  EXPECT_EQ(p->refs, 2u);
  com::ComPtr<IUnknown> u;
  EXPECT_EQ(p.As(IID_IEnumVARIANT, &u), E_NOINTERFACE);
  EXPECT_FALSE(u);
  com::ComPtr<Counted> empty;
  EXPECT_EQ(empty.As(IID_IDispatch, &d), E_NOINTERFACE);
  EXPECT_FALSE(d);
  // The failed query emptied d, which gave back its reference.
  EXPECT_EQ(p->refs, 1u);
}

TEST(ComPtr, ReleaseAndGetAddressOfDropsTheOldObject) {
  bool freed = false;
  auto p = com::MakeCom<Counted>(&freed);
  Counted** slot = p.ReleaseAndGetAddressOf();
  EXPECT_TRUE(freed);
  EXPECT_EQ(*slot, nullptr);
  *slot = new Counted;
  EXPECT_EQ(p->refs, 1u);
}
}  // namespace
