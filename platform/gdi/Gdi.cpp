// Contexts, objects, state and regions of the graphics layer.
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/gdi/Objects.h"
#include "platform/gdi/Scan.h"

namespace gdi {
namespace {
// Handles are looked up on every call, from the GUI thread and from the
// threads that paint bands of one bitmap: the table is split in shards by
// address so those threads seldom meet on one lock.
constexpr size_t kShards = 256;  // the top 8 bits of the hash

// The map keys are the handles themselves: a handle is the plain address of its object. Objects
// are shared, because a context that has one selected keeps it alive after DeleteObject has
// removed it here; a context belongs to its shard alone and dies with DeleteDC.
struct TShard {
  std::mutex lock;
  std::unordered_map<TGdiObject*, std::shared_ptr<TGdiObject>> objects;
  std::unordered_map<TDeviceContext*, std::unique_ptr<TDeviceContext>> contexts;
};

// Stock objects live for the whole process and are found without a lock.
struct TStockSlot {
  // Null until the first request for this slot. A reader that sees a pointer here may use the
  // object without a lock, because the release store in Stock comes after the object is complete.
  std::atomic<TGdiObject*> raw{nullptr};
  std::shared_ptr<TGdiObject> owner;  // set once, before raw is published
};
constexpr int kStockSlots = 21;  // stock indices 0..19 and the default bitmap

struct THandleTable {
  std::array<TShard, kShards> shards;
  std::mutex stockLock;
  std::array<TStockSlot, kStockSlots> stock;
  // The stock objects made so far by a hash of their address, probed in
  // turn: telling a stock handle from another takes a probe or two rather
  // than a look at every slot. Set under stockLock before the object is
  // handed out, never cleared.
  static constexpr size_t kStockSet = 64;
  std::array<std::atomic<TGdiObject*>, kStockSet> stockSet{};
  std::atomic<TTextLog*> globalLog{nullptr};
  // Live contexts by a hash of their address, so that a call into a context
  // takes no lock: a slot is only set, and a context's slot only cleared,
  // under that context's shard lock, so no deleted context is ever found.
  static constexpr size_t kLiveSlots = 1024;
  std::array<std::atomic<TDeviceContext*>, kLiveSlots> live{};
};

THandleTable& Table() {
  // The table is never destroyed, so destructors of static objects that still delete handles at
  // process exit find it intact. The language makes the first call initialise it once, even when
  // several threads arrive together.
  static THandleTable* table = new THandleTable;  // lives to the very end of the process
  return *table;
}

// Every bit of the address counts: each thread's heap lies at its own
// aligned base, so the low bits of objects of different threads agree.
TShard& ShardOf(const void* p) {
  const uint64_t v = reinterpret_cast<uintptr_t>(p);
  // The product wraps at 64 bits and its top bits depend on the whole address. Shifting by 56
  // leaves 8 bits, 0 to 255, which matches kShards exactly; a change to kShards needs a matching
  // shift.
  return Table().shards[(v * 0x9E3779B97F4A7C15ull) >> 56];
}

size_t StockSetIndex(const void* p) {
  const uint64_t v = reinterpret_cast<uintptr_t>(p);
  return (v * 0x9E3779B97F4A7C15ull) >> 58;  // the top 6 bits
}

// The handle is only compared, never dereferenced, so a stale or foreign pointer may be passed.
// The probe may stop at the first empty slot because entries are never removed; clearing one would
// hide the stock objects stored beyond it.
bool IsStock(const void* handle) {
  const auto& set = Table().stockSet;
  // The probe wraps from slot 63 to slot 0, and k bounds it to one round of the set.
  for (size_t k = 0, i = StockSetIndex(handle); k < set.size(); ++k, i = (i + 1) % set.size()) {
    const TGdiObject* o = set[i].load(std::memory_order_acquire);
    if (o == handle) return true;
    if (!o) return false;
  }
  return false;
}

std::atomic<TDeviceContext*>& LiveSlotOf(const void* p) {
  const uint64_t v = reinterpret_cast<uintptr_t>(p);
  // Shifting by 54 leaves 10 bits, 0 to 1023, one for each live slot. Unlike the stock set there
  // is no probing: two contexts may share a slot, the later store replaces the earlier one, and
  // LookupDC then falls back to the shard map.
  return Table().live[(v * 0x9E3779B97F4A7C15ull) >> 54 & (THandleTable::kLiveSlots - 1)];
}

template <class T>
std::shared_ptr<T> MakePen(int style, int width, COLORREF color) {
  auto p = std::make_shared<T>();
  p->Style = style;
  p->Width = width;
  // Only the low 24 bits of a COLORREF are colour. The flag byte on top is dropped, so 0x020000FF
  // is stored as 0x000000FF.
  p->Color = color & 0x00FFFFFF;
  return p;
}

std::shared_ptr<TBrushObject> MakeBrush(int style, COLORREF color, int hatch) {
  auto b = std::make_shared<TBrushObject>();
  b->Style = style;
  b->Color = color & 0x00FFFFFF;
  b->Hatch = hatch;
  return b;
}

// Builds a fresh object at each call; Stock makes sure that it is called once per index that
// yields an object. An index without a case gives null, which Stock passes on without filling the
// slot.
std::shared_ptr<TGdiObject> MakeStock(int which) {
  switch (which) {
    case WHITE_BRUSH: return MakeBrush(BS_SOLID, 0xFFFFFF, 0);
    case LTGRAY_BRUSH: return MakeBrush(BS_SOLID, 0xC0C0C0, 0);
    case GRAY_BRUSH: return MakeBrush(BS_SOLID, 0x808080, 0);
    case DKGRAY_BRUSH: return MakeBrush(BS_SOLID, 0x404040, 0);
    case BLACK_BRUSH: return MakeBrush(BS_SOLID, 0, 0);
    case NULL_BRUSH: return MakeBrush(BS_NULL, 0, 0);
    case WHITE_PEN: return MakePen<TPenObject>(PS_SOLID, 0, 0xFFFFFF);
    case BLACK_PEN: return MakePen<TPenObject>(PS_SOLID, 0, 0);
    case NULL_PEN: return MakePen<TPenObject>(PS_NULL, 0, 0);
    case DC_PEN: {
      auto p = MakePen<TPenObject>(PS_SOLID, 0, 0);
      // As in GDI, this pen draws in the colour set by SetDCPenColor, so the flag tells it from a
      // pen with a colour of its own. DC_BRUSH is marked the same way.
      p->DcColour = true;
      return p;
    }
    case DC_BRUSH: {
      auto b = MakeBrush(BS_SOLID, 0xFFFFFF, 0);
      b->DcColour = true;
      return b;
    }
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
      auto f = std::make_shared<TFontObject>();
      // Both fonts start from the defaults of TFontSpec, and weight is their only difference.
      if (which == SYSTEM_FONT) f->Spec.Weight = FW_BOLD;
      return f;
    }
    default: return nullptr;
  }
}

// The one-pixel monochrome bitmap a new memory context starts with.
constexpr int kDefaultBitmap = 1000;

// The default bitmap's index lies far outside the stock range, so it is folded into the last slot:
// 1000 becomes 20, while other indices stay as they are.
int StockSlot(int which) { return which == kDefaultBitmap ? kStockSlots - 1 : which; }

HGDIOBJ Stock(int which) {
  const int slot = StockSlot(which);
  if (slot < 0 || slot >= kStockSlots) return nullptr;
  THandleTable& t = Table();
  TStockSlot& st = t.stock[static_cast<size_t>(slot)];
  // The fast path: once the object is published, no call takes stockLock for it again.
  if (TGdiObject* raw = st.raw.load(std::memory_order_acquire)) return raw;
  std::lock_guard<std::mutex> g(t.stockLock);
  // Another thread may have made the object while this one waited for the lock. Without this
  // second look two objects would exist for one index, and a handle already given out would lose
  // its owner.
  if (TGdiObject* raw = st.raw.load(std::memory_order_acquire)) return raw;
  std::shared_ptr<TGdiObject> o;
  if (which == kDefaultBitmap) {
    auto b = std::make_shared<TBitmapObject>();
    b->Owned = std::make_unique<TPixmap>(1, 1);
    b->Owned->SetMonochrome(true);
    b->Bits = b->Owned.get();
    o = b;
  } else {
    o = MakeStock(which);
  }
  if (!o) return nullptr;
  o->Stock = true;
  // The slot's owner keeps the object alive for good. The pointers that Lookup gives out for stock
  // objects hold no count and rely on this one.
  st.owner = o;
  // The address goes into the stock set before raw is published. In the reverse order another
  // thread could obtain the handle and have Lookup or DeleteObject treat it as an unknown ordinary
  // object.
  for (size_t i = StockSetIndex(o.get());; i = (i + 1) % t.stockSet.size()) {
    if (t.stockSet[i].load(std::memory_order_relaxed)) continue;  // never full: fewer stock objects than slots
    t.stockSet[i].store(o.get(), std::memory_order_release);
    break;
  }
  st.raw.store(o.get(), std::memory_order_release);
  return o.get();
}

// Runs for each context from NewDC and creates the stock objects on first use. CreateBandDC skips
// it, since it copies a complete state instead.
void InitState(TDcState& s) {
  s.Pen = LookupAs<TPenObject>(Stock(BLACK_PEN), OBJ_PEN);
  s.Brush = LookupAs<TBrushObject>(Stock(WHITE_BRUSH), OBJ_BRUSH);
  s.Font = LookupAs<TFontObject>(Stock(SYSTEM_FONT), OBJ_FONT);
}

HDC NewDC(TPixmap* surface) {
  auto dc = std::make_unique<TDeviceContext>();
  InitState(dc->State);
  dc->FixedSurface = surface;
  // Without a fixed surface this is a memory context, which draws into whatever bitmap is
  // selected, so it needs one from the start. A surface context leaves State.Bitmap unset, and
  // SelectObject refuses bitmaps for it.
  if (!surface) dc->State.Bitmap = LookupAs<TBitmapObject>(Stock(kDefaultBitmap), OBJ_BITMAP);
  TDeviceContext* raw = dc.get();
  TShard& shard = ShardOf(raw);
  // The context is complete before it enters the map and the live slot. Both are set under one
  // shard lock, so DeleteDC cannot come between them.
  std::lock_guard<std::mutex> g(shard.lock);
  shard.contexts.emplace(raw, std::move(dc));
  LiveSlotOf(raw).store(raw, std::memory_order_release);
  return raw;
}

TRegionObject* RegionOf(HRGN h) {
  std::shared_ptr<TRegionObject> r = LookupAs<TRegionObject>(h, OBJ_REGION);
  // The shared pointer ends here, so the result stays valid only while the table holds the region.
  // A caller must not use it after DeleteObject on the same handle, nor while another thread may
  // delete it.
  return r.get();  // regions are only held by the table
}

int Complexity(const TRegion& r) {
  if (r.Empty()) return NULLREGION;
  return r.IsRect() ? SIMPLEREGION : COMPLEXREGION;
}

// Takes over the region's contents and makes the table its only owner; the caller has to release
// the handle with DeleteObject.
HRGN NewRegion(TRegion&& region) {
  auto r = std::make_shared<TRegionObject>();
  r->Region = std::move(region);
  return Register(r);
}

TFillRule RuleOf(int mode) { return mode == WINDING ? TFillRule::Winding : TFillRule::EvenOdd; }
}  // namespace

