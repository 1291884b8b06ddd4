#pragma once
// The map view: owns one map document, shows its current page, pans with the
// right button, reports clicks on objects and lines, and keeps the document
// connected to a layers window, the navigators, the search window and the
// state selector.
#include <functional>
#include <memory>

#include "mapmodel/MapDocument.h"
#include "mapmodel/MapPages.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Controls.h"

class TMapNavigate;
class TMapFind;
class TMapStateSelector;
class IMapLayerInspector;
namespace mapui {
class TMapLayersEdit;
}

using TMapMoveEvent = std::function<void(vcl::TObject* Sender, TMapPage* Page)>;
using TMapPaintEvent = std::function<void(vcl::TObject* Sender, void* hdc, TMapPage* Page, vcl::TRect ViewRect)>;
using TMapObjectClickEvent =
    std::function<void(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, TMapObject* MapObject)>;
using TCommObjectClickEvent =
    std::function<void(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, TMapComm* CommObject)>;
using TLayersChangeEvent = std::function<void(vcl::TObject* Sender, int tab)>;

// The map downloader: fetches an "http:" map document into a file beside its
// target and puts it in the target's place only when it came whole and is a
// map document.
class THTTPEX {
 public:
  THTTPEX(const AnsiString& proxy, int proxyPort, const AnsiString& proxyUser, const AnsiString& proxyPassword);
  void SetFileName(const AnsiString& fileName) { fileName_ = fileName; }
  const AnsiString& FileName() const { return fileName_; }
  // Runs the transfer on a worker thread while the GUI thread's loop goes
  // on; progress (0..100) is reported on the GUI thread. False, with the old
  // target untouched, when the transfer failed or brought no map document.
  bool Download(const AnsiString& address, const std::function<void(int)>& progress);
  // Why the last download failed (never holds the proxy password).
  const AnsiString& Error() const { return error_; }

 private:
  AnsiString fileName_;
  AnsiString proxy_;
  AnsiString proxyUser_;
  AnsiString proxyPassword_;
  int proxyPort_ = 0;
  AnsiString error_;
};

class TZarnMelvan : public vcl::TCustomControl {
 public:
  explicit TZarnMelvan(vcl::TComponent* AOwner);
  ~TZarnMelvan() override;

  vcl::TAlign get_Align() const { return Align(); }
  void set_Align(vcl::TAlign a) { SetAlign(a); }
  const AnsiString& FileName() const { return fileName_; }
  void set_FileName(const AnsiString& value);

  AnsiString Proxy;
  AnsiString ProxyUser;
  AnsiString ProxyPassword;
  int32_t ProxyPort = 0;
  uint8_t HTTPCaching = 1;
  uint8_t CommStateSelector = 0;
  // Non-zero: a right-button drag pans; zero: it moves the page's background picture.
  uint8_t PanMode = 1;

  TMapMoveEvent OnMapMove;
  vcl::TMouseMoveEvent OnMapMouseMove;
  vcl::TMouseEvent OnMapMouseDown;
  vcl::TMouseEvent OnMapMouseUp;
  TMapObjectClickEvent OnMapObjectClick;
  TCommObjectClickEvent OnCommObjectClick;
  TLayersChangeEvent OnLayersChange;
  void set_OnMapPaint(TMapPaintEvent e) { OnMapPaint = std::move(e); }
  TMapPaintEvent OnMapPaint;

  void set_XNavigator(TMapNavigate* n);
  void set_YNavigator(TMapNavigate* n);
  TMapNavigate* XNavigator() const { return xNavigator_; }
  TMapNavigate* YNavigator() const { return yNavigator_; }
  bool get_LayersEdit() const;
  void set_LayersEdit(bool visible);
  bool get_FindDialog() const;

  void Navigate();
  void SetLayerInspector(IMapLayerInspector* inspector);
  void setdoclayersedit();
  void SetDocumentLayersEdit(TMapDocument* doc, mapui::TMapLayersEdit* window);
  void LayersVisibleChange(vcl::TObject* Sender);
  void LayersInspectorPageChange(vcl::TObject* Sender);
  void _OnPaint(void* hdc, TMapPage* page, const TMapRect& rect);
  void OnFindFocused(vcl::TObject* Sender, int X, int Y);
  void ShowFindDialog(TMapPage* page, int x, int y);
  void ShowFindDialog();
  void SetFindPage(TMapPage* page);

  void FormResize(vcl::TObject* Sender);
  void FormMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void FormMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void FormMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);

  // Draws the current page and, while a download runs, the loading box.
  void Paint() override;

  // Not null between construction and destruction.
  TMapDocument* Document() const { return doc_.Get(); }
  TMapPage* CurrentPage() const;
  int32_t Progress() const { return progress_; }
  bool Downloading() const { return downloading_; }
  // Map units of a window point on the current page.
  void MapPoint(int X, int Y, int32_t& mx, int32_t& my) const;
  mapui::TMapLayersEdit& OwnLayersEdit() { return *layersEdit_; }
  mapui::TMapLayersEdit* AttachedLayersEdit() const { return attached_; }
  TMapFind& FindWindow() { return *find_; }
  TMapStateSelector& StateSelector() { return *selector_; }
  // The cache file an "http:" name is kept in; "" when the name gives none.
  static AnsiString CachePath(const AnsiString& address);

 protected:
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  void NewEmptyDocument();
  void ReplaceDocument(TMapPtr<TMapDocument> doc);
  void ConnectLayersWindow(mapui::TMapLayersEdit* window);
  void DetachLayersWindow(mapui::TMapLayersEdit* window);
  bool FetchHttp(const AnsiString& address, AnsiString& path);
  void DrawLoadingBox();
  void SetProgress(int percent);
  // The view moved by whole pixels: the kept content is shifted and only the
  // exposed strips are painted; false when the whole view must be painted.
  bool PaintPanned(TMapPage& page, int32_t dx, int32_t dy);
  // Content and frame bitmaps of the view's size, kept between paints.
  void KeepBitmaps();

  TMapPtr<TMapDocument> doc_;
  AnsiString fileName_;
  int32_t lastX_ = 0, lastY_ = 0;
  TMapNavigate* xNavigator_ = nullptr;
  TMapNavigate* yNavigator_ = nullptr;
  bool mouseDown_ = false;
  bool dragged_ = false;
  int32_t progress_ = 100;
  bool downloading_ = false;
  std::unique_ptr<mapui::TMapLayersEdit> layersEdit_;
  mapui::TMapLayersEdit* attached_ = nullptr;
  IMapLayerInspector* inspector_ = nullptr;
  std::shared_ptr<TMapFind> find_;
  std::shared_ptr<TMapStateSelector> selector_;
  // The content of the last paint (the page without grid, compass and hook),
  // valid until anything else paints the page: then a pan repaints it whole.
  std::unique_ptr<vcl::TBitmap> content_;
  std::unique_ptr<vcl::TBitmap> frame_;
  TMapPage* contentPage_ = nullptr;  // compared, never followed
  bool contentValid_ = false;
  bool painting_ = false;
};

namespace ZarnMelvan {
// Puts TZarnMelvan on the palette page "ZarnMelvan".
void Register();
}  // namespace ZarnMelvan
