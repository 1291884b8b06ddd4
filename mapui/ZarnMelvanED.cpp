#include "mapui/ZarnMelvanED.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapui/GoogleLink.h"
#include "mapui/MapObjEdit.h"
#include "mapui/MapObjectEdit.h"
#include "mapui/NodeEdit.h"
#include "mapui/Tzarndialogs.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComponentRegistry.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/win/Paths.h"

namespace {
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Halves away from zero, saturating.
int32_t Round(double v) {
  if (!(v == v)) return 0;
  v = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
  return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

AnsiString Ru(const char* utf8) { return text::Utf8ToAnsi(utf8); }

// A clone through a fresh memory stream, as the blocks carry the element.
template <class T>
void Clone(const T& from, T& to) {
  vcl::TMemoryStream s;
  from.SaveToStream(s, 0);
  to.LoadFromStream(s, 0);
}

}  // namespace

TZarnMelvanED::TZarnMelvanED(vcl::TComponent* AOwner) : TZarnMelvan(AOwner) {
  PanMode = 11;
  SrcDocument = MakeMap<TMapDocument>();
  static const struct {
    int number;
    const char* name;
  } kCursors[] = {{ecAddObject, "ADDOBJECT"}, {ecAddBgImage, "ADDBGIMAGE"}, {ecAddMark, "ADDMARK"},
                  {ecMoveNode, "MOVENODE"},   {ecResize, "RESIZE"},         {ecEdit, "EDIT"},
                  {ecAddMark1, "ADDMARK1"},   {ecDivObject, "DIVOBJECT"}};
  for (const auto& c : kCursors) vcl::Screen()->SetCursors(c.number, vcl::LoadCursor(nullptr, c.name));
  OnMapMouseMove = [this](vcl::TObject* s, vcl::TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
  OnMapMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    FormMouseDown(s, b, sh, x, y);
  };
  OnMapMouseUp = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    FormMouseUp(s, b, sh, x, y);
  };
  OnLayersChange = [this](vcl::TObject* s, int tab) { LayerInspectorEvent(s, tab); };
  TileLink = vcl::NewComponent<TGoogleLink>(this);
  NodeEditor = std::make_unique<TNodeEdit>(nullptr);
  shownDoc_ = Document();
  shownPage_ = CurrentPage();
}

TZarnMelvanED::~TZarnMelvanED() {
  if (CacheHandle && TileLink) TileLink->DisconnectCashe(CacheHandle);
  CacheHandle = nullptr;
  ResetWorkingState();
  SrcObject = nullptr;
  SrcComm = nullptr;
  SrcDocument = nullptr;
  NodeEditor.reset();
}

void TZarnMelvanED::Event(int code) {
  if (OnEditorEvent) OnEditorEvent(this, code);
}

TMapObjects* TZarnMelvanED::CurrentLayer() const {
  TMapPage* page = Page();
  return page ? page->GetCurrentLayer() : nullptr;
}

TMapComms* TZarnMelvanED::CurrentLevel() const {
  TMapPage* page = Page();
  return page ? page->GetLevels().GetCurrentLevel() : nullptr;
}

mapui::TMapLayersEdit* TZarnMelvanED::Get_LayersEdit() {
  return AttachedLayersEdit() ? AttachedLayersEdit() : &OwnLayersEdit();
}

int TZarnMelvanED::ActiveTab() { return Get_LayersEdit()->GetActiveTab(); }

void TZarnMelvanED::Repaint() { Paint(); }

void TZarnMelvanED::ResetWorkingState() {
  NewPolyline = nullptr;
  DragObject = nullptr;
  PictureObject = nullptr;
  DragLine = nullptr;
  DragNodeLine = nullptr;
  NewLineLevel = nullptr;
  NewLineIndex = -1;
  DragTopIndex = -1;
  DragNodeIndex = -1;
  FirstPointX = FirstPointY = -1;
  HoverKind = 0;
  InsertOnDrag = 1;
}