// Turns a handle into an object by looking its address up, so a deleted or unknown handle gives
// null instead of being dereferenced. The count taken for an ordinary object keeps it alive for
// the caller even if another thread deletes the handle meanwhile.
std::shared_ptr<TGdiObject> Lookup(HGDIOBJ handle) {
  if (!handle) return nullptr;
  // Stock objects are handed out without an owner: a count shared by every
  // thread that selects them would bounce between the processors' caches.
  if (IsStock(handle)) return std::shared_ptr<TGdiObject>(std::shared_ptr<TGdiObject>(), handle);
  TShard& shard = ShardOf(handle);
  std::lock_guard<std::mutex> g(shard.lock);
  auto it = shard.objects.find(handle);
  return it == shard.objects.end() ? nullptr : it->second;
}

HGDIOBJ Register(std::shared_ptr<TGdiObject> object) {
  // The address is read before the move below empties the pointer.
  HGDIOBJ h = object.get();
  TShard& shard = ShardOf(h);
  std::lock_guard<std::mutex> g(shard.lock);
  shard.objects.emplace(h, std::move(object));
  return h;
}

// The result is a bare pointer with no hold on the context. The caller must make sure that no
// other thread deletes the context while it is in use.
TDeviceContext* LookupDC(HDC dc) {
  if (!dc) return nullptr;
  std::atomic<TDeviceContext*>& slot = LiveSlotOf(dc);
  // Only the addresses are compared, so dc is not dereferenced before it is known to be live. A
  // slot holding a different context proves nothing about dc, hence the search in the shard map.
  if (slot.load(std::memory_order_acquire) == dc) return dc;
  TShard& shard = ShardOf(dc);
  std::lock_guard<std::mutex> g(shard.lock);
  auto it = shard.contexts.find(dc);
  if (it == shard.contexts.end()) return nullptr;
  slot.store(dc, std::memory_order_release);  // another context of this slot is looked up again
  return dc;
}

