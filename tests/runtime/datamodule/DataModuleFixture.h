/*
 * Builds a data module with observable services, so that a test can write a project file, run it
 * and then read what its scripts did. Scripts report through the log object into the fixture's log
 * vector, and message boxes land in boxes through the installed responders. The constructor
 * installs those responders and switches to the virtual clock, but it makes no module, so a test
 * calls Create before it touches data. Write then puts a project file into the temporary directory
 * and returns the path that LoadAndRun takes.
 */
#pragma once
// A data module over real project files and the real JScript engine, with a
// "log" object scripts report through and a small "window" that hands out
// the timers object.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Application.h"
#include "platform/win/MessageBoxes.h"
#include "runtime/datamodule/UMDData.h"
#include "tests/runtime/datamodule/FakeHost.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/Support.h"

namespace dmtest {

// log.Add(value) records the value as text; log.Wait(ms) moves the virtual
// clock on while the calling procedure runs; log.Hook(text) calls the test.
class TestLog final : public TStrictObject<TestLog> {
 public:
  // The line vector is borrowed and must outlive this object, including the time a script engine
  // still holds it.
  TestLog(std::vector<std::string>* lines, std::function<void(const AnsiString&)> hook)
      : TStrictObject(kMembers), lines_(lines), hook_(std::move(hook)) {}

 private:
  ~TestLog() override = default;
  HRESULT Add(TCallContext& call) {
    lines_->push_back(call.Text(0));
    return S_OK;
  }
  HRESULT Wait(TCallContext& call) {
    int32_t ms = 0;
    if (!call.Int(0, ms)) return call.TypeMismatch();
    // Timers can come due inside this span while the calling procedure is still on the stack,
    // which is how tests imitate a slow procedure.
    vcl::AdvanceClock(static_cast<uint64_t>(ms));
    return S_OK;
  }
  HRESULT Hook(TCallContext& call) {
    if (hook_) hook_(call.Text(0));
    return S_OK;
  }
  static inline const Member kMembers[] = {
      {"Add", 0, 1, &TestLog::Add},
      {"Wait", 0, 1, &TestLog::Wait},
      {"Hook", 0, 1, &TestLog::Hook},
  };
  std::vector<std::string>* lines_;
  std::function<void(const AnsiString&)> hook_;
};

class TestWindow final : public TStrictObject<TestWindow> {
 public:
  explicit TestWindow(TMDData* data) : TStrictObject(kMembers), data_(data) {}

 private:
  ~TestWindow() override = default;
  HRESULT Timers(TCallContext& call) {
    // Detach hands the new object's reference to the result, so nothing is released here. A call
    // that wants no result makes no object.
    if (call.Result) SetVariantDispatch(call.Result, data_->NewTimersObject().Detach());
    return S_OK;
  }
  static inline const Member kMembers[] = {{"Timers", DISPATCH_PROPERTYGET, 0, &TestWindow::Timers}};
  TMDData* data_;
};

// The IDE's callback: records each report.
class RecordingIde final : public IScriptDebugSink {
 public:
  struct Report {
    std::string Source, Description, Text, Context;
    LONG Line = 0, Column = 0;
  };
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IScriptDebugSink) return E_NOINTERFACE;
    *ppv = static_cast<IScriptDebugSink*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }  // lives on the test's stack
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT ReportError(BSTR Source, BSTR Description, BSTR Text, LONG Line, LONG Column, BSTR Context) override {
    // The values follow the field order of Report, where Context stands before Line and Column,
    // and not the order of the parameters.
    reports.push_back({text::BstrToAnsi(Source), text::BstrToAnsi(Description), text::BstrToAnsi(Text),
                       text::BstrToAnsi(Context), Line, Column});
    return S_OK;
  }
  // References held by others.
  LONG Held() const { return refs_; }
  std::vector<Report> reports;

 private:
  // Starts at zero because the test's own hold on the object is not counted, so Held returns 0
  // once the module has let go.
  LONG refs_ = 0;
};

inline testsupport::FunctionBlock Fn(std::string name, std::string params, std::string body) {
  return {std::move(name), std::move(params), std::move(body), 1};
}

class DataModuleTest : public ::testing::Test {
 protected:
  DataModuleTest()
      : responders([this](const win::TMessageBoxRequest& box) { boxes.push_back(box); }) {
    vcl::UseVirtualClock();
  }
  ~DataModuleTest() override {
    // The module goes first, while the virtual clock is still in force and while the log vector
    // its script objects write to still exists.
    data.reset();
    vcl::UseRealClock();
  }

  // The services of a test: the defaults plus the test's window and log.
  TMDServices Services() {
    TMDServices s = DefaultMDServices();
    // No listening sockets here: the port tests have a program of their own.
    s.ProbePort = {};
    // Replaces just the creator of the existing entry. The result of Find is used unchecked, so
    // the default services must list "window".
    s.Find("window")->Create = [](TMDData& d) -> com::ComPtr<IDispatch> { return com::MakeCom<TestWindow>(&d); };
    s.NamedObjects.push_back({"log", [this](TMDData&) -> com::ComPtr<IDispatch> {
                                return com::MakeCom<TestLog>(&log, [this](const AnsiString& t) {
                                  // Looked up at call time, so a test may set or change onHook
                                  // after the module has been created.
                                  if (onHook) onHook(t);
                                });
                              }});
    return s;
  }

  void Create(TMDProfile profile = TMDProfile::Plugin(), std::function<void(TMDServices&)> adjust = {}) {
    TMDServices s = Services();
    // Runs last, so a test can override the defaults as well as the fixture's own changes.
    if (adjust) adjust(s);
    data = std::make_unique<TMDData>(nullptr, "", std::move(profile), std::move(s));
  }

  std::string Write(const std::string& file, std::vector<testsupport::FunctionBlock> functions,
                    std::vector<testsupport::MenuBlock> menus = {}, std::vector<testsupport::FormBlock> forms = {},
                    uint32_t language = 0) {
    testsupport::ProjectBlock p;
    p.Menus = std::move(menus);
    p.Functions.Language = language;
    p.Functions.Functions = std::move(functions);
    p.Forms = std::move(forms);
    std::string path = dir.File(file);
    testsupport::ProjectFile(p).SaveToFile(path);
    return path;
  }

  testsupport::TempDir dir;
  std::vector<std::string> log;
  std::vector<win::TMessageBoxRequest> boxes;
  // Declared after boxes, so it is destroyed before the vector its callback fills.
  win::TMessageBoxResponders responders;
  std::function<void(const AnsiString&)> onHook;
  std::unique_ptr<TMDData> data;
};

}  // namespace dmtest
