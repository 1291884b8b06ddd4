#pragma once
// The map editor: a map view that edits the document it shows. One command
// entry (SetMode) switches the modes; the mouse handlers act on them in a
// fixed order. It keeps a second document for the host's templates.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "mapmodel/MapGeometry.h"

#include "mapui/EditorDialogs.h"
#include "mapui/ZarnMelvan.h"

class TGoogleLink;
class TMapObjEdit;
class TNodeEdit;

using TEditorEvent = std::function<void(vcl::TObject* Sender, int Event)>;

// Editor cursors: numbers in the screen's cursor table.
enum : int { ecAddMark = 1, ecAddBgImage, ecAddObject, ecMoveNode, ecResize, ecEdit, ecAddMark1, ecDivObject };

class TZarnMelvanED : public TZarnMelvan {
 public:
  explicit TZarnMelvanED(vcl::TComponent* AOwner);
  ~TZarnMelvanED() override;

  int32_t AnchorX = 0, AnchorY = 0;
  uint8_t AddCellObject = 0;
  uint8_t AddBitmapObject = 0;
  uint8_t PlaceBackground = 0;
  uint8_t AddSymbolObject = 0;
  uint8_t AddStateLine = 0;
  uint8_t AddLineCopy = 0;
  uint8_t AddPictureObject = 0;
  uint8_t DrawLine = 0;
  uint8_t SelectObjects = 1;
  uint8_t SelectLines = 1;
  uint8_t PaintCells = 0;
  uint8_t ToolPolyline = 0;
  uint8_t ToolOrthogonal = 0;
  uint8_t ToolPerpendicular = 0;
  uint8_t ToolRectangle = 0;
  uint8_t ToolParallelogram = 0;
  uint8_t ToolSideRectangle = 0;
  uint8_t ToolDivide = 0;
  uint8_t ToolFill = 0;
  uint8_t ToolFillClipped = 0;
  uint8_t MoveLinkedLines = 1;
  uint8_t SnapToGrid = 0;
  uint8_t AttractTops = 0;
  uint8_t AutoCaptionAngle = 0;
  uint8_t CellValue = 1;
  uint8_t OnlineBackground = 0;
  vcl::TColor NewObjectColor = 0xFFFFFF;
  vcl::TColor NewCaptionColor = 0xFFFFFF;
  TEditorEvent OnEditorEvent;
  TGoogleLink* TileLink = nullptr;
  TMapObjEdit* PropertyEditor = nullptr;
  AnsiString GoogleCashe;
  // The templates live here; the working pointers below hold a reference so
  // that nothing they name goes while they name it.
  TMapPtr<TMapDocument> SrcDocument;
  TMapPtr<TMapObject> SrcObject;
  TMapPtr<TMapComm> SrcComm;
  void* CacheHandle = nullptr;
  int32_t TypeIndex = -1;
  int32_t FirstPointX = -1, FirstPointY = -1;
  int32_t DragMode = 13;
  int32_t HoverKind = 0;
  int32_t DragNodeIndex = -1;
  uint8_t InsertOnDrag = 1;
  TMapPtr<TMapComm> DragNodeLine;
  TMapPtr<TMapComm> DragLine;
  TMapPtr<TMapComms> NewLineLevel;
  int32_t NewLineIndex = -1;
  TMapPtr<TMapObject> DragObject;
  TMapPtr<TMapObject> PictureObject;
  TMapPtr<TMapObject> NewPolyline;
  int32_t DragTopIndex = -1;
  std::unique_ptr<TNodeEdit> NodeEditor;
  AnsiString TileProxyHost;
  AnsiString TileProxyUser;
  AnsiString TileProxyPassword;
  int32_t TileProxyPort = 80;
  uint8_t UseTileCache = 1;
  float LatitudeFactor = 1.0f;
  float LongitudeFactor = 1.0f;

  void SetMode(int n);
  void SetActivePage(int i);
  void SetSrcObject(int page, int layer, int index);
  void SetSrcComm(int page, int level, int index);
  // Loads the template document; the templates chosen in the old one go.
  int32_t LoadSrcDocument(const AnsiString& fileName);
  void SetTBSelect();
  void SetTBSelect1();
  void SetTBVectorObject();
  void SetTBDiv();
  void SetTBCommLine();
  void LoadBGImage();
  void SetGoogleImage();
  void LoadBGImageFromGoogle();
  void MouseWheel(int delta);
  void LayerInspectorEvent(vcl::TObject* Sender, int tab);
  mapui::TMapLayersEdit* Get_LayersEdit();

  // Mark collection hooks: they act only on the shown document's mark library.
  void BeforeInsertMark(void* marks, int index, bool* allow);
  void BeforeDeleteMark(void* marks, int index, bool* allow);
  void BeforeMoveMark(void* marks, int from, int to, bool* allow);
  mapui::TMarkHooks MarkHooks();

  void FormMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void FormMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void FormMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void _AttractNode(TMapObjects* layer, int32_t* x, int32_t* y);

  // The editor's geometry, one place each.
  static int32_t Snap(int32_t v);
  static int32_t Floor4(int32_t v);
  // The projection of p onto the line through B perpendicular to AB; false when A = B.
  static bool Perpendicular(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t px, int32_t py, int32_t& qx,
                            int32_t& qy);
  // The caption angle (tenths of a degree) of a first segment to p; false when p is the first top.
  static bool CaptionAngleTo(int32_t x0, int32_t y0, int32_t px, int32_t py, int32_t& angle);
  // Splits tops by the line through (x1, y1) and (x2, y2); closed: the segment
  // from the last top back to the first counts too. False, with a and b
  // untouched, when the line does not cut them into two pieces.
  static bool DivideTops(const std::vector<mapgeo::TPoint>& tops, bool closed, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2, std::vector<mapgeo::TPoint>& a, std::vector<mapgeo::TPoint>& b);

 private:
  void Event(int code);
  TMapPage* Page() const { return CurrentPage(); }
  TMapObjects* CurrentLayer() const;
  TMapComms* CurrentLevel() const;
  int ActiveTab();
  // Lets go of every working pointer that no longer points into the page shown.
  void CheckWorkingState();
  void ResetWorkingState();
  void Repaint();
  void DeleteEmptyObjects(TMapObjects* layer);
  bool ModulePresent() const;
  AnsiString ProxyText() const;
  void Hover(int32_t X, int32_t Y);
  // Copies of templates.
  int32_t ImportTypeObject(int32_t srcIndex);
  int32_t ImportMark(int32_t srcIndex);
  void PlaceObjectCopy(TMapObjects* layer, int32_t X, int32_t Y);
  void PlaceLineCopy(TMapComms* level, int32_t X, int32_t Y);
  void VectorPress(int32_t X, int32_t Y);
  void DividePress(int32_t X, int32_t Y);
  void ObjectSelectPress(TMapObjects* layer, TMapObject* hit, vcl::TShiftState Shift, int32_t X, int32_t Y);
  void LineSelectPress(vcl::TMouseButton Button, vcl::TShiftState Shift, int32_t X, int32_t Y);
  void ForEveryLine(const std::function<void(TMapComm&)>& f);

  TMapPage* shownPage_ = nullptr;
  TMapDocument* shownDoc_ = nullptr;
};

namespace ZarnMelvanED {
// Puts TZarnMelvanED on the palette page "ZarnMelvan".
void Register();
}  // namespace ZarnMelvanED