TTextLog* GlobalTextLog() { return Table().globalLog.load(std::memory_order_acquire); }
void SetGlobalTextLog(TTextLog* log) { Table().globalLog.store(log, std::memory_order_release); }

void SetTextLog(HDC dc, TTextLog* log) {
  // The context keeps the bare pointer, so the log has to outlive the context or be replaced
  // first, for instance by null.
  if (TDeviceContext* d = LookupDC(dc)) d->Log = log;
}

bool TextLogged(HDC dc) {
  TDeviceContext* d = LookupDC(dc);
  // A global log counts for every handle, so the answer can be true even when dc is not a live
  // context.
  return (d && d->Log) || GlobalTextLog();
}

HDC CreateSurfaceDC(TPixmap* surface) { return surface ? NewDC(surface) : nullptr; }

// The context passed in is not looked at: the new one begins with the stock objects and the
// one-pixel bitmap, whatever the argument.
HDC CreateCompatibleDC(HDC) { return NewDC(nullptr); }

// Makes a second context on the source's surface, limited to a part of it, so that bands can be
// painted by separate threads. It gets a copy of the state, and later changes to either context's
// state do not reach the other. The source's saved levels are not taken along, so RestoreDC works
// only on levels saved in the band context itself.
HDC CreateBandDC(HDC source, const RECT& band) {
  TDeviceContext* src = LookupDC(source);
  TPixmap* surface = src ? src->Surface() : nullptr;
  if (!surface) return nullptr;
  auto dc = std::make_unique<TDeviceContext>();
  dc->State = src->State;
  // The surface is fixed even when the source is a memory context, so no other bitmap can be
  // selected into the band.
  dc->FixedSurface = surface;
  dc->StyleStep = src->StyleStep;
  // The band is cut to the surface first. On a surface of 100 by 80, the band (-5, 20, 200, 40)
  // becomes (0, 20, 100, 40).
  TRect32 b{std::max(0, band.left), std::max(0, band.top), std::min(surface->Width(), band.right),
            std::min(surface->Height(), band.bottom)};
  // A band beyond the edge comes out inverted and is made empty instead: left 120 on a surface 100
  // wide gives right 100, which is raised to 120.
  if (b.right < b.left) b.right = b.left;
  if (b.bottom < b.top) b.bottom = b.top;
  // A band of a band must stay within the outer one. If the source is itself limited to (0, 0, 50,
  // 30), the band (0, 20, 100, 40) shrinks to (0, 20, 50, 30).
  if (const TRect32* outer = src->Limit())
    b = {std::max(b.left, outer->left), std::max(b.top, outer->top), std::min(b.right, outer->right),
         std::min(b.bottom, outer->bottom)};
  dc->Band = b;
  TDeviceContext* raw = dc.get();
  TShard& shard = ShardOf(raw);
  std::lock_guard<std::mutex> g(shard.lock);
  shard.contexts.emplace(raw, std::move(dc));
  LiveSlotOf(raw).store(raw, std::memory_order_release);
  return raw;
}

