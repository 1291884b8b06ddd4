#pragma once
// A data module with the full services over project files run by the real
// JScript engine, a recording host application, a "log" object scripts
// report through, message boxes answered by a queue, and APPDATA in a
// folder of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/MessageBoxes.h"
#include "runtime/datamodule/MDServices.h"
#include "runtime/window/QORWindow.h"
#include "tests/runtime/window/WindowHost.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/Invoke.h"
#include "tests/support/Support.h"

namespace wintest {

// log.Add(value) records the value as text.
class ScriptLog final : public TStrictObject<ScriptLog> {
 public:
  explicit ScriptLog(std::vector<std::string>* lines) : TStrictObject(kMembers), lines_(lines) {}

 private:
  ~ScriptLog() override = default;
  HRESULT Add(TCallContext& call) {
    lines_->push_back(call.Text(0));
    ClearVariant(call.Result);
    return S_OK;
  }
  static inline const Member kMembers[] = {{"Add", 0, 1, &ScriptLog::Add}};
  std::vector<std::string>* lines_;
};

// Sets an environment variable for the scope, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline testsupport::FunctionBlock Fn(std::string name, std::string params, std::string body) {
  return {std::move(name), std::move(params), std::move(body), 1};
}

inline constexpr HRESULT kBadParamCount = DISP_E_BADPARAMCOUNT;
inline constexpr HRESULT kTypeMismatch = DISP_E_TYPEMISMATCH;
// The error number a JScript catch sees for an HRESULT.
inline std::string ErrorNumber(HRESULT hr) { return std::to_string(static_cast<int32_t>(hr)); }

class WindowTest : public ::testing::Test {
 protected:
  WindowTest()
      : appData(dir.File("appdata")),
        appDataEnv("APPDATA", appData),
        responders([this](const win::TMessageBoxRequest& box) { unexpected.push_back(box); }),
        host(com::MakeCom<HostApp>()) {}
  ~WindowTest() override {
    data.reset();
    EXPECT_TRUE(unexpected.empty()) << "unexpected message box: " << unexpected.front().Text;
  }

  // realServer: the module's blob server on the first free port of its range.
  void Create(TMDProfile profile = TMDProfile::Plugin(), bool realServer = false, bool connectHost = true) {
    TMDServices s = FullMDServices();
    if (!realServer) s.ProbePort = {};
    s.NamedObjects.push_back(
        {"log", [this](TMDData&) -> com::ComPtr<IDispatch> { return com::MakeCom<ScriptLog>(&log); }});
    data = std::make_unique<TMDData>(nullptr, "", std::move(profile), std::move(s));
    if (connectHost) data->_VEKApp->ConnectTo(host.Get());
  }

  // Writes the project and runs it (Main, when there is one).
  void Run(std::vector<testsupport::FunctionBlock> functions, uint32_t language = 0) {
    if (!data) Create();
    testsupport::ProjectBlock p;
    p.Functions.Language = language;
    p.Functions.Functions = std::move(functions);
    std::string path = dir.File("project" + std::to_string(++projects_) + ".zss");
    testsupport::ProjectFile(p).SaveToFile(path);
    ASSERT_EQ(data->LoadAndRun(path), 0);
  }

  // Runs Main with this body.
  void RunMain(const std::string& body) { Run({Fn("Main", "", body)}); }

  // The run's window object, as the script sees it.
  com::ComPtr<IDispatch> Window() {
    com::Variant v;
    EXPECT_EQ(data->ScriptControl->Eval(u"window", v.get()), S_OK);
    if (v->vt != VT_DISPATCH) return nullptr;
    return com::ComPtr<IDispatch>(v->pdispVal);
  }

  // Message boxes the next responders answer; each records what it saw.
  void Expect(int answer) {
    responders.Push([this, answer](const win::TMessageBoxRequest& box) {
      boxes.push_back(box);
      return answer;
    });
  }

  std::string TempFile() const { return appData + "\\Nuvo\\Data\\~vektmp~.vek"; }

  testsupport::TempDir dir;
  std::string appData;
  ScopedEnv appDataEnv;
  std::vector<std::string> log;
  std::vector<win::TMessageBoxRequest> boxes;
  std::vector<win::TMessageBoxRequest> unexpected;
  win::TMessageBoxResponders responders;
  com::ComPtr<HostApp> host;
  std::unique_ptr<TMDData> data;

 private:
  int projects_ = 0;
};

}  // namespace wintest
