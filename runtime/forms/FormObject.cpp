/*
 * Answers script calls on a form control's properties and on the fonts and string lists those
 * properties hold. FindName turns a member name into an index, and DoInvoke works on that index.
 * TFormObject passes both steps to the control's property library and wraps object values on the
 * way out. The font and list wrappers keep a raw pointer beside a weak link to the library, and
 * DoInvoke tests that link before it uses the pointer.
 */
#include "runtime/forms/FormObject.h"

#include <array>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/Lists.h"
#include "runtime/forms/FormControls.h"
#include "runtime/forms/GridCells.h"
#include "runtime/objects/QORABitmap.h"

namespace {
// The order fixes the ids: the case labels in TQORAFont::DoInvoke are positions in this array, so
// "Size" must stay at 2.
constexpr std::array<const char*, 4> kFontNames = {"Name", "Color", "Size", "Style"};
constexpr std::array<const char*, 5> kStringsNames = {"Count", "String", "Clear", "Add", "IndexOf"};

template <size_t N>
DISPID IndexIn(const std::array<const char*, N>& names, const AnsiString& name) {
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<DISPID>(i);
  // DISPID_UNKNOWN is -1, which the range checks in DoInvoke turn away.
  return DISPID_UNKNOWN;
}

// The value a wrapper's member works on: the put value of a property put,
// else the only (first) argument. Null without arguments.
const VARIANT* ValueOf(const TCallContext& call) {
  if (call.Count() == 0) return nullptr;
  // In String(2) = "x" argument 0 is the index 2, so the text has to come from the put value.
  return (call.Flags & DISPATCH_PROPERTYPUT) ? &call.PutValue() : &call.Arg(0);
}

IDispatch* WrapObject(const TDesignValue& prop, const TDesignLink& link) {
  switch (prop.Object) {
    case TDesignObject::Font: return new TQORAFont(static_cast<vcl::TFont*>(prop.Pointer), link);
    case TDesignObject::Strings: return new TQORAStrings(static_cast<vcl::TStrings*>(prop.Pointer), link);
    case TDesignObject::Bitmap: return new TQORABitmap(static_cast<vcl::TBitmap*>(prop.Pointer));
    case TDesignObject::Cells: {
      IDispatch* d = nullptr;
      // The cell store is a COM object itself and needs no wrapper. QueryInterface adds a
      // reference, so the store can outlive the grid, whose destructor releases just its own.
      static_cast<TGridCells*>(prop.Pointer)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
      return d;
    }
    default: return nullptr;
  }
}
}  // namespace

// A null library leaves an empty link, which Lib() reports just like a freed control.
TFormObject::TFormObject(TZarnDesignLib* lib) : lib_(lib ? lib->Link() : TDesignLink()) {}

TZarnDesignLib* TFormObject::Lib() const {
  auto alive = lib_.lock();
  // The pointer is borrowed for the current call; the next call has to ask again.
  return alive ? *alive : nullptr;
}

DISPID TFormObject::FindName(const AnsiString& name) {
  TZarnDesignLib* lib = Lib();
  return lib ? lib->IndexOfName(name) : DISPID_UNKNOWN;
}

HRESULT TFormObject::DoInvoke(TCallContext& call) {
  TZarnDesignLib* lib = Lib();
  if (!lib) {
    // A call on a freed control succeeds with a cleared result, so the script carries on.
    ClearVariant(call.Result);
    return S_OK;
  }
  if (call.Id < 0 || call.Id >= lib->Count()) return S_OK;
  AnsiString name = lib->NameAt(call.Id);
  // The result slot, not the call's flags, decides between reading and writing.
  if (call.Result) {
    TDesignValue prop = lib->GetProperty(name);
    if (prop.IsObject())
      SetVariantDispatch(call.Result, WrapObject(prop, lib->Link()));
    else
      CopyValueToVariant(call.Result, *prop.Value);  // an alignment reads as its value 0 to 6
    return S_OK;
  }
  // A property named as a bare statement brings no value to put.
  if (call.Count() == 0) return S_OK;
  lib->SetProperty(name, call.PutValue());
  return S_OK;
}

TQORAFont::TQORAFont(vcl::TFont* font, TDesignLink owner) : font_(font), owner_(std::move(owner)) {}

vcl::TFont* TQORAFont::Font() const { return owner_.expired() ? nullptr : font_; }

DISPID TQORAFont::FindName(const AnsiString& name) { return IndexIn(kFontNames, name); }