bool DeleteDC(HDC dc) {
  // Declared ahead of the lock guard, so it is destroyed after the guard: the context and the
  // objects it releases are freed with the shard unlocked.
  std::unique_ptr<TDeviceContext> doomed;
  TShard& shard = ShardOf(dc);
  std::lock_guard<std::mutex> g(shard.lock);
  auto it = shard.contexts.find(dc);
  if (it == shard.contexts.end()) return false;
  doomed = std::move(it->second);
  shard.contexts.erase(it);
  TDeviceContext* expected = dc;
  // The slot is cleared only if it still holds this context. Another context with the same slot
  // may have replaced it, and wiping that entry would send its next call through the lock for
  // nothing.
  LiveSlotOf(dc).compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  return true;
}

TPixmap* SurfaceOf(HDC dc) {
  TDeviceContext* d = LookupDC(dc);
  return d ? d->Surface() : nullptr;
}

// The result is the new depth of the stack, counted from 1, and serves as the level for RestoreDC;
// 0 means failure.
int SaveDC(HDC dc) {
  TDeviceContext* d = LookupDC(dc);
  if (!d) return 0;
  d->Saved.push_back(d->State);
  return static_cast<int>(d->Saved.size());
}

bool RestoreDC(HDC dc, int level) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || level == 0) return false;
  int depth = static_cast<int>(d->Saved.size());
  // A positive level names a saved state directly, a negative one counts back from the newest.
  // With three states saved, -1 gives 3 + -1 + 1 = 3, the newest, and -3 gives 1, the oldest.
  int target = level > 0 ? level : depth + level + 1;
  if (target < 1 || target > depth) return false;
  d->State = std::move(d->Saved[target - 1]);
  // Removes the restored state together with all those saved after it. Restoring level 1 of three
  // leaves the stack empty.
  d->Saved.resize(target - 1);
  return true;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // An unknown style becomes a solid pen rather than a failure, whereas CreateHatchBrush rejects
  // an unknown hatch with null.
  if (style < PS_SOLID || style > PS_INSIDEFRAME) style = PS_SOLID;
  return Register(MakePen<TPenObject>(style, std::max(0, width), color));
}

HBRUSH CreateSolidBrush(COLORREF color) { return Register(MakeBrush(BS_SOLID, color, 0)); }

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  return Register(MakeBrush(BS_HATCHED, color, hatch));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  std::shared_ptr<TBitmapObject> b = LookupAs<TBitmapObject>(bitmap, OBJ_BITMAP);
  if (!b || !b->Bits || b->Bits->Empty()) return nullptr;
  auto brush = MakeBrush(BS_PATTERN, 0, 0);
  // The brush builds its own pixmap from the bitmap's, so it does not depend on the bitmap handle,
  // which may be deleted right afterwards.
  brush->Pattern = std::make_shared<TPixmap>(*b->Bits);
  return Register(brush);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) { return CreateBitmap(width, height, 32); }

HBITMAP CreateBitmap(int width, int height, int bitsPerPixel) {
  auto b = std::make_shared<TBitmapObject>();
  // Negative sizes count as 0, so the call still yields a handle, to an empty bitmap.
  // CreatePatternBrush refuses such a bitmap.
  b->Owned = std::make_unique<TPixmap>(std::max(0, width), std::max(0, height));
  if (bitsPerPixel == 1) b->Owned->SetMonochrome(true);
  b->Bits = b->Owned.get();
  return Register(b);
}

