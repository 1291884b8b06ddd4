// Forms left to the application are freed by the exit handlers, after the
// text engine's statics; a control that repaints another window while it
// goes must not touch them then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace {

// Refreshes a window of its own on the way out, as the map view's layers
// window does when the view lets go of its page.
class RepaintingLabel : public vcl::TLabel {
 public:
  explicit RepaintingLabel(vcl::TComponent* owner) : vcl::TLabel(owner), window_(std::make_unique<vcl::TForm>(nullptr)) {
    window_->SetCaption("Layers");
    window_->Show();
    window_->Repaint();
  }
  ~RepaintingLabel() override { window_->Repaint(); }

 private:
  std::unique_ptr<vcl::TForm> window_;
};

TEST(ApplicationExit, FormsFreedAtExitDoNotPaintWithTheTextEngineGone) {
  EXPECT_EXIT(
      {
        // The application first, the text engine after it: the engine goes first at exit.
        auto* form = new vcl::TForm(vcl::Application());
        auto* label = new RepaintingLabel(form);
        label->SetParent(form);
        label->SetCaption("A caption");
        form->Show();
        form->Repaint();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