HRESULT TQORAFont::DoInvoke(TCallContext& call) {
  vcl::TFont* font = Font();
  if (!font || call.Id < 0 || call.Id >= static_cast<DISPID>(kFontNames.size())) {
    ClearVariant(call.Result);
    return S_OK;
  }
  if (call.Result) {
    switch (call.Id) {
      case 0: SetVariantString(call.Result, font->Name()); break;
      case 1: SetVariantInt(call.Result, font->Color()); break;
      case 2: SetVariantInt(call.Result, font->Size()); break;
      case 3: {
        vcl::TFontStyles s = font->Style();
        // Bold with underline reads as 8 + 2 = 10.
        int32_t bits = (s.Contains(vcl::fsBold) ? 8 : 0) | (s.Contains(vcl::fsItalic) ? 4 : 0) |
                       (s.Contains(vcl::fsUnderline) ? 2 : 0) | (s.Contains(vcl::fsStrikeOut) ? 1 : 0);
        SetVariantInt(call.Result, bits);
        break;
      }
    }
    return S_OK;
  }
  const VARIANT* value = ValueOf(call);
  if (!value) return S_OK;
  int32_t n = 0;
  // The name is handled before the number conversion, which would turn away a text such as a
  // typeface name.
  if (call.Id == 0) {
    font->SetName(VariantToText(*value));
    return S_OK;
  }
  if (!VariantToInt(*value, n)) return S_OK;  // a value that is no number changes nothing
  switch (call.Id) {
    case 1: font->SetColor(n); break;
    case 2: font->SetSize(n); break;
    case 3: {
      vcl::TFontStyles s = font->Style();
      if (n & 8) s.Include(vcl::fsBold);
      if (n & 4) s.Include(vcl::fsItalic);
      if (n & 2) s.Include(vcl::fsUnderline);
      if (n & 1) s.Include(vcl::fsStrikeOut);
      font->SetStyle(s);
      break;
    }
  }
  return S_OK;
}

TQORAStrings::TQORAStrings(vcl::TStrings* strings, TDesignLink owner)
    : strings_(strings), owner_(std::move(owner)) {}

vcl::TStrings* TQORAStrings::Strings() const { return owner_.expired() ? nullptr : strings_; }

DISPID TQORAStrings::FindName(const AnsiString& name) {
  return strings_ ? IndexIn(kStringsNames, name) : DISPID_UNKNOWN;
}

HRESULT TQORAStrings::DoInvoke(TCallContext& call) {
  vcl::TStrings* list = Strings();
  if (!list || call.Id < 0 || call.Id >= static_cast<DISPID>(kStringsNames.size())) {
    ClearVariant(call.Result);
    return S_OK;
  }
  const VARIANT* value = ValueOf(call);
  // String needs an argument here only when read, for its index; its write form checks its own
  // count below.
  bool needsArgument = call.Id == 3 || call.Id == 4 || (call.Id == 1 && call.Result);
  if (needsArgument && !value) return call.BadParamCount();

  if (call.Result) {
    switch (call.Id) {
      case 0: SetVariantInt(call.Result, list->Count()); break;
      case 1: {
        int32_t index = -1;
        // A list of three lines accepts 0 to 2; another index reads as a cleared result.
        if (VariantToInt(call.Arg(0), index) && index >= 0 && index < list->Count())
          SetVariantString(call.Result, list->Strings(index));
        else
          ClearVariant(call.Result);
        break;
      }
      // Methods called for their value come with a result slot too, so Clear and Add change the
      // list in this branch as well.
      case 2:
        list->Clear();
        ClearVariant(call.Result);
        break;
      case 3: SetVariantInt(call.Result, list->Add(VariantToText(*value))); break;
      case 4: SetVariantInt(call.Result, list->IndexOf(VariantToText(*value))); break;
    }
    return S_OK;
  }

  switch (call.Id) {
    case 1: {
      // The put value is counted with the arguments: String(1) = "x" counts two, and with fewer
      // either the index or the text is absent.
      if (call.Count() < 2) return S_OK;
      int32_t index = -1;
      if (VariantToInt(call.Arg(0), index) && index >= 0 && index < list->Count()) list->SetStrings(index, VariantToText(call.PutValue()));
      break;
    }
    case 2: list->Clear(); break;
    case 3: list->Add(VariantToText(*value)); break;
    // Count and IndexOf have no effect without a result slot.
    default: break;
  }
  return S_OK;
}