// Wraps a pixmap owned by the caller: Owned stays empty, which is how DeleteObject recognises a
// borrowed one. The pixmap must live until the handle is deleted. Each call makes a new handle,
// even for the same pixmap.
HBITMAP BitmapHandle(TPixmap* bitmap) {
  if (!bitmap) return nullptr;
  auto b = std::make_shared<TBitmapObject>();
  b->Bits = bitmap;
  return Register(b);
}

TPixmap* BitmapOf(HBITMAP bitmap) {
  std::shared_ptr<TBitmapObject> b = LookupAs<TBitmapObject>(bitmap, OBJ_BITMAP);
  return b ? b->Bits : nullptr;
}

HFONT CreateFontIndirect(const TFontSpec& spec) {
  auto f = std::make_shared<TFontObject>();
  f->Spec = spec;
  return Register(f);
}

// The unnamed parameters have no effect; the others are copied into a TFontSpec.
HFONT CreateFont(int height, int, int escapement, int, int weight, bool italic, bool underline, bool strikeOut,
                 int charset, int, int, int, int, const std::string& face) {
  TFontSpec spec;
  spec.Face = face;
  spec.Height = height;
  // Weight 0 means "don't care" in GDI and is taken as normal.
  spec.Weight = weight == 0 ? FW_NORMAL : weight;
  spec.Italic = italic;
  spec.Underline = underline;
  spec.StrikeOut = strikeOut;
  spec.Charset = charset;
  spec.Escapement = escapement;
  return CreateFontIndirect(spec);
}

// The default bitmap's private index is answered with null, so callers cannot fetch it by number.
HGDIOBJ GetStockObject(int which) { return which == kDefaultBitmap ? nullptr : Stock(which); }

// The object's own kind decides which part of the state it replaces. The state takes a share in
// the object, so deleting the handle of a selected pen, brush or font leaves the context able to
// draw with it. The previous handle is returned so that the caller can select it back.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  TDeviceContext* d = LookupDC(dc);
  std::shared_ptr<TGdiObject> o = Lookup(object);
  if (!d || !o) return nullptr;
  TDcState& s = d->State;
  switch (o->Kind) {
    case OBJ_PEN: {
      HGDIOBJ old = s.Pen.get();
      s.Pen = std::static_pointer_cast<TPenObject>(o);
      return old;
    }
    case OBJ_BRUSH: {
      HGDIOBJ old = s.Brush.get();
      s.Brush = std::static_pointer_cast<TBrushObject>(o);
      return old;
    }
    case OBJ_FONT: {
      HGDIOBJ old = s.Font.get();
      s.Font = std::static_pointer_cast<TFontObject>(o);
      return old;
    }
    case OBJ_BITMAP: {
      if (d->FixedSurface) return nullptr;  // only memory contexts take bitmaps
      HGDIOBJ old = s.Bitmap.get();
      s.Bitmap = std::static_pointer_cast<TBitmapObject>(o);
      return old;
    }
    case OBJ_REGION: {
      // Selecting a region sets the clip to a copy of it.
      int kind = SelectClipRgn(dc, object);
      // For a region the result is not a handle but the region's complexity code, or RGN_ERROR,
      // cast to the handle type. It must not be selected back or deleted.
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(kind));
    }
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, int kind) {
  TDeviceContext* d = LookupDC(dc);
  if (!d) return nullptr;
  switch (kind) {
    case OBJ_PEN: return d->State.Pen.get();
    case OBJ_BRUSH: return d->State.Brush.get();
    case OBJ_FONT: return d->State.Font.get();
    case OBJ_BITMAP: return d->State.Bitmap.get();
  }
  return nullptr;
}

int GetObjectType(HGDIOBJ object) {
  std::shared_ptr<TGdiObject> o = Lookup(object);
  return o ? o->Kind : 0;
}

bool DeleteObject(HGDIOBJ object) {
  if (!object) return false;
  // Deleting a stock object succeeds without effect, so callers need not tell stock handles from
  // their own.
  if (IsStock(object)) return true;
  // Lives outside the locked block, so the object is destroyed, if this was the last share, only
  // after the shard lock is released.
  std::shared_ptr<TGdiObject> doomed;
  {
    TShard& shard = ShardOf(object);
    std::lock_guard<std::mutex> g(shard.lock);
    auto it = shard.objects.find(object);
    if (it == shard.objects.end()) return false;
    if (it->second->Stock) return true;
    doomed = std::move(it->second);
    shard.objects.erase(it);
  }
  // A borrowed bitmap is let go at once, even where a context still holds it.
  if (doomed->Kind == OBJ_BITMAP) {
    auto b = std::static_pointer_cast<TBitmapObject>(doomed);
    // From now on contexts that still have the bitmap selected find no pixels instead of a pointer
    // to a pixmap its owner may free. A bitmap with its own pixels keeps them until the last
    // context lets go.
    if (!b->Owned) b->Bits = nullptr;
  }
  return true;
}