void TZarnMelvanED::CheckWorkingState() {
  TMapPage* page = Page();
  // Another document or page: nothing drawn or dragged carries over.
  if (Document() != shownDoc_ || page != shownPage_) {
    ResetWorkingState();
    shownDoc_ = Document();
    shownPage_ = page;
  }
  // The layers window deletes layers and levels: what went with them is let go.
  for (TMapPtr<TMapObject>* o : {&NewPolyline, &DragObject, &PictureObject})
    if (*o && (*o)->Page() != page) *o = nullptr;
  for (TMapPtr<TMapComm>* l : {&DragLine, &DragNodeLine})
    if (*l && (*l)->Page() != page) *l = nullptr;
  if (NewLineLevel && (NewLineLevel->Page() != page || !NewLineLevel->GetComm(NewLineIndex))) {
    NewLineLevel = nullptr;
    NewLineIndex = -1;
  }
  if (SrcObject && SrcObject->Page() == nullptr) SrcObject = nullptr;
  if (SrcComm && SrcComm->Page() == nullptr) SrcComm = nullptr;
  if (SrcObject && SrcObject->Page()->GetDocument() != SrcDocument.Get()) SrcObject = nullptr;
  if (SrcComm && SrcComm->Page()->GetDocument() != SrcDocument.Get()) SrcComm = nullptr;
}

void TZarnMelvanED::DeleteEmptyObjects(TMapObjects* layer) {
  if (!layer) return;
  for (int i = layer->GetCount() - 1; i >= 0; --i)
    if (!layer->GetObject(i)->HasContent()) layer->Delete(i);
}

bool TZarnMelvanED::ModulePresent() const { return TileLink && TileLink->DllVersion() != kVortaInaccessible; }

AnsiString TZarnMelvanED::ProxyText() const {
  return TileProxyHost + ":" + std::to_string(TileProxyPort) + ":" + TileProxyUser + ":" + TileProxyPassword;
}

// ---- commands

void TZarnMelvanED::SetMode(int n) {
  CheckWorkingState();
  // One vector tool at a time: a tool switched on switches the others off.
  auto onlyTool = [this](uint8_t& tool) {
    for (uint8_t* t : {&ToolPolyline, &ToolOrthogonal, &ToolPerpendicular, &ToolRectangle, &ToolParallelogram,
                       &ToolSideRectangle, &ToolDivide, &ToolFill, &ToolFillClipped, &PaintCells})
      *t = 0;
    tool = 1;
  };
  switch (n) {
    case 1:
      SetTBSelect();
      AddCellObject = 1;
      SetCursor(ecAddObject);
      break;
    case 2:
      SetTBSelect();
      AddBitmapObject = 1;
      SetCursor(ecAddObject);
      break;
    case 3:
      LoadBGImage();
      break;
    case 4:
      SetTBSelect();
      AddSymbolObject = 1;
      SetCursor(ecAddMark);
      break;
    case 5:
      AddStateLine = 1;
      break;
    case 6:
      AddLineCopy = 1;
      break;
    case 7:
      SetTBSelect();
      AddPictureObject = 1;
      SetCursor(ecAddMark1);
      break;
    case 8:
      SetGoogleImage();
      break;
    case 9:
      SetTBSelect();
      SetCursor(vcl::crDefault);
      break;
    case 10:
      SetTBSelect1();
      SetCursor(vcl::crDefault);
      break;
    case 11:
      PanMode = 1;
      break;
    case 12:
      PanMode = 0;
      break;
    case 13:
    case 14:
      DragMode = n;
      break;
    case 15:
      onlyTool(PaintCells);
      SelectObjects = 0;
      break;
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: {
      SetTBSelect();
      uint8_t* tools[] = {&ToolPolyline,  &ToolOrthogonal,    &ToolPerpendicular,
                          &ToolRectangle, &ToolParallelogram, &ToolSideRectangle};
      *tools[n - 16] = 1;
      SetTBVectorObject();
      break;
    }
    case 22:
      onlyTool(ToolDivide);
      SetTBDiv();
      break;
    case 23:
      onlyTool(ToolFill);
      SelectObjects = 0;
      break;
    case 24:
      onlyTool(ToolFillClipped);
      SelectObjects = 0;
      break;
    case 25:
      DrawLine = 1;
      SetTBCommLine();
      break;
    case 28:
      Event(28);
      break;
    default:
      break;
  }
}

void TZarnMelvanED::SetActivePage(int i) {
  TMapPages& pages = Document()->GetPages();
  if (i < 0 || i >= pages.GetCount()) return;
  pages.SetCurrentPage(i);
  CheckWorkingState();
}

void TZarnMelvanED::SetSrcObject(int page, int layer, int index) {
  TMapPage* p = SrcDocument->GetPages().GetPage(page);
  TMapObjects* l = p ? p->GetLayer(layer) : nullptr;
  SrcObject = l ? l->GetObject(index) : nullptr;
  if (!SrcObject) SetTBSelect();
}

