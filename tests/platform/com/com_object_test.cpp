// The one base of hand-written COM objects: faces answered in their order
// under their identifiers, the count, and the layout callers rely on (the
// interface table first, the count right after the tables).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/com/Variant.h"

namespace {
// An identifier that Plain does not list, for the refused query.
const IID kOther = com::GuidOf("{1B7A0C44-2D3E-4F50-8A61-7C9D0E1F2A3B}");

// Where Plain's destructor reports; null when no test is watching. It points at a test's local
// variable, so that test must reset it before returning.
bool* destroyed = nullptr;

// Two faces over one count, with IUnknown answered by the IDispatch face. The private destructor
// keeps instances off the stack and out of a direct delete, so they end through Release.
class Plain final : public com::TDispatchObject<com::TPlainCount,
                                                 com::Answers<IDispatch, IID_IUnknown, IID_IDispatch>,
                                                 com::Answers<IConnectionPointContainer, IID_IConnectionPointContainer>> {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID, IConnectionPoint**) override { return E_NOTIMPL; }

 private:
  ~Plain() override {
    if (destroyed) *destroyed = true;
  }
};

// The same base with the atomic count, for use from several threads.
class Shared final : public com::TComObject<com::TAtomicCount, com::Answers<IUnknown, IID_IUnknown>> {};

TEST(ComObject, AnswersItsFacesInOrderAndNothingElse) {
  auto o = com::MakeCom<Plain>();
  struct Case {
    const IID* iid;
    void* expected;
  };
  for (const Case& c : {Case{&IID_IUnknown, static_cast<IDispatch*>(o.Get())},
                        Case{&IID_IDispatch, static_cast<IDispatch*>(o.Get())},
                        Case{&IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(o.Get())},
                        Case{&kOther, nullptr}}) {
    // Starts non-null so that a refused query is seen to clear it.
    void* out = &out;
    HRESULT hr = o->QueryInterface(*c.iid, &out);
    EXPECT_EQ(out, c.expected) << com::FormatGuid(*c.iid);
    EXPECT_EQ(hr, c.expected ? S_OK : E_NOINTERFACE);
    // A successful query added a reference; without this the final count would not be 1.
    if (out) static_cast<IUnknown*>(out)->Release();
  }
  EXPECT_EQ(o->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(o->RefCount(), 1);
}

TEST(ComObject, CountsFromOneAndDiesAtZero) {
  bool gone = false;
  destroyed = &gone;
  // Detach leaves the starting reference to the test, which releases by hand. The count runs 1, 2
  // after AddRef, 3 after the query, then 2, 1 and 0.
  Plain* o = com::MakeCom<Plain>().Detach();
  EXPECT_EQ(o->AddRef(), 2u);
  IConnectionPointContainer* second = nullptr;
  ASSERT_EQ(o->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(second->Release(), 2u) << "every face shares the one count";
  EXPECT_EQ(o->Release(), 1u);
  EXPECT_FALSE(gone);
  EXPECT_EQ(o->Release(), 0u);
  EXPECT_TRUE(gone);
  destroyed = nullptr;
}

TEST(ComObject, TheTableComesFirstAndAPlainCountIsThirtyTwoBits) {
  auto o = com::MakeCom<Plain>();
  EXPECT_EQ(static_cast<void*>(static_cast<IDispatch*>(o.Get())), static_cast<void*>(o.Get()));
  // Two interface tables, then the count.
  EXPECT_EQ(sizeof(com::TPlainCount), 4u);
  // The last slot is pointer-sized because the 4-byte count is padded to alignment: 16 + 8 = 24
  // bytes with 8-byte pointers.
  EXPECT_EQ(sizeof(Plain), 2 * sizeof(void*) + sizeof(void*));
}

TEST(ComObject, DispatchWithoutTypeInformation) {
  auto o = com::MakeCom<Plain>();
  UINT n = 7;
  EXPECT_EQ(o->GetTypeInfoCount(&n), S_OK);
  EXPECT_EQ(n, 0u);
  // A junk pointer, so the null expected below must come from the call.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&n);
  EXPECT_EQ(o->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  std::u16string name = u"Anything";
  // Two names, because every id has to be overwritten and not just the first.
  LPOLESTR names[] = {name.data(), name.data()};
  DISPID ids[2] = {5, 5};
  EXPECT_EQ(o->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  VARIANT result;
  // A stale type that Invoke must reset to VT_EMPTY even though it fails.
  result.vt = VT_I4;
  EXPECT_EQ(o->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(result.vt, VT_EMPTY);
}

// The starting reference is held throughout, so the paired calls cannot bring the count to zero
// while threads run. After 4 x 10000 pairs a lost update would leave a count other than 1.
TEST(ComObject, AnAtomicCountSurvivesThreads) {
  Shared* o = com::MakeCom<Shared>().Detach();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([o] {
      for (int i = 0; i < 10000; ++i) {
        o->AddRef();
        o->Release();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(o->RefCount(), 1);
  o->Release();
}
}  // namespace