namespace {
// The colours a context keeps: set answers the one before, both CLR_INVALID for a bad context.
COLORREF SetStateColor(HDC dc, COLORREF TDcState::*field, COLORREF color) {
  TDeviceContext* d = LookupDC(dc);
  if (!d) return CLR_INVALID;
  // Clearing the top byte also keeps a stored colour distinct from CLR_INVALID, which has all bits
  // set, so callers can tell failure from any earlier colour.
  return std::exchange(d->State.*field, color & 0x00FFFFFF);
}
COLORREF GetStateColor(HDC dc, COLORREF TDcState::*field) {
  TDeviceContext* d = LookupDC(dc);
  return d ? d->State.*field : CLR_INVALID;
}
}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) { return SetStateColor(dc, &TDcState::TextColor, color); }
COLORREF GetTextColor(HDC dc) { return GetStateColor(dc, &TDcState::TextColor); }
COLORREF SetDCPenColor(HDC dc, COLORREF color) { return SetStateColor(dc, &TDcState::DcPenColor, color); }
COLORREF GetDCPenColor(HDC dc) { return GetStateColor(dc, &TDcState::DcPenColor); }
COLORREF SetDCBrushColor(HDC dc, COLORREF color) { return SetStateColor(dc, &TDcState::DcBrushColor, color); }
COLORREF GetDCBrushColor(HDC dc) { return GetStateColor(dc, &TDcState::DcBrushColor); }
COLORREF SetBkColor(HDC dc, COLORREF color) { return SetStateColor(dc, &TDcState::BkColor, color); }
COLORREF GetBkColor(HDC dc) { return GetStateColor(dc, &TDcState::BkColor); }
// The previous mode is returned and 0 means failure, with the old mode left in place. Valid modes
// start at 1, so the two cannot be confused; SetROP2, SetPolyFillMode and SetGraphicsMode follow
// the same rule.
int SetBkMode(HDC dc, int mode) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(d->State.BkMode, mode);
}
int GetBkMode(HDC dc) {
  TDeviceContext* d = LookupDC(dc);
  return d ? d->State.BkMode : 0;
}
int SetROP2(HDC dc, int rop2) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  return std::exchange(d->State.Rop2, rop2);
}
int GetROP2(HDC dc) {
  TDeviceContext* d = LookupDC(dc);
  return d ? d->State.Rop2 : 0;
}
int SetPolyFillMode(HDC dc, int mode) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || (mode != ALTERNATE && mode != WINDING)) return 0;
  return std::exchange(d->State.FillMode, mode);
}
int GetPolyFillMode(HDC dc) {
  TDeviceContext* d = LookupDC(dc);
  return d ? d->State.FillMode : 0;
}
bool SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
  TDeviceContext* d = LookupDC(dc);
  if (!d) return false;
  if (previous) *previous = d->State.BrushOrg;
  d->State.BrushOrg = {x, y};
  return true;
}
bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
  TDeviceContext* d = LookupDC(dc);
  if (!d) return false;
  if (previous) *previous = d->State.Position;
  d->State.Position = {x, y};
  // StyleStep belongs to the context rather than to its saved state, so RestoreDC does not bring
  // it back. A move starts it again at 0.
  d->StyleStep = 0;
  return true;
}
bool GetCurrentPositionEx(HDC dc, POINT* position) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || !position) return false;
  *position = d->State.Position;
  return true;
}
int SetGraphicsMode(HDC dc, int mode) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
  return std::exchange(d->State.GraphicsMode, mode);
}
int GetGraphicsMode(HDC dc) {
  TDeviceContext* d = LookupDC(dc);
  return d ? d->State.GraphicsMode : 0;
}

namespace {
// Accepts only finite matrices that can be inverted, since ToLogical has to divide by the
// determinant.
bool Usable(const XFORM& x) {
  float v[] = {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy};
  if (!std::all_of(std::begin(v), std::end(v), [](float f) { return std::isfinite(f); })) return false;
  // Computed in double: factors such as 1e-30f and 1e-30f would give 0 as a float product,
  // although the transform is still invertible.
  return static_cast<double>(x.eM11) * x.eM22 - static_cast<double>(x.eM12) * x.eM21 != 0;
}

// a then b.
XFORM Multiply(const XFORM& a, const XFORM& b) {
  XFORM r;
  // Points are row vectors: x' = x * eM11 + y * eM21 + eDx. Order matters: scaling by 2 and then
  // shifting by 10 gives eDx = 10, while the shift followed by the scaling gives eDx = 20.
  r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
  r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
  r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
  r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
  r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
  r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
  return r;
}
}  // namespace

bool SetWorldTransform(HDC dc, const XFORM& xform) {
  TDeviceContext* d = LookupDC(dc);
  // As in GDI, a transform can be set only in advanced mode. A refused matrix leaves the current
  // one untouched.
  if (!d || d->State.GraphicsMode != GM_ADVANCED || !Usable(xform)) return false;
  d->State.Xform = xform;
  return true;
}