void TZarnMelvanED::SetSrcComm(int page, int level, int index) {
  TMapPage* p = SrcDocument->GetPages().GetPage(page);
  TMapComms* l = p ? p->GetLevels().GetLevel(level) : nullptr;
  SrcComm = l ? l->GetComm(index) : nullptr;
  if (!SrcComm) SetTBSelect1();
}

int32_t TZarnMelvanED::LoadSrcDocument(const AnsiString& fileName) {
  SrcObject = nullptr;
  SrcComm = nullptr;
  auto doc = MakeMap<TMapDocument>();
  const int32_t status = doc->LoadFromFile(fileName);
  SrcDocument = doc;
  return status;
}

void TZarnMelvanED::SetTBSelect() {
  CheckWorkingState();
  SelectObjects = 1;
  for (uint8_t* f : {&PaintCells, &ToolPolyline, &ToolOrthogonal, &ToolPerpendicular, &ToolRectangle,
                     &ToolParallelogram, &ToolSideRectangle, &ToolDivide, &ToolFill, &ToolFillClipped,
                     &AddCellObject, &AddBitmapObject, &PlaceBackground, &AddSymbolObject, &AddPictureObject})
    *f = 0;
  FirstPointX = FirstPointY = -1;
  if (NewPolyline) {
    if (!(SrcObject && SrcObject->Type() == otPolyline)) NewPolyline->LineAttrs()[0] = 0;
    if (NewPolyline->Type() == otPolyline && NewPolyline->GetTopsCount() > 0)
      NewPolyline->DeleteTop(NewPolyline->GetTopsCount() - 1);
    NewPolyline = nullptr;
    DeleteEmptyObjects(CurrentLayer());
    Repaint();
  }
  Event(9);
}

void TZarnMelvanED::SetTBSelect1() {
  CheckWorkingState();
  SelectLines = 1;
  AddStateLine = AddLineCopy = DrawLine = 0;
  FirstPointX = FirstPointY = -1;
  if (!NewLineLevel) return;
  TMapComm* line = NewLineLevel->GetComm(NewLineIndex);
  if (line && line->GetNodesCount() < 2) NewLineLevel->Delete(NewLineIndex);
  NewLineLevel = nullptr;
  NewLineIndex = -1;
  Repaint();
  Event(9);
}

void TZarnMelvanED::SetTBVectorObject() {
  CheckWorkingState();
  SelectObjects = 0;
  FirstPointX = FirstPointY = -1;
  if (NewPolyline) {
    NewPolyline = nullptr;
    DeleteEmptyObjects(CurrentLayer());
    Repaint();
  }
  SetCursor(ecEdit);
}

void TZarnMelvanED::SetTBDiv() {
  SetTBVectorObject();
  bool selectedPolyline = false;
  if (TMapObjects* layer = CurrentLayer())
    for (int i = 0; i < layer->GetCount() && !selectedPolyline; ++i)
      selectedPolyline = layer->GetObject(i)->Type() == otPolyline && layer->GetObject(i)->Selected;
  if (selectedPolyline)
    ToolDivide = 1;
  else
    SetTBSelect();
  SetCursor(ecDivObject);
}

int32_t TZarnMelvanED::ImportMark(int32_t srcIndex) {
  TMapMarks& src = SrcDocument->GetMarks();
  TMapMarks& dst = Document()->GetMarks();
  const TMapMark* mark = src.GetMark(srcIndex);
  // A template without a mark keeps none.
  if (!mark) return -1;
  int found = dst.IndexOfGUID(mark->Values().GetValue(kGuidParam));
  if (found >= 0) return found;
  found = dst.Add();
  Clone(*mark, *dst.GetMark(found));
  return found;
}

int32_t TZarnMelvanED::ImportTypeObject(int32_t srcIndex) {
  TMapObjects& src = SrcDocument->GetObjectTypes();
  TMapObjects& dst = Document()->GetObjectTypes();
  const TMapObject* type = src.GetObject(srcIndex);
  if (!type) return -1;
  int found = dst.IndexOfGUID(type->Values().GetValue(kGuidParam));
  if (found >= 0) return found;
  found = dst.Add(type->Type());
  Clone(*type, *dst.GetObject(found));
  return found;
}

