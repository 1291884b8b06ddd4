#pragma once
// Pages of a map document and the page list. A page holds the layers of map
// objects and the levels of communication lines.
#include <cstdint>
#include <vector>

#include <memory>

#include "mapmodel/MapDraw.h"
#include "mapmodel/MapExtentIndex.h"
#include "mapmodel/MapModel.h"
#include "mapmodel/MapParams.h"
#include "platform/win/WinTypes.h"

constexpr uint32_t kPageBlockV1 = 0x60001;
constexpr uint32_t kPageBlock = 0x60002;
constexpr uint32_t kPagesBlock = 0x70001;

constexpr int32_t kDefaultRadius = 637103200;
// Taken when a radius gives no half circumference that fits 32 bits.
constexpr int32_t kFallbackRadius = 6300000;
constexpr int32_t kDefaultDiscret = 100;

// A geographic angle as sign and truncated degrees, minutes and seconds.
struct TDMS {
  int32_t Sign = 1;
  int32_t Degrees = 0, Minutes = 0, Seconds = 0;
  friend bool operator==(const TDMS&, const TDMS&) = default;
};

struct TMapRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TMapRect&, const TMapRect&) = default;
};

class TMapPage : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  explicit TMapPage(TMapDocument* document);
  TMapPage(TMapDocument* document, int64_t radius, int32_t discret);
  ~TMapPage() override;

  int CurrentLayer = -1;
  // The view in map units: the origin shown at the top-left pixel and the size.
  int32_t ViewX = 0, ViewY = 0, ViewWidth = 0, ViewHeight = 0;
  TMapRect SelectionFrame;
  uint8_t RubberBand = 0;
  int32_t GridStep = 100;
  int32_t GridFlags = 0x102;

  // The window and the view inside it, in pixels.
  void SetView(HWND window, int32_t top, int32_t left, int32_t width, int32_t height);
  HWND Window() const { return window_; }
  int32_t ViewTop() const { return viewTop_; }
  int32_t ViewLeft() const { return viewLeft_; }
  int32_t ViewPixelWidth() const { return viewPixelWidth_; }
  int32_t ViewPixelHeight() const { return viewPixelHeight_; }
  void SetScale(int32_t percent);
  int32_t GetScale() const { return scale_; }
  void SetViewCoord(int32_t x, int32_t y);
  void GetViewCoord(int32_t& x, int32_t& y) const {
    x = ViewX;
    y = ViewY;
  }
  void SetBGColor(int32_t c) { bgColor_ = c; }
  int32_t GetBGColor() const { return bgColor_; }

  // Projection: a radius that gives no usable half circumference falls back.
  void SetRadius(int64_t radius, int32_t discret);
  int32_t Radius() const { return radius_; }
  int32_t Discret() const { return discret_; }
  int32_t HalfCircumference() const { return h_; }
  float Lat0 = 0, Lon0 = 0;
  void GeoToLinear(double lon, double lat, int32_t& x, int32_t& y) const;
  void GeoDMSToLinear(double lonDeg, double lonMin, double lonSec, double latDeg, double latMin, double latSec,
                      int32_t& x, int32_t& y) const;
  void LinearToGeo(int32_t x, int32_t y, double kx, double ky, double& lon, double& lat) const;
  TDMS GetLatitudeDMS(int32_t y) const;
  TDMS GetLongitudeDMS(int32_t x, int32_t y) const;

  TMapDocument* GetDocument() const { return document_; }
  int GetLayersCount() const { return static_cast<int>(layers_.size()); }
  TMapObjects* GetLayer(int index) const;
  TMapObjects* GetCurrentLayer() const;
  int IndexOfLayer(const TMapObjects* layer) const;
  int AddLayer();
  // -1 and no link changed for an index outside 0..Count.
  int InsertLayer(int index);
  void DeleteLayer(int index);
  int MoveLayerUp(int index);
  int MoveLayerDown(int index);
  int GetObjectsCount() const;
  // The topmost object of the visible current layer at a map point; except is
  // passed over (an area looking for the borders around itself).
  TMapObject* FindVisibleObject(int32_t x, int32_t y, const TMapObject* except = nullptr) const;
  TMapObject* FindObjectInCurrentLayer(int32_t x, int32_t y) const { return FindVisibleObject(x, y); }
  // The polyline of the current layer with a top at the point, and that top.
  TMapObject* FindTop(int32_t x, int32_t y, int& top) const;
  // The box of every object and line with content; all 0 for an empty page.
  void GetSize(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
  // Paints the page into its window; nothing without a window or view.
  void Paint();
  // Everything but the grid, the compass and the paint hook.
  void DrawContent(gdi::HDC dc, int32_t ox, int32_t oy, int32_t width, int32_t height);
  // Into any context of the view's size: content, paint hook, grid, compass.
  void PaintInto(gdi::HDC dc);
  // The content alone (DrawContent at the view) into a context of the view's
  // size, and what goes over it (paint hook, grid, compass): PaintInto is the
  // two in turn. A caller that keeps the content bitmap can pan with PaintPanned.
  void PaintContent(gdi::HDC content);
  void PaintOverlays(gdi::HDC dc);
  // Moves the view by (dx, dy) pixels (the map under it moves the other way)
  // and repaints dc as PaintInto would, re-using content, the caller's bitmap
  // of the content at the old view (from PaintContent or an earlier
  // PaintPanned; a context other than dc, since the grid and compass go into
  // dc only): its pixels are shifted and only the newly exposed strips are
  // painted, with whatever came into or went out of view by the move; content
  // then holds the content at the new view. Anything drawn relative to the view
  // rather than the map (a hatched selection, marks laid along a line) makes it
  // repaint the whole content. The result equals a full repaint where object
  // positions fall on whole pixels (scales that are multiples of 100); at other
  // scales a vertex may round to the other pixel after the move, as truncation
  // toward zero does. A move that is not a whole number of map units moves the
  // view by the whole units in it and repaints the whole content, as does one
  // not smaller than the view.
  void PaintPanned(gdi::HDC dc, gdi::HDC content, int32_t dx, int32_t dy);
  // Bands the content is painted in, each on its own thread: 0 (the default)
  // one per processor, 1 the calling thread alone. Output is the same for any
  // count; contexts that log text, have a clip, a world transform or a size
  // other than the view's, and pages with symbol instances in view, paint on
  // the calling thread.
  void SetPaintBands(int bands) { paintBands_ = bands < 0 ? 0 : bands; }
  int PaintBands() const { return paintBands_; }
  TBMP& BackgroundImage() { return *bmp_; }

  TMapCommLevels& GetLevels() { return *levels_; }
  TParams& Schema() { return *schema_; }
  TObjectParam& Values() { return *values_; }
  void AddDefaults();

  void SetLayersEditor(TMapLayersEdit* editor);
  TMapLayersEdit* LayersEditor() const { return layersEdit_; }
  void NotifyLayersEditor();
  // The page list or the document let go of the page.
  void Detach();

  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  template <class Test>
  TMapObject* FindInCurrentLayer(int32_t x, int32_t y, Test test) const;
  void ClearLayers();
  void DrawGrid(gdi::HDC dc);
  void DrawCompass(gdi::HDC dc);
  void DrawBackground(gdi::HDC dc, gdi::HDC image, int32_t ox, int32_t oy, int32_t width, int32_t height);
  void DrawSelectionFrame(gdi::HDC dc, int32_t ox, int32_t oy);
  // The content painted into the device rectangles of dc on the threads
  // BandsFor gives; false, with nothing drawn, where the page cannot be split.
  // With a shift the rest of dc holds the content of the old view moved by
  // it: what came into or went out of view is painted again too, and
  // anything in view drawn relative to the view makes it false.
  struct TPaintShift {
    int32_t fromX = 0, fromY = 0;      // the old view's origin
    int32_t dx = 0, dy = 0;            // pixels the view moved by
    gdi::TPixmap* rows = nullptr;      // rows still to be moved by dx, by the threads
    gdi::TPixmap* copyTo = nullptr;    // where the threads copy the content at the end
  };
  bool DrawContentIn(gdi::HDC dc, int32_t ox, int32_t oy, int32_t width, int32_t height,
                     std::vector<gdi::RECT> parts, const TPaintShift* shift);
  // Threads to paint the content of dc in; 0 where its state keeps it to the calling thread.
  int BandsFor(gdi::HDC dc, int32_t width, int32_t height) const;
  // Per visible layer and level, in paint order, the items whose bounds may
  // meet the box of map units; a null list where all of them may.
  struct TPicks {
    std::vector<const std::vector<uint32_t>*> layers, levels;
  };
  // The index is brought up to date on this many threads.
  void PickItems(const TMapBox& box, std::vector<std::vector<uint32_t>>& store, TPicks& picks, size_t threads);

  std::vector<TMapPtr<TMapObjects>> layers_;
  TMapLayersEdit* layersEdit_ = nullptr;
  TMapPtr<TMapCommLevels> levels_;
  TMapPtr<TParams> schema_;
  TMapPtr<TObjectParam> values_;
  int32_t bgColor_ = 0x7F7F7F;
  std::unique_ptr<TBMP> bmp_ = std::make_unique<TBMP>();
  HWND window_ = nullptr;
  int32_t viewTop_ = 0, viewLeft_ = 0, viewPixelWidth_ = 0, viewPixelHeight_ = 0;
  int32_t scale_ = 100;
  int32_t radius_ = kDefaultRadius;
  int32_t h_ = 0;
  int32_t discret_ = kDefaultDiscret;
  int paintBands_ = 0;
  TPageExtentIndex extentIndex_;
  TMapDocument* document_;
};

class TMapPages : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  explicit TMapPages(TMapDocument* document) : document_(document) {}
  ~TMapPages() override;

  TMapPage* GetPage(int index) const;
  int GetCount() const { return static_cast<int>(pages_.size()); }
  int GetCurrentPage() const { return current_; }
  int Add();
  int AddPage(int64_t radius, int32_t discret);
  void Delete(int index);
  void Clear();
  void SetCurrentPage(int index);
  void SetView(HWND window, int32_t top, int32_t left, int32_t width, int32_t height);
  void SetLayersEditor(TMapLayersEdit* editor);
  void Detach();

  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  int Append(TMapPtr<TMapPage> page);

  std::vector<TMapPtr<TMapPage>> pages_;
  HWND window_ = nullptr;
  int32_t viewTop_ = 0, viewLeft_ = 0, viewWidth_ = 0, viewHeight_ = 0;
  TMapLayersEdit* layersEdit_ = nullptr;
  int current_ = -1;
  TMapDocument* document_;
};
