#pragma once
// A test's desktop: the driver (its failures fail the test), a fixed screen,
// and small controls that record what happens to them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/vcl/Application.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "tests/support/gui/GuiDriver.h"

namespace guitest {
using namespace vcl;

class GuiTest : public ::testing::Test {
 protected:
  GuiTest() { Screen()->SetSize(1024, 768); }
  void TearDown() override { driver_.ProcessMessages(); }

  // A shown form at (left, top) with a client area of the size given.
  std::unique_ptr<TForm> MakeForm(int left, int top, int clientWidth, int clientHeight,
                                  TFormBorderStyle border = bsSizeable) {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(border);
    form->SetBounds(left, top, 100, 100);
    form->SetClientWidth(clientWidth);
    form->SetClientHeight(clientHeight);
    return form;
  }

  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

// A windowed control that can take the focus and paints its colour.
class TBox : public TCustomControl {
 public:
  explicit TBox(TComponent* owner, TWinControl* parent = nullptr, TRect bounds = {}) : TCustomControl(owner) {
    SetTabStop(true);
    SetBoundsRect(bounds);
    if (parent) SetParent(parent);
  }
};

// A plain control painted on its parent.
class TSpot : public TGraphicControl {
 public:
  explicit TSpot(TComponent* owner, TWinControl* parent = nullptr, TRect bounds = {}) : TGraphicControl(owner) {
    SetBoundsRect(bounds);
    if (parent) SetParent(parent);
  }

 protected:
  void Paint() override {
    Canvas().Brush().SetColor(Color());
    Canvas().FillRect(ClientRect());
  }
};
}  // namespace guitest
