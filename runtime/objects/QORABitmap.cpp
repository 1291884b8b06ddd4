/*
 * Lets scripts size, draw on, load and save a bitmap, which is either passed in by the creator or
 * made by the object itself. DoInvoke is the gate: it checks that the bitmap still exists, and the
 * member functions behind it use Bitmap() without testing for null. Related members share one
 * worker that a flag or number steers. Writes of size, pixel and colour answer with the value read
 * back afterwards, so a script can see whether they took effect.
 */
#include "runtime/objects/QORABitmap.h"

#include <array>

#include "platform/vcl/ImageCodecs.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"

namespace {
using Self = TQORABitmap;
constexpr WORD kMethod = DISPATCH_METHOD;

// Numbered from 0 in this order.
const TStrictObject<Self>::Member kMembers[] = {
    {"Width", 0, -1, &Self::Width},
    {"Height", 0, -1, &Self::Height},
    {"Pixel", 0, -1, &Self::Pixel},
    {"BrushColor", 0, -1, &Self::BrushColor},
    {"BrushStyle", 0, -1, &Self::BrushStyle},
    {"PenColor", 0, -1, &Self::PenColor},
    {"PenStyle", 0, -1, &Self::PenStyle},
    {"Line", kMethod, 4, &Self::Line},
    {"Rectangle", kMethod, 4, &Self::Rectangle},
    {"Ellipse", kMethod, 4, &Self::Ellipse},
    {"LoadFromFile", kMethod, 1, &Self::LoadFromFile},
    {"SaveToFile", kMethod, 1, &Self::SaveToFile},
    {"LoadFromBlob", kMethod, -1, &Self::LoadFromBlob},
};

// Position = the class library's style value.
constexpr std::array<const char*, 8> kBrushStyles = {"Solid",     "Clear",     "Horizontal", "Vertical",
                                                     "FDiagonal", "BDiagonal", "Cross",      "DiagCross"};
constexpr std::array<const char*, 7> kPenStyles = {"Solid",      "Dash",  "Dot",        "DashDot",
                                                   "DashDotDot", "Clear", "InsideFrame"};

enum class TForm { Read, Write, Bad };

// A property is read with readArgs arguments and written with writeArgs.
TForm FormOf(const TCallContext& call, UINT readArgs, UINT writeArgs) {
  // Flag and argument count must both fit. Pixel, for example, is read with two arguments and
  // written with three, the last being the colour. The flags are tested as bits, so a call marked
  // as both method and property get still counts as a read.
  if ((call.Flags & DISPATCH_PROPERTYPUT) && call.Count() == writeArgs) return TForm::Write;
  if ((call.Flags & DISPATCH_PROPERTYGET) && call.Count() == readArgs) return TForm::Read;
  return TForm::Bad;
}

// The file name's extension from its last "." after the last folder or drive separator.
AnsiString Extension(const AnsiString& name) {
  size_t sep = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  // A dot inside a folder name does not count: in "C:\a.b\pic" the last dot is at 4 and the last
  // separator at 6, so there is no extension.
  if (dot == AnsiString::npos || (sep != AnsiString::npos && dot < sep)) return {};
  return name.substr(dot);
}

void LoadByExtension(const AnsiString& name, vcl::TBitmap& bitmap) {
  AnsiString ext = Extension(name);
  // The comparison minds case, so a name ending in ".PNG" is left unopened too, without an error.
  if (ext != ".bmp" && ext != ".png") return;  // ".jpg" and ".jpeg" have no codec
  vcl::TFileStream stream(name, vcl::fmOpenRead | vcl::fmShareDenyNone);
  vcl::TBitmap loaded;
  if (ext == ".bmp")
    vcl::LoadBmp(stream, loaded);
  else
    vcl::LoadPng(stream, loaded);
  // Only a complete image replaces the pixels; the canvas and its tools stay.
  bitmap.SetPixelFormat(vcl::TPixelFormat::pfDevice);
  // The size must be set before the rows are copied, because each copy writes loaded.Width()
  // pixels into a row of the target.
  bitmap.SetSize(loaded.Width(), loaded.Height());
  for (int y = 0; y < loaded.Height(); ++y)
    std::copy_n(loaded.Scanline(y), loaded.Width(), bitmap.Scanline(y));
}

void SaveByExtension(const AnsiString& name, const vcl::TBitmap& bitmap) {
  AnsiString ext = Extension(name);
  // Tested before the stream is opened: fmCreate would otherwise create or empty a file that
  // nothing is then written to.
  if (ext != ".bmp" && ext != ".png") return;
  vcl::TFileStream stream(name, vcl::fmCreate);
  if (ext == ".bmp")
    vcl::SaveBmp(bitmap, stream);
  else
    vcl::SavePng(bitmap, stream);
}
}  // namespace