void TZarnMelvanED::SetTBCommLine() {
  CheckWorkingState();
  SelectLines = 0;
  TMapComms* level = CurrentLevel();
  if (!level) {
    SetTBSelect1();
    return;
  }
  NewLineLevel = level;
  NewLineIndex = level->Add(0);
  TMapComm* line = level->GetComm(NewLineIndex);
  if (SrcComm && SrcComm->MarkIndex == -1) {
    Clone(*SrcComm, *line);
    line->DeleteAllNodes();
    if (line->FillMarkIndex != -1) line->SetFillMarkIndex(ImportMark(line->FillMarkIndex));
  } else {
    line->Color = NewObjectColor;
  }
}

void TZarnMelvanED::LoadBGImage() {
  TMapPage* page = Page();
  if (!page) return;
  auto dialog = std::make_unique<vcl::TOpenPictureDialog>(this);
  dialog->SetFilter("Bitmaps (*.bmp)|*.bmp");
  if (!dialog->Execute()) return;
  TBMP& bg = page->BackgroundImage();
  try {
    bg.LoadFromFile(dialog->FileName());
  } catch (const vcl::Exception&) {
    // An unreadable picture leaves the background as it was.
    vcl::Application()->HandleException(this);
    return;
  }
  bg.Visible = 0;
  bg.Scale = 100;
  SetCursor(ecAddBgImage);
  PlaceBackground = 1;
  OnlineBackground = 0;
  if (ModulePresent()) TileLink->DisconnectCashe(CacheHandle);
  CacheHandle = nullptr;
  Event(28);
  Event(29);
}

void TZarnMelvanED::SetGoogleImage() {
  TMapPage* page = Page();
  if (!OnlineBackground && !GoogleCashe.empty()) {
    if (!ModulePresent()) {
      vcl::Application()->MessageBox(
          Ru("Не найден модуль связи с Google. Загрузите библиотеку Vorta.dll с сайта разработчика."),
          Ru("Компонент недоступен"), MB_OKCANCEL);
    } else {
      OnlineBackground = 1;
      if (page) page->BackgroundImage().Visible = 1;
      const AnsiString folder = win::ExtractFilePath(GoogleCashe);
      if (!folder.empty() && !win::DirectoryExists(folder)) win::ForceDirectories(folder);
      const AnsiString ext = win::ExtractFileExt(GoogleCashe);
      if (CacheHandle) TileLink->DisconnectCashe(CacheHandle);
      CacheHandle = ext == ".gvc" ? TileLink->ConnectToCashe(const_cast<char*>(GoogleCashe.c_str())) : nullptr;
      LoadBGImageFromGoogle();
    }
  } else {
    OnlineBackground = 0;
    if (page) page->BackgroundImage().Visible = 0;
    Repaint();
    if (ModulePresent()) TileLink->DisconnectCashe(CacheHandle);
    CacheHandle = nullptr;
  }
  Event(28);
  Event(29);
}

void TZarnMelvanED::LoadBGImageFromGoogle() {
  TMapPage* page = Page();
  if (!page || !page->BackgroundImage().Visible || !ModulePresent()) return;
  int32_t ox = 0, oy = 0;
  page->GetViewCoord(ox, oy);
  double lon = 0, lat = 0;
  page->LinearToGeo(ox, oy, LongitudeFactor, LatitudeFactor, lon, lat);
  const int32_t scale = page->GetScale() > 0 ? page->GetScale() : 100;
  const int32_t target = Clamp32(int64_t(page->Discret()) * 100 / scale);
  int z = 20;
  while (z > 1 && TileLink->GetDiscret(float(-lat), float(lon), z) < target) --z;
  TBMP& bg = page->BackgroundImage();
  bool failed = false;
  try {
    bg.SetWidth(Width());
    bg.SetHeight(Height());
    AnsiString cache = GoogleCashe, proxy = ProxyText();
    failed = TileLink->CreateRectangleBitmapDiscret(float(-lat), float(lon), Width(), Height(), target, z,
                                                    CacheHandle, const_cast<char*>(cache.c_str()), 9,
                                                    &bg.Bitmap(), 0, UseTileCache, const_cast<char*>(proxy.c_str())) < 0;
  } catch (...) {
    failed = true;
  }
  if (failed)
    vcl::Application()->MessageBox(Ru("Не удалось загрузить фон. Вероятнее всего не достаточно памяти для "
                                      "создания изображения при этом масштабе."),
                                   Ru("Ошибка"), MB_OKCANCEL);
  bg.X = ox;
  bg.Y = oy;
  bg.Scale = scale;
  bg.Visible = 1;
  Repaint();
}

