/*
 * Edits the figures of a vector mark in a dialog whose drawing area is a child form. Pointer
 * positions arrive in area pixels; MarkPoint turns them into mark units by zoom and pan offset,
 * and picking, dragging and adding all work in those units. The selection lives in the mark
 * itself, while the dialog holds the pending first click, the dragged point and the colours for
 * new figures. Edit has to set the mark before the mouse has anything to work on.
 */
#include "mapui/UVMarkEdit.h"

#include <cstdlib>

#include "mapui/MapTexts.h"
#include "platform/vcl/Bitmap.h"

namespace markedit {
// Returns a reference, so AreaMouseMove can write into the figure. A k outside 1 to 3 lands on
// point 4, so callers have to keep out 0 and -1, both values of drag_.
int32_t& PointX(TMapFigure& f, int k) {
  switch (k) {
    case 1: return f.X1;
    case 2: return f.X2;
    case 3: return f.X3;
    default: return f.X4;
  }
}

int32_t& PointY(TMapFigure& f, int k) {
  switch (k) {
    case 1: return f.Y1;
    case 2: return f.Y2;
    case 3: return f.Y3;
    default: return f.Y4;
  }
}

// AddFigure stores 0, 0 in the points a type does not use. Without this test a press near the
// mark's origin could catch such a point, for example point 4 of a triangle.
bool IsHandle(const TMapFigure& f, int k) {
  if (k <= 2) return true;
  if (k == 3) return f.Type == ftQuad || f.Type == ftTriangle || f.Type == ftArc;
  return f.Type == ftQuad || f.Type == ftArc;
}

// The division cuts toward zero, so small steps have to add up: at zoom 4 a move from 100 to 103
// gives 0 and leaves lastX at 100, and the next one to 104 gives 1.
void Pan(int X, int Y, int zoom, int& offsetX, int& offsetY, int& lastX, int& lastY) {
  const int dx = (X - lastX) / zoom, dy = (Y - lastY) / zoom;
  // An offset of 0 or less keeps mark coordinates inside the area at 0 or more, which lets
  // AreaMouseDown use -1 for "no first point".
  offsetX = std::min(0, offsetX + dx);
  offsetY = std::min(0, offsetY + dy);
  if (dx != 0) lastX = X;
  if (dy != 0) lastY = Y;
}

void PaintToolGlyph(vcl::TBitmap& b, int glyph) {
  constexpr vcl::TColor kBack = 0xC8D0D4;
  b.SetSize(16, 16);
  vcl::TCanvas& c = b.Canvas();
  c.Brush().SetStyle(vcl::bsSolid);
  c.Brush().SetColor(kBack);
  c.FillRect({0, 0, 16, 16});
  c.Pen().SetWidth(1);
  c.Pen().SetColor(vcl::clBlack);
  c.Brush().SetStyle(vcl::bsClear);
  switch (glyph) {
    case 0:  // zoom out, zoom in: a lens with a sign
    case 1:
      c.Ellipse(1, 1, 12, 12);
      c.MoveTo(4, 6);
      c.LineTo(9, 6);
      if (glyph == 1) {
        c.MoveTo(6, 4);
        c.LineTo(6, 9);
      }
      c.Pen().SetWidth(2);
      c.MoveTo(11, 11);
      c.LineTo(15, 15);
      break;
    case 2: {  // an arrow
      c.Brush().SetStyle(vcl::bsSolid);
      c.Brush().SetColor(vcl::clWhite);
      const vcl::TPoint arrow[] = {{4, 1}, {4, 13}, {7, 10}, {10, 15}, {12, 14}, {9, 9}, {13, 9}};
      c.Polygon(arrow);
      break;
    }
    case 3:
      c.MoveTo(2, 13);
      c.LineTo(14, 2);
      break;
    case 4:
      c.Rectangle(2, 4, 14, 12);
      break;
    case 5: {
      const vcl::TPoint quad[] = {{2, 12}, {5, 3}, {14, 5}, {12, 13}};
      c.Polygon(quad);
      break;
    }
    case 6:
      c.Ellipse(1, 3, 15, 13);
      break;
    case 7:
      // The box is centred on 8, 8. The sweep goes counter-clockwise from the right (15, 8) to the
      // top (8, 1): the upper right quarter.
      c.Arc(1, 1, 15, 15, 15, 8, 8, 1);
      break;
    case 8: {
      const vcl::TPoint tri[] = {{8, 2}, {14, 13}, {2, 13}};
      c.Polygon(tri);
      break;
    }
    case 9:  // delete a figure, clear the mark
    case 10:
      c.Pen().SetColor(0x0000C0);
      c.Pen().SetWidth(2);
      c.MoveTo(3, 3);
      c.LineTo(13, 13);
      c.MoveTo(13, 3);
      c.LineTo(3, 13);
      if (glyph == 10) {
        c.Pen().SetWidth(1);
        c.Pen().SetColor(vcl::clBlack);
        c.Rectangle(1, 1, 15, 15);
      }
      break;
    default:  // a node: a small circle on a line
      c.MoveTo(1, 8);
      c.LineTo(15, 8);
      c.Brush().SetStyle(vcl::bsSolid);
      c.Brush().SetColor(0xFF00FF);
      c.Ellipse(5, 5, 11, 11);
      break;
  }
  b.SetTransparent(true);
}

vcl::TForm* NewArea(vcl::TWinControl* dialog, vcl::TRect bounds, vcl::TColor colour, vcl::TNotifyEvent paint,
                    vcl::TMouseEvent down, vcl::TMouseMoveEvent move, vcl::TMouseEvent up) {
  auto* area = vcl::NewComponent<vcl::TForm>(dialog);
  area->SetParent(dialog);
  area->SetBorderStyle(vcl::bsNone);
  area->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  area->SetColor(colour);
  area->OnPaint = std::move(paint);
  area->OnMouseDown = std::move(down);
  area->OnMouseMove = std::move(move);
  area->OnMouseUp = std::move(up);
  // Shown last, so the first paint already finds the handlers in place.
  area->SetVisible(true);
  return area;
}

void PaintArea(vcl::TForm& area, vcl::TColor colour,
               const std::function<void(vcl::TCanvas& c, int width, int height)>& draw) {
  vcl::TBitmap picture(area.ClientWidth(), area.ClientHeight());
  vcl::TCanvas& c = picture.Canvas();
  c.Brush().SetStyle(vcl::bsSolid);
  c.Brush().SetColor(colour);
  c.FillRect({0, 0, picture.Width(), picture.Height()});
  draw(c, picture.Width(), picture.Height());
  area.Canvas().Draw(0, 0, picture);
}
}  // namespace markedit

