// The plug-in's methods turn every exception into a COM error: the error
// information names the plug-in's ProgID as source and IPlugin as interface.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/imports/PalixPlugin.h"
#include "dll/NuvoPlugModule.h"
#include "platform/com/Com.h"
#include "platform/text/Exception.h"

namespace {
// Feeds a table of callables, some throwing and one returning normally, through
// nuvoplug::ReportExceptions and compares the HRESULT and the thread's COM error object with each
// row. A row with a null description expects no error object at all; the others expect source,
// text and interface ID to be filled in. The error object belongs to the thread, not to the call,
// so the loop clears it before each row and takes it out again afterwards.
struct ErrorCase {
  const char* what;
  std::function<HRESULT()> method;
  HRESULT expected;
  const char* description;  // null: no error information
};

TEST(PluginErrors, ExceptionsBecomeErrorInformation) {
  const ErrorCase cases[] = {
      {"class-library exception", [] () -> HRESULT { throw vcl::Exception(text::Utf8ToAnsi("Список пуст")); }, DISP_E_EXCEPTION,
       "Список пуст"},
      {"standard exception", [] () -> HRESULT { throw std::runtime_error("broken"); }, DISP_E_EXCEPTION, "broken"},
      {"out of memory", [] () -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY, nullptr},
      {"anything else", [] () -> HRESULT { throw 42; }, E_UNEXPECTED, nullptr},
      {"no exception", [] { return S_FALSE; }, S_FALSE, nullptr},
  };
  for (const ErrorCase& c : cases) {
    // An object left over from a failed earlier row would otherwise be taken for this one's.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(nuvoplug::ReportExceptions(c.method), c.expected) << c.what;
    IErrorInfo* info = nullptr;
    HRESULT got = GetErrorInfo(0, &info);
    if (!c.description) {
      EXPECT_EQ(got, S_FALSE) << c.what;
      continue;
    }
    ASSERT_EQ(got, S_OK) << c.what;
    ASSERT_TRUE(info);
    BSTR source = nullptr, description = nullptr;
    GUID iid{};
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetGUID(&iid);
    EXPECT_EQ(text::Utf16ToUtf8(com::BstrView(source)), "nuvoplug.NuvoPlugin") << c.what;
    // Both sides are brought to ANSI: the table holds UTF-8, the BSTR UTF-16.
    EXPECT_EQ(text::WideToAnsi(com::BstrView(description)), text::Utf8ToAnsi(c.description)) << c.what;
    EXPECT_EQ(iid, IID_IPlugin) << c.what;
    SysFreeString(source);
    SysFreeString(description);
    info->Release();
  }
}
}  // namespace