void TZarnMelvanED::MouseWheel(int delta) {
  CheckWorkingState();
  if (DragMode != 14) return;
  TMapObjects* layer = CurrentLayer();
  if (!layer) return;
  for (int i = 0; i < layer->GetCount(); ++i) {
    TMapObject* o = layer->GetObject(i);
    if (!o->Selected) continue;
    o->CaptionAngle = Clamp32(int64_t(o->CaptionAngle) + delta / 10);
    Repaint();
    return;
  }
}

void TZarnMelvanED::LayerInspectorEvent(vcl::TObject*, int tab) {
  // The window may have deleted what the editor was working on.
  CheckWorkingState();
  if (tab == 0) Event(30);
  if (tab == 1) Event(31);
}

// ---- mark library hooks

void TZarnMelvanED::ForEveryLine(const std::function<void(TMapComm&)>& f) {
  TMapDocument* doc = Document();
  auto levels = [&](TMapCommLevels& ls) {
    for (int l = 0; l < ls.GetCount(); ++l) {
      TMapComms* level = ls.GetLevel(l);
      for (int c = 0; c < level->GetCount(); ++c) f(*level->GetComm(c));
    }
  };
  TMapPages& pages = doc->GetPages();
  for (int p = 0; p < pages.GetCount(); ++p) levels(pages.GetPage(p)->GetLevels());
  levels(doc->GetLineTypes());
}

void TZarnMelvanED::BeforeInsertMark(void* marks, int index, bool* allow) {
  if (allow) *allow = true;
  // The lines refer to the document's library only; a picture list of an object is none of theirs.
  if (marks != &Document()->GetMarks()) return;
  ForEveryLine([&](TMapComm& c) { c.ShiftMarkIndices(index, +1); });
}

void TZarnMelvanED::BeforeMoveMark(void* marks, int from, int to, bool* allow) {
  if (allow) *allow = true;
  if (marks != &Document()->GetMarks()) return;
  ForEveryLine([&](TMapComm& c) { c.SwapMarkIndices(from, to); });
}

void TZarnMelvanED::BeforeDeleteMark(void* marks, int index, bool* allow) {
  if (allow) *allow = true;
  if (marks != &Document()->GetMarks()) return;
  int count = 0;
  ForEveryLine([&](TMapComm& c) {
    bool uses = c.MarkIndex == index || c.FillMarkIndex == index;
    for (int s = 0; s < c.States().GetCount() && !uses; ++s) uses = c.States().GetMarkIndex(s) == index;
    if (uses) ++count;
  });
  if (count != 0) {
    if (allow) *allow = false;
    try {
      auto dialogs = std::make_unique<TZarnDialogs>(this);
      dialogs->MsgBox("Dovrak",
                      Ru("Удаляемый значок используется для отображения объектов (") + std::to_string(count) +
                          ")." + "\r" + Ru("Удаление невозможно!"),
                      "ICONWARNING");
    } catch (...) {
    }
    return;
  }
  ForEveryLine([&](TMapComm& c) { c.ShiftMarkIndices(index, -1); });
}

mapui::TMarkHooks TZarnMelvanED::MarkHooks() {
  mapui::TMarkHooks h;
  h.BeforeInsert = [this](void* m, int i, bool* a) { BeforeInsertMark(m, i, a); };
  h.BeforeDelete = [this](void* m, int i, bool* a) { BeforeDeleteMark(m, i, a); };
  h.BeforeMove = [this](void* m, int f, int t, bool* a) { BeforeMoveMark(m, f, t, a); };
  return h;
}

// ---- geometry

int32_t TZarnMelvanED::Snap(int32_t v) {
  int64_t w = v < 0 ? int64_t(v) + 3 : v;
  return Clamp32(w & ~int64_t(3));
}

int32_t TZarnMelvanED::Floor4(int32_t v) { return Clamp32(int64_t(v) & ~int64_t(3)); }

bool TZarnMelvanED::Perpendicular(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t px, int32_t py,
                                  int32_t& qx, int32_t& qy) {
  const double dx = double(bx) - ax, dy = double(by) - ay;
  const double L = std::sqrt(dx * dx + dy * dy);
  if (L == 0) return false;
  const double ux = -dy / L, uy = dx / L;
  const double d = (double(px) - bx) * ux + (double(py) - by) * uy;
  qx = Round(bx + d * ux);
  qy = Round(by + d * uy);
  return true;
}

