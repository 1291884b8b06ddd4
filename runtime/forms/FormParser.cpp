#include "runtime/forms/FormParser.h"

#include <algorithm>
#include <cstring>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Lists.h"
#include "runtime/forms/FormControls.h"
#include "runtime/objects/VariantRoutines.h"

namespace {
// Converted at the first call and kept, as are the other message texts below.
const AnsiString& NoFormText() {
  static const AnsiString s = text::Utf8ToAnsi("Ошибка: Не найдено ключевое слово FORM");
  return s;
}
const AnsiString& UnknownKeywordText() {
  static const AnsiString s = text::Utf8ToAnsi("Ошибка: Неизвестное ключевое слово ");
  return s;
}
const AnsiString& UnexpectedEndText() {
  static const AnsiString s = text::Utf8ToAnsi("Ошибка: Неожиданное окончание описания формы.");
  return s;
}
const AnsiString& BadComponentText() {
  static const AnsiString s = text::Utf8ToAnsi("Ошибка: Неправильный формат описания кампонента: ");
  return s;
}
const AnsiString& BadParamsText() {
  static const AnsiString s = text::Utf8ToAnsi("Ошибка: Некорректное описание параметров: ");
  return s;
}

// The position is the class index given to CreateZDControl and must match the Index argument of
// the class in FormControls.h: TZDGRID is at 11 in both.
const char* const kKeywords[] = {"TZDLABEL",    "TZDBUTTON",   "TZDCOMBOBOX",    "TZDGROUPBOX", "TZDCHECKBOX",
                                 "TZDRADIOBUTTON", "TZDEDIT",  "TZDMEMO",        "TZDLISTBOX",  "TZDACTIVEX",
                                 "TZDSPEEDBUTTON", "TZDGRID",  "TZDIMAGE"};

// Without the cast, a signed char would make ANSI letters above 127 negative, and they would be
// trimmed as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

void TrimLeft(std::string_view& s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  s.remove_prefix(i);
}

std::string_view TrimBoth(std::string_view s) {
  TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

AnsiString First32(std::string_view s) { return AnsiString(s.substr(0, 32)); }

// The comparison is exact, so keywords count only in upper case.
int KeywordIndex(std::string_view word) {
  for (size_t i = 0; i < std::size(kKeywords); ++i)
    if (word == kKeywords[i]) return static_cast<int>(i);
  return -1;
}

// A character that is no hex digit counts as 0, so decoding itself never fails.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Little-endian: the bytes 10 01 00 00 in hex give 272. The caller makes sure that four bytes
// exist from at onward.
uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void LoadBitmapValue(vcl::TBitmap& bitmap, std::string_view hex) {
  vcl::TMemoryStream stream;
  HexToStream(stream, hex);
  // Decoding goes into a separate bitmap, so the control's own one is touched only after a
  // complete load.
  vcl::TBitmap loaded;
  try {
    loaded.LoadFromStream(stream);
  } catch (const std::exception&) {
    return;  // an image the decoder refuses leaves the bitmap as it was
  }
  bitmap.Assign(loaded);
}

// An object-valued property gets its value decoded from hex.
void SetObjectValue(TZarnDesignLib& lib, const TDesignValue& prop, std::string_view hex) {
  switch (prop.Object) {
    case TDesignObject::Font:
      FontFromHex(*static_cast<vcl::TFont*>(prop.Pointer), hex);
      break;
    case TDesignObject::Strings: {
      vcl::TMemoryStream stream;
      HexToStream(stream, hex);
      static_cast<vcl::TStrings*>(prop.Pointer)->LoadFromStream(stream);
      break;
    }
    case TDesignObject::Bitmap:
      LoadBitmapValue(*static_cast<vcl::TBitmap*>(prop.Pointer), hex);
      if (auto* image = dynamic_cast<vcl::TImage*>(lib.Control()))
        image->PictureChanged();
      else
        lib.Control()->Invalidate();
      break;
    default:
      break;
  }
}

// What one form text may make, counted over the whole text.
struct TFormBudget {
  // Passed by reference through the recursion, so nested blocks add to the same count.
  int Controls = 0;
};

AnsiString ParseList(vcl::TControl* parent, std::string_view& text, bool designMode,
                     const vcl::TNotifyEvent& onClick, TFormBudget& budget, int depth);

// The window that children of parent are placed on: parent itself, or for
// a control without a window of its own the window it sits on.
vcl::TWinControl* WindowFor(vcl::TControl* parent) {
  // Labels, speed buttons and images have no window, so their children appear beside them in the
  // surrounding window, though they are still owned by the control they were written under.
  if (auto* w = dynamic_cast<vcl::TWinControl*>(parent)) return w;
  return parent->Parent();
}
}  // namespace

std::vector<uint8_t> HexToBytes(std::string_view hex) {
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  // Digits are taken in pairs and an odd last one is dropped: "4A4" gives the single byte 74.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
  return bytes;
}

void HexToStream(vcl::TStream& stream, std::string_view hex) {
  std::vector<uint8_t> bytes = HexToBytes(hex);
  stream.SetPosition(0);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Rewound because the LoadFromStream calls that follow read from the current position.
  stream.SetPosition(0);
}

int64_t HexToInt(std::string_view text) {
  uint64_t v = 0;
  // "FF" gives 15 * 16 + 15 = 255. The unsigned arithmetic wraps, so of more than 16 digits the
  // last 16 count, and sixteen F digits give -1.
  for (char c : text) v = v * 16 + static_cast<uint64_t>(HexDigit(c));
  return static_cast<int64_t>(v);
}

void FontFromHex(vcl::TFont& font, std::string_view hex) {
  std::vector<uint8_t> b = HexToBytes(hex);
  if (b.size() < 4) return;
  uint64_t nameLength = ReadU32(b, 0);
  // The name length is checked against the bytes there are.
  if (nameLength > b.size() || b.size() - nameLength < 16) return;
  size_t n = static_cast<size_t>(nameLength);
  AnsiString name(reinterpret_cast<const char*>(b.data() + 4), n);
  auto color = static_cast<int32_t>(ReadU32(b, 4 + n));
  auto size = static_cast<int32_t>(ReadU32(b, 8 + n));
  uint32_t style = ReadU32(b, 12 + n);
  font.SetName(name);
  font.SetColor(color);
  // The size is scaled to pixels by the class library: a record's extreme
  // sizes would overflow there.
  font.SetSize(std::clamp(size, -kMaxFontPoints, kMaxFontPoints));
  vcl::TFontStyles styles = font.Style();
  if (style & 8) styles.Include(vcl::fsBold);
  if (style & 4) styles.Include(vcl::fsItalic);
  if (style & 2) styles.Include(vcl::fsUnderline);
  if (style & 1) styles.Include(vcl::fsStrikeOut);
  font.SetStyle(styles);
}

AnsiString ParseFormText(const AnsiString& code, vcl::TWinControl* target, bool designMode,
                         const vcl::TNotifyEvent& onClick) {
  TFormBudget budget;
  std::string_view text = code;
  TrimLeft(text);
  if (text.substr(0, 4) != "FORM") return NoFormText();
  size_t brace = text.find('{');
  // A form without a brace is empty, not an error.
  if (brace == std::string_view::npos) return {};
  text.remove_prefix(brace + 1);
  TrimLeft(text);
  // ParseList returns at a closing brace, hence the loop. Each round consumes text or gives an
  // error, so it ends.
  AnsiString error;
  // Text after the form's closing brace is read as further components of the form.
  while (!text.empty() && error.empty()) error = ParseList(target, text, designMode, onClick, budget, 0);
  return error;
}

AnsiString ParseFormChildren(const vcl::TNotifyEvent& onClick, vcl::TWinControl* target,
                             std::string_view& text, bool designMode) {
  return ParseComponents(target, text, designMode, onClick);
}

AnsiString ParseComponents(vcl::TControl* parent, std::string_view& text, bool designMode,
                           const vcl::TNotifyEvent& onClick) {
  // Each call counts controls and depth from zero, whatever the parent already holds.
  TFormBudget budget;
  return ParseList(parent, text, designMode, onClick, budget, 0);
}

namespace {
// Reads entries until the block's closing brace or the end of the text; both count as success, so
// a block left open at the end is accepted.
AnsiString ParseList(vcl::TControl* parent, std::string_view& text, bool designMode,
                     const vcl::TNotifyEvent& onClick, TFormBudget& budget, int depth) {
  TrimLeft(text);
  for (;;) {
    if (text.empty()) return {};
    if (text.front() == '}') {
      text.remove_prefix(1);
      TrimLeft(text);
      return {};
    }
    // Looked for only here, so that a long run of closing braces stays linear.
    size_t open = text.find('(');
    // Reaching a limit gives the same message as a missing parenthesis. The outermost block has
    // depth 0, so controls can be made at depths 0 to kMaxFormNesting - 1.
    if (open == std::string_view::npos || depth >= kMaxFormNesting || budget.Controls >= kMaxFormControls)
      return BadComponentText() + First32(text) + " ... ";
    std::string_view keyword = TrimBoth(text.substr(0, open));
    int classIndex = KeywordIndex(keyword);
    if (classIndex < 0) return UnknownKeywordText() + AnsiString(keyword);
    text.remove_prefix(open + 1);

    // The parent becomes the owner, so the control is freed with it even when its parameters fail
    // below. KeywordIndex gives 0 to 12 here, so the result is not null.
    vcl::TControl* control = CreateZDControl(classIndex, parent);
    ++budget.Controls;
    // The parent window is set before the parameters, because the lines of memos and list boxes
    // live in a window of their own, which cannot be created without a parent.
    if (vcl::TWinControl* window = WindowFor(parent)) control->SetParent(window);
    auto* zd = dynamic_cast<TZDControl*>(control);
    zd->SetDesignMode(designMode);
    control->OnClick = onClick;

    AnsiString error = ParseParams(zd->DesignLib(), text);
    if (!error.empty()) return error;
    if (text.empty()) return UnexpectedEndText();
    // A brace right after the parameters closes the block this control stands in, not one of its
    // own.
    if (text.front() == '}') {
      text.remove_prefix(1);
      TrimLeft(text);
      return {};
    }
    if (text.front() == '{') {
      text.remove_prefix(1);
      TrimLeft(text);
      // The call consumes the child block with its closing brace, so the loop goes on with the
      // control's next sibling.
      error = ParseList(control, text, designMode, onClick, budget, depth + 1);
      if (!error.empty()) return error;
    }
  }
}
}  // namespace

// Starts just after the opening parenthesis and, on success, leaves the view after the closing one
// and any blanks. Blanks alone may separate the pairs, as in Left="8" Top="16".
AnsiString ParseParams(TZarnDesignLib& lib, std::string_view& text) {
  TrimLeft(text);
  while (!text.empty() && text.front() != ')') {
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) return BadParamsText() + First32(text) + " ...";
    std::string_view name = TrimBoth(text.substr(0, equals));
    text.remove_prefix(equals + 1);
    TrimLeft(text);
    if (text.empty() || text.front() != '"') return BadParamsText() + First32(text) + " ...";
    text.remove_prefix(1);
    // The value runs to the next double quote and there is no escape, so it cannot contain one;
    // parentheses and braces inside it are plain text.
    size_t quote = text.find('"');
    if (quote == std::string_view::npos) return BadParamsText() + First32(text) + " ...";
    std::string_view value = text.substr(0, quote);
    text.remove_prefix(quote + 1);
    TrimLeft(text);

    AnsiString propName(name);
    // Read first to learn the property's kind. An unknown name comes back as an empty plain value
    // and goes to SetProperty, which ignores it.
    TDesignValue prop = lib.GetProperty(propName);
    if (prop.IsObject()) {
      try {
        SetObjectValue(lib, prop, value);
      } catch (const std::exception&) {
        // A value the class library refuses leaves the property as it was.
      }
    } else {
      com::Variant v;
      SetVariantString(v.get(), AnsiString(value));
      lib.SetProperty(propName, *v);
    }
  }
  // The loop ends at a closing parenthesis or at the end of the text, and only the first completes
  // the list.
  if (text.empty()) return UnexpectedEndText();
  text.remove_prefix(1);
  TrimLeft(text);
  return {};
}