namespace {
// "None" is negative and shows as white. ColorClick turns white back into -1, so accepting the
// colour dialog unchanged on "none" keeps it.
vcl::TColor SwatchColor(int32_t colour) { return colour < 0 ? vcl::clWhite : static_cast<vcl::TColor>(colour); }
}  // namespace

// The controls are made in order of need: ShowColors wants both panels, and the area comes last
// because its mouse handlers use the tool buttons, the spin edit and the status bar.
TVMarkEdit::TVMarkEdit(vcl::TComponent* AOwner)
    : vcl::TForm(AOwner),
      SpeedButton5(nullptr),
      SpeedButton6(nullptr),
      Bevel1(nullptr),
      TBSelect(nullptr),
      TBLine(nullptr),
      TBRect(nullptr),
      TBRect1(nullptr),
      TBEllipse(nullptr),
      TBArc(nullptr),
      TBTriangle(nullptr),
      TBClear(nullptr),
      SpeedButton1(nullptr),
      Color1(nullptr),
      Color2(nullptr),
      CSpinEdit1(nullptr),
      StatusBar1(nullptr),
      ColorDialog1(nullptr),
      area_(nullptr),
      mark_(nullptr),
      zoom_(1),
      offsetX_(0),
      offsetY_(0),
      lastX_(0),
      lastY_(0),
      drag_(0),
      firstX_(-1),
      firstY_(-1),
      penColor_(0x000000),
      // A white start would read as "hollow" anyway: say so.
      fillColor_(-1),
      showing_(false) {
  SetCaption(MapText("Редактор значка"));
  SetBorderStyle(vcl::bsSingle);
  SetBorderIcons({vcl::biSystemMenu});
  SetPosition(vcl::poScreenCenter);
  SetClientWidth(219);
  SetClientHeight(217);

  SpeedButton5 = Tool(7, 2, "Уменьшить масштаб отображения", 0);
  SpeedButton5->OnClick = [this](vcl::TObject* s) { ZoomOutClick(s); };
  SpeedButton6 = Tool(31, 2, "Увеличить масштаб отображения", 1);
  SpeedButton6->OnClick = [this](vcl::TObject* s) { ZoomInClick(s); };
  Bevel1 = vcl::NewComponent<vcl::TBevel>(this);
  Bevel1->SetParent(this);
  Bevel1->SetBounds(7, 34, 156, 156);

  struct TToolPlace {
    vcl::TSpeedButton** button;
    int left, top;
    const char* hint;
  };
  const TToolPlace tools[] = {{&TBSelect, 167, 0, "Очистить объект"}, {&TBLine, 191, 0, "Прямая линия"},
                              {&TBRect, 167, 24, "Прямоугольник"},    {&TBRect1, 191, 24, "Четырехугольник"},
                              {&TBEllipse, 167, 48, "Эллипс"},         {&TBArc, 191, 48, ""},
                              {&TBTriangle, 167, 72, "Треугольник"}};
  int glyph = 2;
  for (const TToolPlace& t : tools) {
    // The counter runs from 2 for TBSelect to 8 for TBTriangle; a row put in between shifts the
    // glyphs after it.
    vcl::TSpeedButton* b = Tool(t.left, t.top, t.hint, glyph++);
    // One shared non-zero group makes these buttons exclusive, which the chain of Down tests in
    // AddFigure counts on.
    b->SetGroupIndex(1);
    b->OnClick = [this](vcl::TObject* s) { ToolClick(s); };
    *t.button = b;
  }
  // The order above keeps the glyphs: select, line, rectangle, quadrilateral, ellipse, arc, triangle.
  TBSelect->SetDown(true);
  TBClear = Tool(167, 109, "Удалить фигуру", 9);
  TBClear->OnClick = [this](vcl::TObject* s) { TBClearClick(s); };
  SpeedButton1 = Tool(191, 109, "Очистить значек", 10);
  SpeedButton1->OnClick = [this](vcl::TObject* s) { ClearMarkClick(s); };

  CSpinEdit1 = vcl::NewComponent<vcl::TSpinEdit>(this);
  CSpinEdit1->SetParent(this);
  CSpinEdit1->SetBounds(167, 135, 48, 22);
  CSpinEdit1->SetMinValue(0);
  CSpinEdit1->SetMaxValue(100);
  CSpinEdit1->SetValue(1);
  CSpinEdit1->OnChange = [this](vcl::TObject* s) { CSpinEdit1Change(s); };

  for (vcl::TPanel** panel : {&Color1, &Color2}) {
    auto* p = vcl::NewComponent<vcl::TPanel>(this);
    p->SetParent(this);
    p->SetBounds(panel == &Color1 ? 167 : 191, 160, 24, 24);
    p->SetCaption("");
    p->SetBevelOuter(vcl::bvLowered);
    p->OnClick = [this](vcl::TObject* s) { ColorClick(s); };
    *panel = p;
  }
  Color1->SetHint(MapText("Цвет контура"));
  Color2->SetHint(MapText("Цвет заливки"));
  ShowColors();

  StatusBar1 = vcl::NewComponent<vcl::TStatusBar>(this);
  StatusBar1->SetParent(this);
  StatusBar1->SetBounds(0, 198, 219, 19);
  StatusBar1->SetAlign(vcl::alBottom);
  StatusBar1->Panels() = {vcl::TStatusPanel{"", 150, vcl::taLeftJustify}, vcl::TStatusPanel{"", 50, vcl::taLeftJustify}};
  StatusBar1->PanelsChanged();

  ColorDialog1 = vcl::NewComponent<vcl::TColorDialog>(this);

  // The bevel spans 7 to 163 across and 34 to 190 down; this 150 by 150 rectangle leaves a margin
  // of 3 on each side.
  area_ = markedit::NewArea(
      this, vcl::Rect(10, 37, 160, 187), kAreaColor, [this](vcl::TObject*) { AreaPaint(); },
      [this](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState, int X, int Y) { AreaMouseDown(b, X, Y); },
      [this](vcl::TObject*, vcl::TShiftState s, int X, int Y) { AreaMouseMove(s, X, Y); },
      [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { AreaMouseUp(); });
}

TVMarkEdit::~TVMarkEdit() = default;

vcl::TSpeedButton* TVMarkEdit::Tool(int left, int top, const char* hint, int glyph) {
  auto* b = vcl::NewComponent<vcl::TSpeedButton>(this);
  b->SetParent(this);
  b->SetBounds(left, top, 24, 24);
  b->SetHint(MapText(hint));
  b->SetShowHint(true);
  markedit::PaintToolGlyph(b->Glyph(), glyph);
  return b;
}

// A null mark is stored and nothing is shown. Zoom, pan and colours are not reset here, so they
// carry over from the mark edited before.
void TVMarkEdit::Edit(TMapMark* mark) {
  mark_ = mark;
  if (!mark) return;
  // The destructor clears the selection however ShowModal ends, by an exception too.
  struct TUnselect {
    TMapMark* m;
    ~TUnselect() { m->SelectedFigure = -1; }
  } unselect{mark};
  ShowModal();
}

TMapFigure* TVMarkEdit::Selected() const { return mark_ ? mark_->GetFigure(mark_->SelectedFigure) : nullptr; }

// Undoes the drawing's zoom and offset: at zoom 2 with offsetX_ -10, pixel 50 is 50 / 2 + 10 = 35.
void TVMarkEdit::MarkPoint(int X, int Y, int32_t& mx, int32_t& my) const {
  mx = X / zoom_ - offsetX_;
  my = Y / zoom_ - offsetY_;
}

void TVMarkEdit::AreaPaint() {
  markedit::PaintArea(*area_, kAreaColor, [this](vcl::TCanvas& c, int, int) {
    if (mark_) mark_->Draw(c.Handle(), offsetX_, offsetY_, float(zoom_ * 100));
  });
}

void TVMarkEdit::ShowColors() {
  Color1->SetColor(SwatchColor(penColor_));
  Color2->SetColor(SwatchColor(fillColor_));
}

// Settles the selection, loads the selected figure's colours and width into the tools, then serves
// the drawing tool. With no selection it picks the figure under the pointer; on a handle of the
// selected figure it looks for the point to drag; elsewhere it picks anew.
void TVMarkEdit::AreaMouseDown(vcl::TMouseButton Button, int X, int Y) {
  if (!mark_) return;
  int32_t mx = 0, my = 0;
  MarkPoint(X, Y, mx, my);
  TMapMark& mark = *mark_;
  if (mark.SelectedFigure < 0) {
    mark.SelectedFigure = mark.FigureAt(mx, my);
  } else if (mark.FigureHandleAt(mx, my) == mark.SelectedFigure) {
    TMapFigure& f = *Selected();
    drag_ = -1;
    // A point is caught within 2 units on both axes: for X1 = 10, 12 hits and 13 misses. Where
    // points coincide, as 3 and 4 of a new arc do, the lower number wins.
    for (int k = 1; k <= 4; ++k)
      if (markedit::IsHandle(f, k) && std::abs(markedit::PointX(f, k) - mx) < 3 &&
          std::abs(markedit::PointY(f, k) - my) < 3) {
        drag_ = k;
        break;
      }
  } else {
    drag_ = 0;
    mark.SelectedFigure = mark.FigureAt(mx, my);
  }
  if (const TMapFigure* f = Selected()) {
    penColor_ = f->PenColor;
    fillColor_ = f->FillColor;
    ShowColors();
    showing_ = true;
    CSpinEdit1->SetValue(f->PenWidth);
    showing_ = false;
  }
  if (Button == vcl::mbLeft && !TBSelect->Down()) {
    if (firstX_ == -1) {
      firstX_ = mx;
      firstY_ = my;
    } else {
      // AddFigure reads the first point and the pressed tool, so it has to run before TBSelect
      // goes down and ToolClick clears the point.
      AddFigure(mx, my);
      TBSelect->SetDown(true);
      ToolClick(TBSelect);
    }
  }
  lastX_ = X;
  lastY_ = Y;
  area_->Repaint();
}

void TVMarkEdit::AddFigure(int32_t mx, int32_t my) {
  const int32_t x0 = firstX_, y0 = firstY_;
  const int32_t width = CSpinEdit1->Value();
  const int32_t c = x0 + std::abs(mx - x0) / 2, d = y0 + std::abs(my - y0) / 2;
  TMapMark& mark = *mark_;
  // Mind the order: points 3 and 4 come before point 2; point 1 is the first click.
  auto add = [&](int32_t type, int32_t x3, int32_t y3, int32_t x4, int32_t y4, int32_t x2, int32_t y2) {
    mark.AddFigure(type, x0, y0, x2, y2, x3, y3, x4, y4, penColor_, fillColor_, width);
  };
  // Clicks at (10, 10) and (30, 20) make the quadrilateral (10, 10), (30, 10), (30, 20), (10, 20).
  // A triangle has its tip at the first click and mirrors the second about it: (20, 5) and (30,
  // 25) give the base corners (30, 25) and (10, 25).
  if (TBLine->Down())
    add(ftLine, 0, 0, 0, 0, mx, my);
  else if (TBRect->Down())
    add(ftRectangle, 0, 0, 0, 0, mx, my);
  else if (TBEllipse->Down())
    add(ftEllipse, 0, 0, 0, 0, mx, my);
  else if (TBRect1->Down())
    add(ftQuad, mx, my, x0, my, mx, y0);
  else if (TBTriangle->Down())
    add(ftTriangle, 2 * x0 - mx, my, 0, 0, mx, my);
  else if (TBArc->Down())
    add(ftArc, c, d, c, d, mx, my);
}

void TVMarkEdit::AreaMouseMove(vcl::TShiftState Shift, int X, int Y) {
  if (Shift.Contains(vcl::ssRight)) {
    markedit::Pan(X, Y, zoom_, offsetX_, offsetY_, lastX_, lastY_);
    area_->Repaint();
  } else if (Shift.Contains(vcl::ssLeft) && drag_ >= 1 && drag_ <= 4) {
    if (TMapFigure* f = Selected()) {
      int32_t mx = 0, my = 0;
      MarkPoint(X, Y, mx, my);
      // Goes into the mark's own figure at each move, so the release has nothing to commit.
      markedit::PointX(*f, drag_) = mx;
      markedit::PointY(*f, drag_) = my;
      area_->Repaint();
    }
  }
  int32_t mx = 0, my = 0;
  MarkPoint(X, Y, mx, my);
  StatusBar1->Panels()[0].Text = "   X= " + vcl::IntToStr(mx) + "   Y= " + vcl::IntToStr(my);
  StatusBar1->PanelsChanged();
}

void TVMarkEdit::AreaMouseUp() { drag_ = 0; }

// Drops a pending first click, so that a figure begun with one tool is not finished with another.
void TVMarkEdit::ToolClick(vcl::TObject*) {
  firstX_ = -1;
  firstY_ = -1;
}

void TVMarkEdit::SetCaptionZoom() {
  SetCaption(MapText("Редактор значка (") + vcl::IntToStr(zoom_ * 100) + "%)");
  area_->Repaint();
}

// The floor of 1 also keeps Pan and MarkPoint from dividing by zero.
void TVMarkEdit::ZoomOutClick(vcl::TObject*) {
  if (zoom_ > 1) --zoom_;
  SetCaptionZoom();
}

void TVMarkEdit::ZoomInClick(vcl::TObject*) {
  if (zoom_ < 4) ++zoom_;
  SetCaptionZoom();
}

void TVMarkEdit::TBClearClick(vcl::TObject*) {
  if (mark_ && Selected()) mark_->DeleteFigure(mark_->SelectedFigure);
  area_->Repaint();
}

void TVMarkEdit::ClearMarkClick(vcl::TObject*) {
  if (mark_) mark_->DeleteAllFigures();
  drag_ = 0;
  area_->Repaint();
}

void TVMarkEdit::ColorClick(vcl::TObject* Sender) {
  const bool outline = Sender == Color1;
  const int32_t now = outline ? penColor_ : fillColor_;
  ColorDialog1->SetColor(SwatchColor(now));
  if (!ColorDialog1->Execute()) return;
  // The mask leaves the 24 colour bits, so a chosen colour cannot come out negative and be read as
  // "none".
  const vcl::TColor chosen = ColorDialog1->Color() & 0xFFFFFF;
  // White is the way to say "none": no outline, a hollow figure.
  const int32_t colour = chosen == 0xFFFFFF ? -1 : static_cast<int32_t>(chosen);
  (outline ? penColor_ : fillColor_) = colour;
  ShowColors();
  if (TMapFigure* f = Selected()) {
    // Both are written though one was chosen: a press on a figure has loaded its colours, so the
    // other goes back unchanged.
    f->PenColor = penColor_;
    f->FillColor = fillColor_;
  }
  area_->Repaint();
}

void TVMarkEdit::CSpinEdit1Change(vcl::TObject*) {
  if (CSpinEdit1->Text().empty()) CSpinEdit1->SetText("1");
  if (showing_) return;
  if (TMapFigure* f = Selected()) f->PenWidth = CSpinEdit1->Value();
  // The area is made last in the constructor, so an earlier change finds none.
  if (area_) area_->Repaint();
}