bool TZarnMelvanED::CaptionAngleTo(int32_t x0, int32_t y0, int32_t px, int32_t py, int32_t& angle) {
  const double dx = double(px) - x0, dy = double(py) - y0;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d == 0) return false;
  angle = int32_t(std::trunc(-std::asin(std::clamp(dy / d, -1.0, 1.0)) * 180.0 / M_PI)) * 10;
  return true;
}

bool TZarnMelvanED::DivideTops(const std::vector<mapgeo::TPoint>& tops, bool closed, int32_t x1, int32_t y1,
                               int32_t x2, int32_t y2, std::vector<mapgeo::TPoint>& a,
                               std::vector<mapgeo::TPoint>& b) {
  if (tops.size() < 2 || (x1 == x2 && y1 == y2)) return false;
  const bool vertical = x1 == x2;
  const double k = vertical ? 0 : (double(y1) - y2) / (double(x1) - x2);
  const double c = vertical ? 0 : y1 - x1 * k;
  // Which side of the line a point lies on: below 0 one piece, above the other, 0 on it.
  auto side = [&](const mapgeo::TPoint& p) { return vertical ? double(p.X) - x1 : (p.Y - k * p.X) - c; };
  auto crossing = [&](const mapgeo::TPoint& p, const mapgeo::TPoint& q) {
    mapgeo::TPoint r;
    if (vertical) {
      // The segment meets x = x1 at its share of the way.
      const double t = (double(x1) - p.X) / (double(q.X) - p.X);
      r.X = x1;
      r.Y = Round(p.Y + t * (double(q.Y) - p.Y));
    } else if (p.X == q.X) {
      r.X = q.X;
      r.Y = Round(k * q.X + c);
    } else {
      const double k2 = (double(p.Y) - q.Y) / (double(p.X) - q.X);
      const double b2 = q.Y - q.X * k2;
      r.X = Round((c - b2) / (k2 - k));
      r.Y = Round(r.X * k2 + b2);
    }
    return r;
  };
  std::vector<mapgeo::TPoint> A, B;
  int crossings = 0;
  auto put = [&](const mapgeo::TPoint& p, double s) {
    if (s == 0) {
      // A top on the line is the crossing itself: once in each piece.
      A.push_back(p);
      B.push_back(p);
      ++crossings;
    } else {
      (s < 0 ? A : B).push_back(p);
    }
  };
  double prev = side(tops[0]);
  put(tops[0], prev);
  const size_t n = tops.size();
  for (size_t i = 1; i <= n; ++i) {
    if (i == n && !closed) break;
    const mapgeo::TPoint& p = tops[i - 1];
    const mapgeo::TPoint& q = tops[i % n];
    const double s = side(q);
    if ((prev < 0 && s > 0) || (prev > 0 && s < 0)) {
      const mapgeo::TPoint r = crossing(p, q);
      A.push_back(r);
      B.push_back(r);
      ++crossings;
    }
    if (i < n) put(q, s);
    prev = s;
  }
  // A line that only touches, or leaves a piece of one point, divides nothing.
  if (crossings == 0 || A.size() < 2 || B.size() < 2) return false;
  a = std::move(A);
  b = std::move(B);
  return true;
}

void TZarnMelvanED::_AttractNode(TMapObjects* layer, int32_t* x, int32_t* y) {
  if (!layer || !x || !y) return;
  const int32_t px = *x, py = *y;
  bool found = false;
  int32_t cx = px, cy = py;
  for (int i = 0; i < layer->GetCount(); ++i) {
    const TMapObject* o = layer->GetObject(i);
    if (o->Type() != otPolyline) continue;
    const int tops = o->GetTopsCount();
    // The top that follows the mouse is the point itself: it attracts nothing.
    const int last = o == NewPolyline.Get() ? tops - 1 : tops;
    for (int t = 0; t < last; ++t) {
      const mapgeo::TPoint& p = o->Tops()[size_t(t)];
      if (int64_t(p.X) - 2 < px && px < int64_t(p.X) + 2 && int64_t(p.Y) - 2 < py && py < int64_t(p.Y) + 2) {
        cx = p.X;
        cy = p.Y;
        found = true;
      }
    }
  }
  if (found) {
    *x = cx;
    *y = cy;
  }
}

namespace ZarnMelvanED {
void Register() {
  vcl::RegisterComponents(
      "ZarnMelvan", {{"TZarnMelvanED", [](vcl::TComponent* owner) -> vcl::TComponent* {
                        return vcl::NewComponent<TZarnMelvanED>(owner);
                      }}});
}
}  // namespace ZarnMelvanED
