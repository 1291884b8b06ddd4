#pragma once
// The coordinate navigator: one geographic coordinate of the map view's
// origin in degrees, minutes and seconds, which the user may type anew.
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"

class TZarnMelvan;

class TMapNavigate : public vcl::TPanel {
 public:
  explicit TMapNavigate(vcl::TComponent* AOwner);
  ~TMapNavigate() override;

  int NavigatorTyp() const { return typ_; }
  // 1: X (longitude), 2: Y (latitude); any other value changes nothing.
  void set_Typ(int n);
  vcl::TNotifyEvent OnNavigateChange;
  bool get_Visible() const { return Visible(); }
  void set_Visible(bool v) { SetVisible(v); }

  void ShowCoord();
  void GetCoord(int* degrees, int* minutes, int* seconds) const;
  // A degrees text of "-0": west of the meridian or south of the equator by less than a degree.
  bool NegativeZero() const;
  void SetCoord(int degrees, int minutes, int seconds);
  void OfsChange(vcl::TObject* Sender);

  // Set only by the view's set_XNavigator / set_YNavigator.
  TZarnMelvan* LinkedView() const { return view_; }
  void LinkView(TZarnMelvan* view) { view_ = view; }

  vcl::TLabel& Label() { return *label_; }
  vcl::TSpinEdit& Degrees() { return *degrees_; }
  vcl::TSpinEdit& Minutes() { return *minutes_; }
  vcl::TSpinEdit& Seconds() { return *seconds_; }

 private:
  vcl::TLabel* label_ = nullptr;
  vcl::TSpinEdit* degrees_ = nullptr;
  vcl::TSpinEdit* minutes_ = nullptr;
  vcl::TSpinEdit* seconds_ = nullptr;
  TZarnMelvan* view_ = nullptr;
  int typ_ = 1;
  bool events_ = true;
};

namespace MapNavigate {
// Puts TMapNavigate on the palette page "ZarnMelvan".
void Register();
}  // namespace MapNavigate
