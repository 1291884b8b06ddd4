#pragma once
// A data module with the full services over a project of script forms, run
// by the real JScript engine; a "log" object scripts report through, the GUI
// driver playing the user and message boxes answered by a queue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/Forms.h"
#include "platform/win/MessageBoxes.h"
#include "runtime/datamodule/MDServices.h"
#include "runtime/datamodule/UMDData.h"
#include "runtime/forms/FormControls.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/Support.h"
#include "tests/support/gui/GuiDriver.h"

namespace formsui {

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

inline testsupport::FunctionBlock Fn(std::string name, std::string params, std::string body) {
  return {std::move(name), std::move(params), std::move(body), 1};
}

// A form text with a button and a label in a group box.
inline const char* kDialogText =
    "FORM Dlg {\r\n"
    " TZDBUTTON(Name=\"B1\" Left=\"10\" Top=\"10\" Width=\"80\" Height=\"25\" Caption=\"Go\" onClick=\"Clicked\")\r\n"
    " TZDGROUPBOX(Name=\"G1\" Left=\"10\" Top=\"40\" Width=\"150\" Height=\"60\") {\r\n"
    "  TZDLABEL(Name=\"L1\" Left=\"5\" Top=\"15\" Caption=\"inner\")\r\n"
    " }\r\n"
    "}";

class FormsUiTest : public ::testing::Test {
 protected:
  FormsUiTest() {
    vcl::Screen()->SetSize(1024, 768);
    vcl::Screen()->SetCursorPos({0, 0});
  }
  ~FormsUiTest() override {
    data.reset();
    driver.ProcessMessages();
  }

  // The forms Dlg (form text), Text (plain) and Page (HTML), with these functions.
  // realServer: the module's blob server on the first free port of its range.
  void Run(std::vector<testsupport::FunctionBlock> functions, std::vector<testsupport::FormBlock> extra = {},
           bool realServer = false, uint32_t language = 0) {
    TMDServices s = FullMDServices();
    if (!realServer) s.ProbePort = {};
    s.NamedObjects.push_back(
        {"log", [this](TMDData&) -> com::ComPtr<IDispatch> { return com::MakeCom<ScriptLog>(&log); }});
    data = std::make_unique<TMDData>(nullptr, "", TMDProfile::Plugin(), std::move(s));
    testsupport::ProjectBlock p;
    p.Functions.Functions = std::move(functions);
    p.Functions.Language = language;
    p.Forms = {{2, 0, 0, 300, 200, "Dlg", "Dialog", kDialogText},
               {0, 0, 0, 100, 100, "Text", "Plain", "hello"},
               {1, 0, 0, 400, 300, "Page", "Html", "<p>page</p>"}};
    for (auto& f : extra) p.Forms.push_back(f);
    std::string path = dir.File("project.zss");
    testsupport::ProjectFile(p).SaveToFile(path);
    ASSERT_EQ(data->LoadAndRun(path), 0);
  }

  // Runs a statement of script in the current run.
  void Exec(const std::string& code) {
    com::Variant v;
    data->ScriptControl->Eval(text::AnsiToWide(code), v.get());
  }

  TMapForm* Form(const char* name) { return data->Project().Forms()->FindByName(name); }
  vcl::TForm* Window(const char* name) { return Form(name) ? Form(name)->Window() : nullptr; }
  template <class T = vcl::TControl>
  T* Control(const char* form, const char* name) {
    return dynamic_cast<T*>(Form(form)->FindObject(name));
  }

  testsupport::TempDir dir;
  testsupport::gui::GuiDriver driver{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::vector<std::string> log;
  std::unique_ptr<TMDData> data;
};

}  // namespace formsui
