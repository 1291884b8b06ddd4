/*
 * Checks error objects and the slot each thread keeps for one of them. An object is filled through
 * ICreateErrorInfo and read through IErrorInfo; SetErrorInfo stores it for the calling thread, and
 * GetErrorInfo hands it over and empties the slot. Tests on the same thread share that slot, so
 * each one leaves it empty.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/Com.h"

namespace {
// Takes ownership of the string. The text is copied first, because the view points into the memory
// being freed.
std::u16string Take(BSTR b) {
  std::u16string s(com::BstrView(b));
  SysFreeString(b);
  return s;
}

// The returned pointer keeps the object alive after create has gone, since both interfaces belong
// to one object.
com::ComPtr<IErrorInfo> MakeError(const char16_t* source, const char16_t* description) {
  com::ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
  create->SetSource(source);
  create->SetDescription(description);
  com::ComPtr<IErrorInfo> info;
  EXPECT_EQ(create.As(IID_IErrorInfo, &info), S_OK);
  return info;
}

TEST(ErrorInfo, CreatedObjectKeepsWhatWasSet) {
  com::ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
  const GUID g = com::GuidOf("{17DEC08D-9610-4172-8D47-85699940EDD7}");
  create->SetGUID(g);
  create->SetSource(u"nuvoplug.NuvoPlugin");
  create->SetDescription(u"\u041E\u0448\u0438\u0431\u043A\u0430");
  create->SetHelpFile(nullptr);
  create->SetHelpContext(7);
  com::ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(IID_IErrorInfo, &info), S_OK);

  GUID got{};
  info->GetGUID(&got);
  EXPECT_EQ(got, g);
  BSTR b = nullptr;
  ASSERT_EQ(info->GetSource(&b), S_OK);
  EXPECT_EQ(Take(b), u"nuvoplug.NuvoPlugin");
  ASSERT_EQ(info->GetDescription(&b), S_OK);
  EXPECT_EQ(Take(b), u"\u041E\u0448\u0438\u0431\u043A\u0430");
  ASSERT_EQ(info->GetHelpFile(&b), S_OK);
  // A help file set as null reads back as empty text.
  EXPECT_EQ(Take(b), u"");
  DWORD ctx = 0;
  info->GetHelpContext(&ctx);
  EXPECT_EQ(ctx, 7u);
  EXPECT_EQ(info->GetSource(nullptr), E_INVALIDARG);

  com::ComPtr<IUnknown> unk;
  EXPECT_EQ(info.As(IID_IUnknown, &unk), S_OK);
  com::ComPtr<IDispatch> none;
  EXPECT_EQ(info.As(IID_IDispatch, &none), E_NOINTERFACE);
}

TEST(ErrorInfo, GetHandsOverAndClearsTheThreadsError) {
  // A deliberately invalid non-null value: it shows that the call clears the output even when
  // there is no error to give.
  IErrorInfo* out = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &out), S_FALSE);
  EXPECT_EQ(out, nullptr);

  // The temporary pointer is released at the end of the statement, so the slot must hold a
  // reference of its own.
  SetErrorInfo(0, MakeError(u"first", u"one").Get());
  SetErrorInfo(0, MakeError(u"second", u"two").Get());  // the later one replaces the earlier
  ASSERT_EQ(GetErrorInfo(0, &out), S_OK);
  // The call hands over a reference, so it is adopted; a plain ComPtr construction would add
  // another one and leak the object.
  auto info = com::ComPtr<IErrorInfo>::Adopt(out);
  BSTR b = nullptr;
  info->GetSource(&b);
  EXPECT_EQ(Take(b), u"second");
  EXPECT_EQ(GetErrorInfo(0, &out), S_FALSE);

  SetErrorInfo(0, info.Get());
  // Setting null empties the slot without storing anything.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(GetErrorInfo(0, &out), S_FALSE);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, EachThreadHasItsOwn) {
  SetErrorInfo(0, MakeError(u"main", u"").Get());
  HRESULT other = S_OK;
  std::thread t([&] {
    IErrorInfo* out = nullptr;
    other = GetErrorInfo(0, &out);
    // An error left behind by a thread is released when the thread ends.
    SetErrorInfo(0, MakeError(u"worker", u"").Get());
  });
  // Joining first makes the worker's write to other visible here.
  t.join();
  EXPECT_EQ(other, S_FALSE);
  IErrorInfo* out = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &out), S_OK);
  BSTR b = nullptr;
  out->GetSource(&b);
  EXPECT_EQ(Take(b), u"main");
  // This reference came from GetErrorInfo and is held by a raw pointer, so it is released by hand.
  out->Release();
}
}  // namespace
