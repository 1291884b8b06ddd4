/*
 * Builds the about box in code, with a framed picture on the left and the text lines and Ok button
 * on the right. MakeLabel and SetFont carry the repeated set-up of the labels. The captions of
 * Label4 and Label9 are provisional: TVEKApp::N10Click sets both before each showing.
 */
#include "shell/UInfoBox.h"

#include "platform/text/Ansi.h"

// The constructor does not set this pointer, and N10Click does nothing while it is null.
TInfoBox* InfoBox = nullptr;

namespace {
constexpr int kCyrillicCharset = 204;

// The box is both owner, which frees the label, and parent, which displays it.
vcl::TLabel* MakeLabel(TInfoBox* box, const char* name, int left, int top, const char* caption) {
  auto* label = vcl::NewComponent<vcl::TLabel>(box);
  label->SetName(name);
  label->SetParent(box);
  label->SetLeft(left);
  label->SetTop(top);
  label->SetCaption(text::Utf8ToAnsi(caption));
  return label;
}

void SetFont(vcl::TLabel* label, const char* face, int height, bool cyrillic) {
  // Detached from the form's font first, so that the settings below stay the label's own.
  label->SetParentFont(false);
  label->Font().SetName(face);
  label->Font().SetHeight(height);
  if (cyrillic) label->Font().SetCharset(kCyrillicCharset);
}
}  // namespace

TInfoBox::TInfoBox(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetName("InfoBox");
  SetCaption("Zarn Melvan");
  SetBorderStyle(vcl::bsDialog);
  SetFormStyle(vcl::fsStayOnTop);
  SetClientWidth(343);
  SetClientHeight(223);
  Font().SetName("MS Sans Serif");
  Font().SetHeight(11);
  OnDeactivate = [this](vcl::TObject* s) { FormDeactivate(s); };

  Image1 = vcl::NewComponent<vcl::TImage>(this);
  Image1->SetName("Image1");
  Image1->SetParent(this);
  Image1->SetBounds(10, 10, 100, 200);
  Bevel1 = vcl::NewComponent<vcl::TBevel>(this);
  Bevel1->SetName("Bevel1");
  Bevel1->SetParent(this);
  // The frame stands 2 pixels outside the image on each side: 8 against 10 at the left, 112
  // against 110 at the right.
  Bevel1->SetBounds(8, 8, 104, 204);
  Bevel1->SetShape(vcl::bsFrame);

  Label1 = MakeLabel(this, "Label1", 10, 26, "Nuvo");
  SetFont(Label1, "Arial Black", 21, true);
  Label1->SetTransparent(true);
  Label9 = MakeLabel(this, "Label9", 16, 96, "");
  // With automatic sizing the label would shrink to its empty caption; the fixed bounds let the
  // later text wrap and centre.
  Label9->SetAutoSize(false);
  Label9->SetBounds(16, 96, 89, 57);
  Label9->SetAlignment(vcl::taCenter);
  Label9->SetWordWrap(true);
  Label9->SetTransparent(true);
  SetFont(Label9, "MS Sans Serif", 11, false);
  Label9->Font().SetStyle({vcl::fsBold});
  Label9->Font().SetColor(0x008000);
  Label2 = MakeLabel(this, "Label2", 120, 8, "ZARN");
  SetFont(Label2, "Arial Black", 13, true);
  Label3 = MakeLabel(this, "Label3", 120, 18, "VekApplication");
  SetFont(Label3, "Arial Black", 24, true);
  Label3->SetTransparent(true);
  Label10 = MakeLabel(this, "Label10", 120, 45, "Runtime environment");
  SetFont(Label10, "Arial Black", 15, true);
  Label10->SetTransparent(true);
  Label4 = MakeLabel(this, "Label4", 128, 88, "Version 1.00 ()");
  Label5 = MakeLabel(this, "Label5", 128, 104, "Nuvo for Linux");
  Label6 = MakeLabel(this, "Label6", 128, 120, "http://127.0.0.1/");
  // Colours are in blue-green-red order, so this is blue and the 0x008000 above is green.
  Label6->Font().SetColor(0xFF0000);
  Label7 = MakeLabel(this, "Label7", 128, 136, "Technical support:");
  Label8 = MakeLabel(this, "Label8", 224, 136, "support@localhost");
  Label8->Font().SetColor(0xFF0000);

  Button1 = vcl::NewComponent<vcl::TButton>(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  Button1->SetBounds(184, 176, 75, 25);
  Button1->SetCaption("Ok");
  Button1->OnClick = [this](vcl::TObject* s) { Button1Click(s); };
}

// Setting the modal result ends ShowModal; the form is only hidden and can be shown again.
void TInfoBox::Button1Click(vcl::TObject*) { SetModalResult(vcl::mrOk); }
