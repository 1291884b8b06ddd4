/*
 * Shows one coordinate of a map view in three spin fields and passes the user's edits on.
 * ShowCoord carries the value from page to fields; OfsChange carries edits the other way, to the
 * linked view or else to the event. Code that fills the fields closes events_ first, so that its
 * own changes do not come back as user input and move the map.
 */
#include "mapui/MapNavigate.h"

#include <string>

#include "mapmodel/MapPages.h"
#include "mapui/MapTexts.h"
#include "mapui/ZarnMelvan.h"
#include "platform/vcl/ComponentRegistry.h"

namespace {
vcl::TLabel* BoldLabel(TMapNavigate* panel, const AnsiString& caption, int left, int top) {
  auto* l = vcl::NewComponent<vcl::TLabel>(panel);
  l->SetParent(panel);
  l->SetCaption(caption);
  l->Font().SetStyle({vcl::fsBold});
  if (left >= 0) l->SetLeft(left);
  l->SetTop(top);
  return l;
}
}  // namespace

TMapNavigate::TMapNavigate(vcl::TComponent* AOwner) : vcl::TPanel(AOwner) {
  label_ = BoldLabel(this, " X=", -1, 5);
  auto spin = [this](int left, int min, int max) {
    auto* s = vcl::NewComponent<vcl::TSpinEdit>(this);
    s->SetParent(this);
    s->SetLeft(left);
    s->SetWidth(50);
    s->SetMinValue(min);
    s->SetMaxValue(max);
    s->SetValue(0);
    s->OnChange = [this](vcl::TObject* sender) { OfsChange(sender); };
    return s;
  };
  events_ = false;
  degrees_ = spin(20, -179, 179);
  BoldLabel(this, MapText("°"), 72, 0)->Font().SetSize(10);
  minutes_ = spin(80, 0, 59);
  BoldLabel(this, "'", 132, 0);
  seconds_ = spin(140, 0, 59);
  BoldLabel(this, "'' ", 192, 0);
  events_ = true;
  SetAutoSize(true);
  SetCaption(" ");
}

TMapNavigate::~TMapNavigate() {
  // Only a view that still points here lets go of this navigator.
  if (view_) {
    if (typ_ == 1 && view_->XNavigator() == this) view_->set_XNavigator(nullptr);
    if (typ_ == 2 && view_->YNavigator() == this) view_->set_YNavigator(nullptr);
  }
  view_ = nullptr;
}

void TMapNavigate::set_Typ(int n) {
  if (n != 1 && n != 2) return;
  typ_ = n;
  // The former state is put back at the end instead of plain true, so a call made while events are
  // closed does not open them early.
  const bool was = events_;
  events_ = false;
  label_->SetCaption(n == 1 ? " X=" : " Y=");
  // The limit is one below the full angle because minutes and seconds come on top: 179 59' 59'' is
  // still under 180.
  degrees_->SetMinValue(n == 1 ? -179 : -89);
  degrees_->SetMaxValue(n == 1 ? 179 : 89);
  events_ = was;
}

void TMapNavigate::ShowCoord() {
  if (!view_) return;
  TMapPage* page = view_->CurrentPage();
  if (!page) return;
  int32_t x = 0, y = 0;
  page->GetViewCoord(x, y);
  TDMS dms;
  if (typ_ == 1)
    dms = page->GetLongitudeDMS(x, y);
  else if (typ_ == 2)
    dms = page->GetLatitudeDMS(y);
  else
    return;
  events_ = false;
  // The sign is kept apart from the degrees because an integer has no negative zero. Half a degree
  // west has Degrees 0 and Minutes 30, and is shown as the text "-0", which NegativeZero can
  // recognise later; 12 degrees west becomes "-12".
  if (dms.Sign < 0)
    degrees_->SetText("-" + std::to_string(dms.Degrees));
  else
    degrees_->SetValue(dms.Degrees);
  minutes_->SetValue(dms.Minutes);
  seconds_->SetValue(dms.Seconds);
  events_ = true;
}

void TMapNavigate::GetCoord(int* degrees, int* minutes, int* seconds) const {
  if (degrees) *degrees = degrees_->Value();
  if (minutes) *minutes = minutes_->Value();
  if (seconds) *seconds = seconds_->Value();
}

bool TMapNavigate::NegativeZero() const {
  // Value() gives 0 for both "0" and "-0", so the sign has to be read from the text. GetCoord
  // alone cannot tell the two apart.
  const AnsiString& t = degrees_->Text();
  return !t.empty() && t[0] == '-' && degrees_->Value() == 0;
}

void TMapNavigate::SetCoord(int degrees, int minutes, int seconds) {
  events_ = false;
  degrees_->SetValue(degrees);
  minutes_->SetValue(minutes);
  seconds_->SetValue(seconds);
  events_ = true;
}

void TMapNavigate::OfsChange(vcl::TObject*) {
  if (!events_) return;
  // A linked view takes the edit alone; OnNavigateChange is raised just when there is none.
  if (view_)
    view_->Navigate();
  else if (OnNavigateChange)
    OnNavigateChange(this);
}

namespace MapNavigate {
void Register() {
  vcl::RegisterComponents(
      "ZarnMelvan", {{"TMapNavigate", [](vcl::TComponent* owner) -> vcl::TComponent* {
                        return vcl::NewComponent<TMapNavigate>(owner);
                      }}});
}
}  // namespace MapNavigate
