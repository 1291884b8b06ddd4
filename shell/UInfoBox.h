#pragma once
// The about box: created hidden at start, shown modally from the "?" menu,
// which fills in its version lines.
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TInfoBox : public vcl::TForm {
 public:
  explicit TInfoBox(vcl::TComponent* AOwner);

  vcl::TImage* Image1 = nullptr;
  vcl::TBevel* Bevel1 = nullptr;
  vcl::TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
              *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr;
  vcl::TButton* Button1 = nullptr;

  void Button1Click(vcl::TObject* Sender);
  void FormDeactivate(vcl::TObject*) {}
};

// The box made at start, or null.
extern TInfoBox* InfoBox;
