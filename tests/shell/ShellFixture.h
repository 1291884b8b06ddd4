#pragma once
// The main window of the program in this process: its own registry file, the
// GUI driver, every message box recorded, scheme files in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "examples/ExampleProjects.h"
#include "platform/outside/VekControl.h"
#include "platform/text/Ansi.h"
#include "platform/win/MessageBoxes.h"
#include "shell/NUVOApp.h"
#include "shell/NuvoServer.h"
#include "shell/UVekApp.h"
#include "shell/UVekForm.h"
#include "tests/support/Support.h"
#include "tests/support/gui/GuiDriver.h"

namespace shelltest {
class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    setenv("NUVO_REGISTRY", dir_.File("registry.reg").c_str(), 1);
    vcl::Screen()->SetSize(1024, 768);
    outside::RegisterHTVEKForm2();
  }
  ~ShellTest() override {
    DeleteApp();
    driver_.ProcessMessages();
    unsetenv("NUVO_REGISTRY");
  }

  // Creates the main window as the program does and shows it.
  void CreateApp() {
    app_ = new TVEKApp(nullptr);
    app_->DoCreate();
    app_->Show();
  }
  void DeleteApp() {
    delete app_;
    app_ = nullptr;
  }

  // A scheme file in the folder (UTF-8 text), as the system's path.
  AnsiString Scheme(const std::string& file, const std::string& name, const std::string& objects = "") {
    std::ofstream(dir_.File(file)) << "VEK 1\nNAME " << name << "\nPAGE p\nOBJECT 10;10;100;60;A;a\n" << objects;
    return text::Utf8ToAnsi(dir_.File(file));
  }
  // Loads and runs a project of JScript functions (bodies in UTF-8).
  void Run(const std::vector<testsupport::FunctionBlock>& functions) {
    testsupport::ProjectBlock p;
    for (auto f : functions) {
      f.Body = text::Utf8ToAnsi(f.Body);
      p.Functions.Functions.push_back(f);
    }
    std::string path = dir_.File("p" + std::to_string(++projects_) + ".zsm");
    ASSERT_TRUE(examples::WriteNuvoProject(path, p));
    ASSERT_EQ(app_->MDData->LoadAndRun(text::Utf8ToAnsi(path)), 0);
  }
  // Texts of the boxes shown so far (UTF-8), and forgets them.
  std::vector<std::string> TakeBoxes() {
    std::vector<std::string> out;
    for (size_t i = seen_; i < boxes_.Shown().size(); ++i) out.push_back(text::AnsiToUtf8(boxes_.Shown()[i].Text));
    seen_ = boxes_.Shown().size();
    return out;
  }
  TVekForm* Child(int i) const { return dynamic_cast<TVekForm*>(app_->MDIChildren(i)); }
  com::ComPtr<IDispatch> DocumentsFace() const {
    com::ComPtr<IDispatch> d;
    app_->Documents->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(d.ReleaseAndGetAddressOf()));
    return d;
  }

  testsupport::TempDir dir_;
  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
  // Newest queue: boxes the tests do not answer one by one get their default.
  win::TMessageBoxResponders boxes_{[](const win::TMessageBoxRequest&) {}};
  size_t seen_ = 0;
  int projects_ = 0;
  TVEKApp* app_ = nullptr;
};
}  // namespace shelltest