// A bitmap passed in is not owned and may be destroyed before this object; with null the object
// makes one and owns it. Both cases are reached through link_, so the members need not tell them
// apart.
TQORABitmap::TQORABitmap(vcl::TBitmap* bitmap) : TStrictObject<TQORABitmap>(kMembers, 0), wraps_(bitmap != nullptr) {
  if (!bitmap) {
    owned_ = std::make_unique<vcl::TBitmap>();
    bitmap = owned_.get();
  }
  link_ = bitmap->Link();
}

TQORABitmap::~TQORABitmap() = default;

vcl::TBitmap* TQORABitmap::Bitmap() const {
  // The lock holds only the cell with the pointer, not the bitmap, and ends on return. Use the
  // result at once and do not store it.
  std::shared_ptr<vcl::TBitmap*> alive = link_.lock();
  return alive ? *alive : nullptr;
}

HRESULT TQORABitmap::QueryOther(REFIID riid, void** ppv) {
  if (riid == IID_IQORAClassInfo) {
    *ppv = static_cast<IQORAClassInfo*>(this);  // no reference: not an IUnknown
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TQORABitmap::DoInvoke(TCallContext& call) {
  // Once the bitmap is gone, calls succeed without doing anything and leave the result as it was,
  // so a script that kept the object runs on.
  if (!Bitmap()) return S_OK;
  return TStrictObject<TQORABitmap>::DoInvoke(call);
}

HRESULT TQORABitmap::UnknownMember(TCallContext& call) {
  SetVariantInt(call.Result, 0);
  return S_OK;
}

HRESULT TQORABitmap::SizeMember(TCallContext& call, bool width) {
  vcl::TBitmap& b = *Bitmap();
  TForm form = FormOf(call, 0, 1);
  if (form == TForm::Bad) return call.BadParamCount();
  int32_t v = 0;
  // A value that is not an integer is no error here, unlike in Pixel: the size stays and the
  // current one is returned.
  if (form == TForm::Write && call.Int(0, v)) {
    try {
      width ? b.SetWidth(v) : b.SetHeight(v);
    } catch (const vcl::Exception&) {
      // A size the bitmap cannot hold leaves it as it was.
    }
  }
  SetVariantInt(call.Result, width ? b.Width() : b.Height());
  return S_OK;
}

HRESULT TQORABitmap::Width(TCallContext& call) { return SizeMember(call, true); }
HRESULT TQORABitmap::Height(TCallContext& call) { return SizeMember(call, false); }

HRESULT TQORABitmap::Pixel(TCallContext& call) {
  vcl::TBitmap& b = *Bitmap();
  TForm form = FormOf(call, 2, 3);
  if (form == TForm::Bad) return call.BadParamCount();
  int32_t x = 0, y = 0, colour = 0;
  if (!call.Int(0, x) || !call.Int(1, y)) return call.TypeMismatch();
  if (form == TForm::Write) {
    if (!call.Int(2, colour)) return call.TypeMismatch();
    // Pixels hold real colours, so a system colour is resolved first. ColorMember passes its value
    // to the brush or pen as given.
    b.SetPixel(x, y, vcl::ColorToRGB(colour));  // outside the bitmap: ignored
  }
  SetVariantInt(call.Result, b.Pixel(x, y));    // outside the bitmap: -1
  return S_OK;
}

HRESULT TQORABitmap::ColorMember(TCallContext& call, bool brush) {
  vcl::TCanvas& c = Bitmap()->Canvas();
  TForm form = FormOf(call, 0, 1);
  if (form == TForm::Bad) return call.BadParamCount();
  int32_t v = 0;
  if (form == TForm::Write && call.Int(0, v)) brush ? c.Brush().SetColor(v) : c.Pen().SetColor(v);
  SetVariantInt(call.Result, brush ? c.Brush().Color() : c.Pen().Color());
  return S_OK;
}

HRESULT TQORABitmap::BrushColor(TCallContext& call) { return ColorMember(call, true); }
HRESULT TQORABitmap::PenColor(TCallContext& call) { return ColorMember(call, false); }

HRESULT TQORABitmap::StyleMember(TCallContext& call, bool brush) {
  vcl::TCanvas& c = Bitmap()->Canvas();
  std::span<const char* const> names = brush ? std::span<const char* const>(kBrushStyles) : kPenStyles;
  TForm form = FormOf(call, 0, 1);
  if (form == TForm::Bad) return call.BadParamCount();
  if (form == TForm::Read) {
    size_t style = brush ? static_cast<size_t>(c.Brush().Style()) : static_cast<size_t>(c.Pen().Style());
    // A style beyond the table reads as an empty string instead of indexing past the end.
    SetVariantString(call.Result, style < names.size() ? names[style] : "");
    return S_OK;
  }
  if (!call.IsString(0)) return call.TypeMismatch();
  AnsiString name = call.Text(0);
  // The position of the matching name is the style value: "Dash" is entry 1 of the pen table and
  // sets style 1. Case counts, so "dash" matches nothing, leaves the pen alone and returns an
  // empty string.
  for (size_t i = 0; i < names.size(); ++i) {
    if (name != names[i]) continue;
    if (brush)
      c.Brush().SetStyle(static_cast<vcl::TBrushStyle>(i));
    else
      c.Pen().SetStyle(static_cast<vcl::TPenStyle>(i));
    SetVariantString(call.Result, name);
    return S_OK;
  }
  SetVariantString(call.Result, "");
  return S_OK;
}

HRESULT TQORABitmap::BrushStyle(TCallContext& call) { return StyleMember(call, true); }
HRESULT TQORABitmap::PenStyle(TCallContext& call) { return StyleMember(call, false); }

HRESULT TQORABitmap::Shape(TCallContext& call, int kind) {
  int32_t v[4];
  // All four coordinates are read before anything is drawn, so one bad argument leaves the picture
  // untouched.
  for (UINT i = 0; i < 4; ++i)
    if (!call.Int(i, v[i])) return call.TypeMismatch();
  vcl::TCanvas& c = Bitmap()->Canvas();
  switch (kind) {
    case 0:
      c.MoveTo(v[0], v[1]);
      c.LineTo(v[2], v[3]);
      break;
    case 1: c.Rectangle(v[0], v[1], v[2], v[3]); break;
    default: c.Ellipse(v[0], v[1], v[2], v[3]); break;
  }
  ClearVariant(call.Result);
  return S_OK;
}

HRESULT TQORABitmap::Line(TCallContext& call) { return Shape(call, 0); }
HRESULT TQORABitmap::Rectangle(TCallContext& call) { return Shape(call, 1); }
HRESULT TQORABitmap::Ellipse(TCallContext& call) { return Shape(call, 2); }

HRESULT TQORABitmap::FileMember(TCallContext& call, bool save) {
  if (!call.IsString(0)) return call.TypeMismatch();
  AnsiString name = call.Text(0);
  try {
    if (save)
      SaveByExtension(name, *Bitmap());
    else
      LoadByExtension(name, *Bitmap());
  } catch (const std::exception&) {
    // A missing file, a damaged image or a path that cannot be written: the bitmap keeps what it had.
  }
  // The result is cleared after success and failure alike, so the script gets no sign of which it
  // was.
  ClearVariant(call.Result);
  return S_OK;
}

HRESULT TQORABitmap::LoadFromFile(TCallContext& call) { return FileMember(call, false); }
HRESULT TQORABitmap::SaveToFile(TCallContext& call) { return FileMember(call, true); }

HRESULT TQORABitmap::LoadFromBlob(TCallContext& call) {
  SetVariantInt(call.Result, 0);
  return S_OK;
}