bool ModifyWorldTransform(HDC dc, const XFORM* xform, int mode) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || d->State.GraphicsMode != GM_ADVANCED) return false;
  if (mode == MWT_IDENTITY) {
    d->State.Xform = XFORM{};
    return true;
  }
  if (!xform) return false;
  // A left multiply applies the new matrix before the current one. Any other mode that reaches
  // this line applies it after.
  XFORM r = mode == MWT_LEFTMULTIPLY ? Multiply(*xform, d->State.Xform) : Multiply(d->State.Xform, *xform);
  // The product is checked rather than the argument, because two usable matrices can still
  // overflow or lose their determinant when multiplied.
  if (!Usable(r)) return false;
  d->State.Xform = r;
  return true;
}

bool GetWorldTransform(HDC dc, XFORM* xform) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || !xform) return false;
  *xform = d->State.Xform;
  return true;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return NewRegion(TRegion::Rect(left, top, right, bottom));
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ew, int eh) {
  TBox box = Normalized({left, top, right, bottom});
  return NewRegion(TRegion::FromRows(box.t, box.b, [&](int32_t y, std::vector<TSpan>& out) {
    int64_t x0 = 0, x1 = 0;
    // RoundRectRow reports the first and last pixel of the row, both included, whereas a span ends
    // one past its last pixel. Pixels 3 to 7 become the span 3 to 8. A row for which it answers
    // false adds nothing.
    if (RoundRectRow(box, ew, eh, y, x0, x1))
      out.push_back({static_cast<int32_t>(x0), static_cast<int32_t>(x1 + 1)});
  }));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  TBox box = Normalized({left, top, right, bottom});
  // Rows run from box.t up to but not including box.b, and Normalized has already put swapped
  // corners in order.
  return NewRegion(TRegion::FromRows(box.t, box.b, [&](int32_t y, std::vector<TSpan>& out) {
    int64_t x0 = 0, x1 = 0;
    if (EllipseRow(box, y, x0, x1)) out.push_back({static_cast<int32_t>(x0), static_cast<int32_t>(x1 + 1)});
  }));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  if (!points || count < 0) return nullptr;
  TPolygonF poly;
  // Integer coordinates convert to double exactly, so the scan sees the corners as given.
  for (int i = 0; i < count; ++i) poly.push_back({static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
  // Rows come in increasing order; the region takes them in one pass.
  std::vector<std::pair<int64_t, TSpan>> spans;
  // The x limits keep the narrowing casts in the callback within range. The ends x1 already lie
  // one past the last pixel here, so nothing is added, unlike in the ellipse and rounded
  // rectangle.
  ScanPolygons({poly}, RuleOf(fillMode), -TRegion::kRowLimit, TRegion::kRowLimit, INT32_MIN, INT32_MAX,
               [&](int64_t y, int64_t x0, int64_t x1) {
                 spans.push_back({y, {static_cast<int32_t>(x0), static_cast<int32_t>(x1)}});
               });
  // front() and back() need at least one span, so a polygon that covers nothing becomes an empty
  // region here.
  if (spans.empty()) return NewRegion(TRegion());
  // One cursor serves all rows: each call takes the spans of its own y and leaves next at the
  // following row. This depends on FromRows asking for rows in the same increasing order as the
  // scan delivered them. A row without spans leaves the cursor where it is.
  size_t next = 0;
  return NewRegion(TRegion::FromRows(spans.front().first, spans.back().first + 1,
                                     [&](int32_t y, std::vector<TSpan>& out) {
                                       std::vector<TSpan> row;
                                       for (; next < spans.size() && spans[next].first == y; ++next)
                                         row.push_back(spans[next].second);
                                       out = CombineSpans(row, {}, TCombine::Or);
                                     }));
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  TRegionObject* d = RegionOf(dest);
  TRegionObject* ra = RegionOf(a);
  // The destination must already exist; this function fills a region and does not create one. For
  // RGN_COPY the second source is not looked at and may be null.
  if (!d || !ra || mode < RGN_AND || mode > RGN_COPY) return RGN_ERROR;
  if (mode == RGN_COPY) {
    d->Region = ra->Region;
    return Complexity(d->Region);
  }
  TRegionObject* rb = RegionOf(b);
  if (!rb) return RGN_ERROR;
  static constexpr TCombine kModes[] = {TCombine::And, TCombine::Or, TCombine::Xor, TCombine::Diff};
  // The modes run from RGN_AND = 1 to RGN_DIFF = 4, so RGN_DIFF picks entry 3, Diff. RGN_COPY was
  // dealt with above and never indexes the table. The destination is assigned after the
  // combination is worked out, so it may also be one of the sources.
  d->Region = ra->Region.Combine(rb->Region, kModes[mode - 1]);
  return Complexity(d->Region);
}

bool PtInRegion(HRGN region, int x, int y) {
  TRegionObject* r = RegionOf(region);
  return r && r->Region.Contains(x, y);
}

int GetRgnBox(HRGN region, RECT* box) {
  TRegionObject* r = RegionOf(region);
  if (!r || !box) return RGN_ERROR;
  TRect32 b = r->Region.Bounds();
  *box = {b.left, b.top, b.right, b.bottom};
  return Complexity(r->Region);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  TRegionObject* r = RegionOf(region);
  if (!r) return RGN_ERROR;
  r->Region.Offset(dx, dy);
  return Complexity(r->Region);
}

bool EqualRgn(HRGN a, HRGN b) {
  TRegionObject* ra = RegionOf(a);
  TRegionObject* rb = RegionOf(b);
  // Two invalid handles are not equal: both must name regions.
  return ra && rb && ra->Region == rb->Region;
}

int SelectClipRgn(HDC dc, HRGN region) {
  TDeviceContext* d = LookupDC(dc);
  if (!d) return RGN_ERROR;
  if (!region) {
    // No clip at all differs from an empty one: without a clip the whole surface is open, with an
    // empty region nothing is.
    d->State.Clip.reset();
    return SIMPLEREGION;
  }
  TRegionObject* r = RegionOf(region);
  if (!r) return RGN_ERROR;
  // The context takes a copy, so moving, changing or deleting the region afterwards does not
  // affect the clip.
  d->State.Clip = r->Region;
  return Complexity(r->Region);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  TDeviceContext* d = LookupDC(dc);
  if (!d) return RGN_ERROR;
  TRegion rect = TRegion::Rect(left, top, right, bottom);
  if (d->State.GraphicsMode == GM_ADVANCED)
    rect.Offset(std::lround(d->State.Xform.eDx), std::lround(d->State.Xform.eDy));
  if (!d->State.Clip) {
    TPixmap* s = d->Surface();
    // Without a clip the starting point is the whole surface. On a surface of 100 by 80,
    // intersecting with (90, 10, 150, 20) then leaves (90, 10, 100, 20). A context without a
    // surface gets an empty clip.
    d->State.Clip = TRegion::Rect(0, 0, s ? s->Width() : 0, s ? s->Height() : 0);
  }
  d->State.Clip = d->State.Clip->Combine(rect, TCombine::And);
  return Complexity(*d->State.Clip);
}

namespace {
// The logical rectangle that covers a device rectangle under the transform.
RECT ToLogical(const XFORM& x, const RECT& r) {
  double det = static_cast<double>(x.eM11) * x.eM22 - static_cast<double>(x.eM12) * x.eM21;
  if (det == 0) return r;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  // All four corners are mapped back, since under a rotation or a mirroring any of them can hold
  // the smallest or largest coordinate.
  for (auto [px, py] : {std::pair{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}}) {
    double dx = px - static_cast<double>(x.eDx), dy = py - static_cast<double>(x.eDy);
    // Applies the inverse matrix after the shift has been taken off.
    double lx = (dx * x.eM22 - dy * x.eM21) / det, ly = (dy * x.eM11 - dx * x.eM12) / det;
    minX = std::min(minX, lx), maxX = std::max(maxX, lx), minY = std::min(minY, ly), maxY = std::max(maxY, ly);
  }
  // Casting a double outside the int32_t range is undefined, and a tiny determinant can produce
  // such values, so they are limited first.
  auto clamp = [](double v) { return static_cast<int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0)); };
  // Rounds outwards so that the logical rectangle covers the device one. With scale 2 and shift
  // 10, device x from 10 to 31 maps to 0 to 10.5 and is returned as 0 to 11.
  return {clamp(std::floor(minX)), clamp(std::floor(minY)), clamp(std::ceil(maxX)), clamp(std::ceil(maxY))};
}
}  // namespace

int GetClipBox(HDC dc, RECT* box) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || !box) return RGN_ERROR;
  TPixmap* s = d->Surface();
  TRegion all = TRegion::Rect(0, 0, s ? s->Width() : 0, s ? s->Height() : 0);
  // The band replaces the surface's bounds; CreateBandDC has already cut it to the surface.
  if (const TRect32* band = d->Limit()) all = TRegion::Rect(band->left, band->top, band->right, band->bottom);
  TRegion visible = d->State.Clip ? all.Combine(*d->State.Clip, TCombine::And) : all;
  TRect32 b = visible.Bounds();
  *box = {b.left, b.top, b.right, b.bottom};
  // The box is converted to logical units, but the complexity returned below is that of the device
  // region. An empty region keeps its box unconverted.
  if (d->State.GraphicsMode == GM_ADVANCED && !visible.Empty()) *box = ToLogical(d->State.Xform, *box);
  return Complexity(visible);
}

COLORREF GetSysColor(int index) {
  static constexpr COLORREF kColours[] = {
      0xC8C8C8, 0x808000, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
      0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
      0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
      0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0x6A240A, 0xC8D0D4};
  // An index outside the table gives 0, which is also the value of some entries, so the result
  // cannot be used to detect a bad index.
  if (index < 0 || index >= static_cast<int>(std::size(kColours))) return 0;
  return kColours[index];
}
}  // namespace gdi
