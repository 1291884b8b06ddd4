/*
 * Converts a script project between one binary file of nested tag-and-size blocks and a folder
 * with a text manifest, script files and PNG glyphs. Both directions meet in Project:
 * ReadProjectFile and ReadFolder fill one, WriteProjectFile and WriteFolder turn one back into
 * bytes or files. Texts are Windows-1251 inside Project and UTF-8 in the folder's text files;
 * scrambled bodies are held readable and scrambled again on writing. Unpacking packs its result
 * again in memory and compares the bytes, so a change to a reader needs the matching change in its
 * writer.
 */
#include "platform/outside/programs/ProjectPack.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/text/Ansi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/ImageCodecs.h"

// The manifest, one statement a line ("#" starts a comment line):
//   nuvo-project 1
//   container <version> <word>        the file header's version and ignored word
//   doctype "<text>"                  or: document <file>
//   project <1|2>
//   language JScript|VBScript|<number>
//   function "<name>" <file> [scrambled]
//   menu "<name>"
//     item caption="..." shortcut="..." function="..." name="..." [glyph=<file>] [reserved=<n>]
//       item ...                      two more spaces: a child of the item above
//   form "<name>" kind=<n> left=<n> top=<n> width=<n> height=<n> caption="..." file=<file> [scrambled]
//   tail <file>
// Quoted texts are UTF-8 with the escapes \\ \" \r \n \t and \xHH (a raw byte).
namespace projectpack {
namespace fs = std::filesystem;

namespace {
// The first word of a file, written and demanded. U32 puts the low byte first, so the file begins
// with the bytes 20 6D 73 7A.
constexpr uint32_t kMagic = 0x7A736D20;
// For functions, as for forms below, the second tag marks a body that lies scrambled in the file;
// the fields are the same under both.
constexpr uint32_t kFunctionV1 = 0x80010001, kFunctionV2 = 0x80010002, kFunctionList = 0x80020001;
constexpr uint32_t kMenuItem = 0x80030001, kMenu = 0x80040001, kMenuList = 0x80050001;
// Under the second project tag a form list follows the function list; under the first there is
// none.
constexpr uint32_t kProjectV1 = 0x80060001, kProjectV2 = 0x80060002;
constexpr uint32_t kFormV1 = 0x80070001, kFormV2 = 0x80070002, kFormList = 0x80080001;
// 16 x 16 pixels with one 32-bit colour each, 1024 bytes in the file.
constexpr size_t kGlyphColours = 256;
// Folders a user writes stay far below this; it only bounds a hostile manifest.
constexpr size_t kMaxDepth = 64;

// Adds each byte's index modulo 256 to it, or takes it off again, so the two directions undo each
// other. "AAA" becomes "ABC"; a sum past 255 wraps, 0xFF at index 1 giving 0x00, and the
// subtraction wraps back.
std::string Scramble(std::string s, bool scramble) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto shift = static_cast<uint8_t>(i % 256);
    auto b = static_cast<uint8_t>(s[i]);
    s[i] = static_cast<char>(scramble ? b + shift : b - shift);
  }
  return s;
}

// ---- the file ----

class Writer {
 public:
  Writer& U8(uint8_t v) {
    out_.push_back(static_cast<char>(v));
    return *this;
  }
  // Low byte first whatever the machine's own byte order; Reader::U32 and the patch in End rely on
  // the same order.
  Writer& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Writer& Raw(std::string_view s) {
    out_.append(s);
    return *this;
  }
  Writer& String(std::string_view s) { return U32(static_cast<uint32_t>(s.size())).Raw(s); }
  // The count includes the closing zero: "DocType" has seven letters and is written with count 8.
  // String above counts the bytes alone.
  Writer& ZString(std::string_view s) { return U32(static_cast<uint32_t>(s.size() + 1)).Raw(s).U8(0); }
  // Writes the tag and a size of 0 as a placeholder, whose offset goes on the stack. Blocks nest,
  // and each Begin needs its End before Take, or the 0 stays in the bytes.
  Writer& Begin(uint32_t tag) {
    U32(tag);
    open_.push_back(out_.size());
    return U32(0);
  }
  // Fills in the size of the innermost open block, leaving out the 8 bytes of tag and size: a
  // block with a single U32 gets size 4. Needs an open block, since back() on an empty vector is
  // undefined.
  Writer& End() {
    size_t at = open_.back();
    open_.pop_back();
    auto size = static_cast<uint32_t>(out_.size() - at - 4);
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<char>(size >> (8 * i));
    return *this;
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  std::vector<size_t> open_;
};

// The document the IDE writes for a script project: a schema with the one
// parameter "DocType", its value, and the empty blocks readers expect.
std::string PlainDocument(std::string_view docType) {
  constexpr int32_t kDocTypeId = 1000001;
  constexpr uint32_t kStringType = 3;
  Writer w;
  // The schema comes to 41 bytes, two headers of 8 and then 4 + 4 + 1 + 12 + 4, and PlainDocType
  // counts on that.
  w.Begin(0x20001).Begin(0x10001).U32(static_cast<uint32_t>(kDocTypeId)).U32(kStringType).U8(0).ZString("DocType");
  w.U32(0).End().End();
  // The value carries its own closing zero and its count includes it, so "NUVO" is stored with
  // count 5.
  std::string value(docType);
  value.push_back('\0');
  w.Begin(0x30001).U32(static_cast<uint32_t>(kDocTypeId)).String(value).End();
  // Each of these is a bare header of 8 bytes, which makes the document for "NUVO" 41 + 21 + 32 =
  // 94 bytes long.
  for (uint32_t tag : {0x50001u, 0x130002u, 0x100001u, 0x70001u}) w.Begin(tag).End();
  return w.Take();
}

// Children are written inside their parent's block, so the size End fills in covers the whole
// subtree. The field order has to match ReadItem.
void WriteItem(Writer& w, const MenuItem& item) {
  w.Begin(kMenuItem).U32(item.Reserved);
  w.String(item.Caption).String(item.ShortCut).String(item.Function).String(item.Name);
  // The flag says whether colours follow. Their number is not written, so a glyph that is not
  // empty must have exactly kGlyphColours entries, or ReadItem would take colours for the child
  // count.
  w.U8(item.Glyph.empty() ? 0 : 1);
  for (uint32_t c : item.Glyph) w.U32(c);
  w.U32(static_cast<uint32_t>(item.Children.size()));
  for (const auto& child : item.Children) WriteItem(w, child);
  w.End();
}

class Reader {
 public:
  // Keeps a view and no copy, so the bytes must outlive the reader. Reads are bounded by end_, the
  // end of the innermost block entered. A failed String or Enter may already have moved pos_, so
  // parsing has to stop at the first false.
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool U8(uint8_t& v) {
    if (pos_ + 1 > end_) return false;
    v = static_cast<uint8_t>(bytes_[pos_++]);
    return true;
  }
  bool U32(uint32_t& v) {
    // pos_ never passes end_, so the difference cannot wrap.
    if (end_ - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes_[pos_ + i])} << (8 * i);
    pos_ += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u = 0;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool String(std::string& s) {
    uint32_t n = 0;
    // The count is checked against what is left of the block before anything is copied, so a huge
    // one fails without an allocation.
    if (!U32(n) || n > end_ - pos_) return false;
    s.assign(bytes_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  // Enters a block of the given tag; its payload becomes the readable range.
  bool Enter(uint32_t want, uint32_t* got = nullptr) {
    uint32_t tag = 0, size = 0;
    // A block may not reach past the one around it, which keeps nested ranges inside each other.
    if (!U32(tag) || !U32(size) || size > end_ - pos_) return false;
    if (got) *got = tag;
    // With got given, want is ignored and the caller judges the tag, as ReadScript does where two
    // versions are possible.
    if (!got && tag != want) return false;
    ends_.push_back(end_);
    end_ = pos_ + size;
    return true;
  }
  // Leaves the block; bytes left unread in it are what a folder cannot keep.
  bool Leave() {
    // Needs a successful Enter before it. pos_ jumps to the block's end even when bytes were left
    // over; the false then makes the parsers refuse the file.
    bool whole = pos_ == end_;
    pos_ = end_;
    end_ = ends_.back();
    ends_.pop_back();
    return whole;
  }
  size_t Pos() const { return pos_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  // Initialised from bytes_, so it must stay declared after it.
  size_t end_ = bytes_.size();
  std::vector<size_t> ends_;
};

// Mirror of WriteItem. The limit bounds the recursion: top items have depth 0, depth 64 is still
// read and 65 is refused.
bool ReadItem(Reader& r, MenuItem& item, size_t depth) {
  if (depth > kMaxDepth || !r.Enter(kMenuItem)) return false;
  uint8_t flags = 0;
  uint32_t count = 0;
  if (!r.U32(item.Reserved) || !r.String(item.Caption) || !r.String(item.ShortCut) || !r.String(item.Function) ||
      !r.String(item.Name) || !r.U8(flags) || flags > 1)
    return false;
  if (flags) {
    item.Glyph.resize(kGlyphColours);
    for (auto& c : item.Glyph)
      if (!r.U32(c)) return false;
  }
  if (!r.U32(count)) return false;
  // The count comes from the file, so nothing is reserved for it; a false one fails as soon as the
  // block has no further child to enter.
  for (uint32_t i = 0; i < count; ++i) {
    MenuItem child;
    if (!ReadItem(r, child, depth + 1)) return false;
    item.Children.push_back(std::move(child));
  }
  return r.Leave();
}

// Reads the fields in the order WriteProjectFile writes them. On failure p is left partly filled,
// so the caller passes a scratch object.
bool ReadScript(Reader& r, Project& p) {
  uint32_t tag = 0, count = 0;
  if (!r.Enter(0, &tag) || (tag != kProjectV1 && tag != kProjectV2)) return false;
  p.Version = tag == kProjectV1 ? 1 : 2;
  if (!r.Enter(kMenuList) || !r.U32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    Menu menu;
    uint32_t items = 0;
    if (!r.Enter(kMenu) || !r.String(menu.Name) || !r.U32(items)) return false;
    for (uint32_t j = 0; j < items; ++j) {
      MenuItem item;
      if (!ReadItem(r, item, 0)) return false;
      menu.Items.push_back(std::move(item));
    }
    if (!r.Leave()) return false;
    p.Menus.push_back(std::move(menu));
  }
  if (!r.Leave() || !r.Enter(kFunctionList) || !r.U32(p.Language) || !r.U32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    Function f;
    uint32_t ftag = 0;
    if (!r.Enter(0, &ftag) || (ftag != kFunctionV1 && ftag != kFunctionV2)) return false;
    f.Scrambled = ftag == kFunctionV2;
    if (!r.String(f.Name) || !r.String(f.Params) || !r.String(f.Body) || !r.Leave()) return false;
    // Scrambled stays set after this, which tells WriteProjectFile to scramble the body again.
    if (f.Scrambled) f.Body = Scramble(f.Body, false);
    p.Functions.push_back(std::move(f));
  }
  if (!r.Leave()) return false;
  if (p.Version == 2) {
    if (!r.Enter(kFormList) || !r.U32(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      Form form;
      uint32_t ftag = 0;
      if (!r.Enter(0, &ftag) || (ftag != kFormV1 && ftag != kFormV2)) return false;
      form.Scrambled = ftag == kFormV2;
      if (!r.U32(form.Kind) || !r.I32(form.Left) || !r.I32(form.Top) || !r.I32(form.Width) || !r.I32(form.Height) ||
          !r.String(form.Name) || !r.String(form.Caption) || !r.String(form.Code) || !r.Leave())
        return false;
      if (form.Scrambled) form.Code = Scramble(form.Code, false);
      p.Forms.push_back(std::move(form));
    }
    if (!r.Leave()) return false;
  }
  return r.Leave();
}

// The type of a plain document, or false when the document is any other.
bool PlainDocType(std::string_view doc, std::string& type) {
  // The value block follows the schema, whose size the plain document fixes.
  const std::string empty = PlainDocument("");
  // The schema's fields in the order PlainDocument writes them, 41 in total. The value block
  // starts there; behind its header and id, at 41 + 8 + 4 = 53, lies the text's count.
  constexpr size_t kSchemaSize = 8 + 8 + 4 + 4 + 1 + 4 + 8 + 4;
  constexpr size_t kValueField = kSchemaSize + 8 + 4;
  if (doc.size() < kValueField + 4) return false;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= uint32_t{static_cast<uint8_t>(doc[kValueField + i])} << (8 * i);
  // The count includes the closing zero, so a count of 0 would make n - 1 wrap. For "NUVO" it is 5
  // and four letters are taken.
  if (n == 0 || n > doc.size() - kValueField - 4) return false;
  type.assign(doc.substr(kValueField + 4, n - 1));
  // Only a rebuilt document that matches in each byte counts as plain. One that differs anywhere
  // is kept as bytes by the caller, so nothing in it is lost.
  return PlainDocument(type) == doc;
}
}  // namespace

// The result depends on p alone, which lets ReadProjectFile and UnpackFile use it to check a round
// trip.
std::string WriteProjectFile(const Project& p) {
  Writer w;
  w.U32(kMagic).U32(p.ContainerVersion).U32(p.HeaderWord);
  w.Raw(p.KeepDocument ? p.Document : PlainDocument(p.DocType));
  w.Begin(p.Version == 1 ? kProjectV1 : kProjectV2);
  w.Begin(kMenuList).U32(static_cast<uint32_t>(p.Menus.size()));
  for (const auto& menu : p.Menus) {
    w.Begin(kMenu).String(menu.Name).U32(static_cast<uint32_t>(menu.Items.size()));
    for (const auto& item : menu.Items) WriteItem(w, item);
    w.End();
  }
  w.End();
  w.Begin(kFunctionList).U32(p.Language).U32(static_cast<uint32_t>(p.Functions.size()));
  for (const auto& f : p.Functions) {
    w.Begin(f.Scrambled ? kFunctionV2 : kFunctionV1).String(f.Name).String(f.Params);
    w.String(f.Scrambled ? Scramble(f.Body, true) : f.Body).End();
  }
  w.End();
  // A version 1 block ends after its functions; ReadScript would find a form list there as unread
  // bytes and refuse the file.
  if (p.Version != 1) {
    w.Begin(kFormList).U32(static_cast<uint32_t>(p.Forms.size()));
    for (const auto& form : p.Forms) {
      w.Begin(form.Scrambled ? kFormV2 : kFormV1).U32(form.Kind);
      w.U32(static_cast<uint32_t>(form.Left)).U32(static_cast<uint32_t>(form.Top));
      w.U32(static_cast<uint32_t>(form.Width)).U32(static_cast<uint32_t>(form.Height));
      w.String(form.Name).String(form.Caption).String(form.Scrambled ? Scramble(form.Code, true) : form.Code).End();
    }
    w.End();
  }
  w.End();
  w.Raw(p.Tail);
  return w.Take();
}

// out is assigned only after the last check, so a refused file leaves the caller's project as it
// was, with the reason in why.
bool ReadProjectFile(std::string_view bytes, Project& out, std::string& why) {
  Project p;
  Reader r(bytes);
  uint32_t magic = 0;
  if (!r.U32(magic) || magic != kMagic || !r.U32(p.ContainerVersion) || !r.U32(p.HeaderWord)) {
    why = "not a project file";
    return false;
  }
  // The document's blocks come first; the first script block is the project.
  size_t at = 12;
  // Steps from block to block by size alone, without looking inside. A plain document's schema
  // block at offset 12 has size 33, so the next block is looked for at 12 + 8 + 33 = 53.
  while (true) {
    if (bytes.size() - at < 8) {
      why = "the file holds no script project";
      return false;
    }
    Reader head(bytes.substr(at));
    uint32_t tag = 0, size = 0;
    head.U32(tag);
    head.U32(size);
    // Only the upper half is compared, so a project tag of an unknown version also ends the walk
    // and is then refused by ReadScript.
    if ((tag & 0xFFFF0000u) == 0x80060000u) break;
    if (size > bytes.size() - at - 8) {
      why = "a block of the document runs past the end of the file";
      return false;
    }
    at += 8 + size;
  }
  std::string_view doc = bytes.substr(12, at - 12);
  if (!PlainDocType(doc, p.DocType)) {
    // PlainDocType may have set the type before its comparison failed.
    p.DocType.clear();
    p.KeepDocument = true;
    p.Document.assign(doc);
  }
  Reader body(bytes.substr(at));
  if (!ReadScript(body, p)) {
    why = "the script project is damaged or holds bytes past its fields";
    return false;
  }
  // Pos() counts from the start of the project block and now stands right behind it, so the tail
  // is whatever follows that block.
  p.Tail.assign(bytes.substr(at + body.Pos()));
  // Whatever the reader let pass must come out again as it was.
  if (WriteProjectFile(p) != bytes) {
    why = "the file holds what a project folder does not keep";
    return false;
  }
  out = std::move(p);
  return true;
}

// ---- the folder ----

namespace {
std::string Utf8(std::string_view ansi) { return text::AnsiToUtf8(ansi); }
std::string Ansi(std::string_view utf8) { return text::Utf8ToAnsi(utf8); }

// A quoted manifest text of a Windows-1251 text.
std::string Quote(std::string_view ansi) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : ansi) {
    auto b = static_cast<uint8_t>(ch);
    // The continue in these cases goes on with the loop's next character; only the break reaches
    // the code below the switch.
    switch (ch) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    // Control bytes, and the one byte the code page leaves without a letter.
    if (b < 0x20 || b == 0x7F || b == 0x98) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      // The code page has one byte per letter, so each can be converted by itself.
      out += Utf8(std::string_view(&ch, 1));
    }
  }
  return out + "\"";
}

// "\r\n" inside a text stands as "\n" in its file, with one "\n" after the text.
std::string ToFile(std::string_view ansi) {
  std::string out;
  for (size_t i = 0; i < ansi.size(); ++i) {
    // Only a pair loses its carriage return: "a\r\nb" becomes "a\nb". A lone line feed looks the
    // same in the file and comes back as a pair, which the comparison in UnpackFile notices.
    if (ansi[i] == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') continue;
    out += ansi[i];
  }
  return Utf8(out) + "\n";
}

// Undoes ToFile. Just one closing line break is removed, in either form, so "a\n\n" gives "a\r\n".
std::string FromFile(std::string_view utf8) {
  std::string s(utf8);
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0)
    s.resize(s.size() - 2);
  else if (!s.empty() && s.back() == '\n')
    s.pop_back();
  std::string ansi = Ansi(s), out;
  for (size_t i = 0; i < ansi.size(); ++i) {
    // The next round adds the carriage return again, so a file saved with either kind of line
    // break gives the same text.
    if (ansi[i] == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') continue;
    if (ansi[i] == '\n') out += '\r';
    out += ansi[i];
  }
  return out;
}

bool ReadWhole(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // For an empty file this sets the fail state of s and not of in, so the file still reads as an
  // empty text.
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

bool WriteWhole(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// File names of the folder: the element's name where it makes one, unique.
class Names {
 public:
  std::string Take(std::string_view ansi, std::string_view ext) {
    std::string base;
    // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from passing for
    // control characters.
    for (char c : Utf8(ansi))
      base += (c == '/' || c == '\\' || static_cast<uint8_t>(c) < 0x20) ? '_' : c;
    if (base.empty() || base == "." || base == "..") base = "unnamed";
    std::string name = base + std::string(ext);
    // insert reports false for a name already taken. Two JScript functions named Main get Main.js
    // and Main~2.js.
    for (int n = 2; !used_.insert(name).second; ++n) name = base + "~" + std::to_string(n) + std::string(ext);
    return name;
  }

 private:
  std::set<std::string> used_;
};

// Statement reads all three forms back, so a language without a name here survives as its number.
std::string LanguageName(uint32_t language) {
  if (language == 0) return "JScript";
  if (language == 1) return "VBScript";
  return std::to_string(language);
}

// WriteFolder and FunctionLine both build the "Params:" lead from this; if they disagreed, the
// parameters would be read as part of the body.
std::string CommentOf(uint32_t language) { return language == 1 ? "'" : "//"; }

// Colours run down the columns, at index x * 16 + y: entry 35 is the pixel at x 2, y 3. LoadGlyph
// uses the same order. glyph must hold 256 colours, so only items with a glyph may come here.
bool SaveGlyph(const std::vector<uint32_t>& glyph, const fs::path& path, std::string& why) {
  vcl::TBitmap bmp(16, 16);
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y) bmp.SetPixel(x, y, static_cast<int32_t>(glyph[x * 16 + y]));
  try {
    vcl::SavePngFile(bmp, Ansi(path.string()));
  } catch (const std::exception& e) {
    why = "cannot write " + path.string() + ": " + e.what();
    return false;
  }
  return true;
}

bool LoadGlyph(const fs::path& path, std::vector<uint32_t>& glyph, std::string& why) {
  vcl::TBitmap bmp;
  try {
    vcl::TMemoryStream s;
    s.LoadFromFile(Ansi(path.string()));
    vcl::LoadPng(s, bmp, vcl::TPngAlpha::Ignore);
  } catch (const std::exception& e) {
    why = path.string() + ": " + e.what();
    return false;
  }
  if (bmp.Width() != 16 || bmp.Height() != 16) {
    why = path.string() + ": a menu glyph is 16 x 16 pixels";
    return false;
  }
  glyph.assign(kGlyphColours, 0);
  // The mask drops the high byte, so a glyph that uses it differs after loading and UnpackFile
  // refuses the project.
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y) glyph[x * 16 + y] = static_cast<uint32_t>(bmp.Pixel(x, y)) & 0x00FFFFFFu;
  return true;
}

// Each item is followed at once by its children one level deeper; FolderReader::Item rebuilds the
// tree from the indent alone. pictures gathers pointers into items, so the project must stay
// unchanged until they are saved. glyphs counts through all levels of a menu, which keeps its
// picture names apart.
void WriteItems(std::ostream& m, const std::vector<MenuItem>& items, size_t depth, const std::string& menuFile,
                int& glyphs, std::vector<std::pair<std::string, const MenuItem*>>& pictures) {
  for (const auto& item : items) {
    m << std::string(2 * depth, ' ') << "item caption=" << Quote(item.Caption);
    // Empty texts and a zero reserved word are left out, because Item takes a missing key as
    // exactly that.
    if (!item.ShortCut.empty()) m << " shortcut=" << Quote(item.ShortCut);
    if (!item.Function.empty()) m << " function=" << Quote(item.Function);
    if (!item.Name.empty()) m << " name=" << Quote(item.Name);
    if (item.Reserved) m << " reserved=" << item.Reserved;
    if (!item.Glyph.empty()) {
      std::string file = "glyphs/" + menuFile + "-" + std::to_string(++glyphs) + ".png";
      m << " glyph=" << file;
      pictures.emplace_back(file, &item);
    }
    m << "\n";
    WriteItems(m, item.Children, depth + 1, menuFile, glyphs, pictures);
  }
}

// One manifest line in words: bare words, quoted texts and key=value pairs.
struct Line {
  size_t number = 0;
  // Leading spaces only; a tab ends the count.
  size_t indent = 0;
  std::vector<std::string> words{};  // texts already in Windows-1251
  std::map<std::string, std::string> keys{};
};

// Starts with i on the opening quote and leaves it just past the closing one. Returns false on an
// unknown escape or when the closing quote is missing; ansi may then be partly filled.
bool ParseQuoted(std::string_view s, size_t& i, std::string& ansi) {
  std::string utf8run;
  // UTF-8 is converted in runs, since a letter may take several bytes. A \x byte already belongs
  // to the code page and must bypass the conversion, so the run before it is flushed first to keep
  // the order.
  auto flush = [&] {
    ansi += Ansi(utf8run);
    utf8run.clear();
  };
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      flush();
      ++i;
      return true;
    }
    if (c != '\\') {
      utf8run += c;
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '"': utf8run += '"'; break;
      case '\\': utf8run += '\\'; break;
      case 'r': utf8run += '\r'; break;
      case 'n': utf8run += '\n'; break;
      case 't': utf8run += '\t'; break;
      case 'x': {
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
          return false;
        flush();
        ansi += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// The line form "Main" kind=1 gives the words form and Main and the key kind with the value 1. A
// carriage return counts as a blank, so a manifest with "\r\n" line ends reads the same.
bool ParseLine(std::string_view s, Line& line, std::string& why) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  line.indent = i;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r') {
      ++i;
      continue;
    }
    std::string key, value;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '=' && s[i] != '"' && s[i] != '\r') ++i;
    std::string word(s.substr(start, i - start));
    // Has to be known before the quote is looked at: key="text" is a pair, while word"text" is an
    // error.
    bool pair = i < s.size() && s[i] == '=';
    if (pair) {
      key = word;
      ++i;
    }
    if (i < s.size() && s[i] == '"') {
      if (!word.empty() && !pair) {
        why = "a quote inside a word";
        return false;
      }
      if (!ParseQuoted(s, i, value)) {
        why = "an unfinished or bad quoted text";
        return false;
      }
    } else if (pair) {
      size_t vstart = i;
      while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') ++i;
      value = Ansi(s.substr(vstart, i - vstart));
    } else {
      value = Ansi(word);
    }
    if (pair) {
      if (!line.keys.emplace(key, value).second) {
        why = "\"" + key + "\" given twice";
        return false;
      }
    } else {
      line.words.push_back(value);
    }
  }
  return true;
}

// stoll alone would read "12x" as 12, so used must cover the whole text. It throws when there are
// no digits and when the value exceeds 64 bits; both count as no number. out may have changed even
// when the range test fails.
bool ToInt(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    out = std::stoll(text, &used, 10);
  } catch (...) {
    return false;
  }
  return used == text.size() && out >= lo && out <= hi;
}

class FolderReader {
 public:
  // Holds the project and the error text by reference; both must outlive the reader.
  FolderReader(const fs::path& folder, Project& p, std::string& why) : folder_(folder), p_(p), why_(why) {}

  // Statements take effect in manifest order, and later ones use earlier ones: FunctionLine needs
  // the language, FormLine the project version and Item its menu. The first error ends the run
  // with p_ partly filled.
  bool Run() {
    std::string manifest;
    if (!ReadWhole(folder_ / "project.txt", manifest)) return Fail(0, "cannot read project.txt");
    std::istringstream in(manifest);
    std::string text;
    size_t number = 0;
    bool headed = false;
    while (std::getline(in, text)) {
      ++number;
      size_t first = text.find_first_not_of(" \t\r");
      if (first == std::string::npos || text[first] == '#') continue;
      Line line;
      line.number = number;
      std::string why;
      if (!ParseLine(text, line, why)) return Fail(number, why);
      if (line.words.empty()) return Fail(number, "a line without a statement");
      const std::string& what = line.words[0];
      if (!headed) {
        if (what != "nuvo-project" || line.words.size() != 2 || line.words[1] != "1")
          return Fail(number, "the manifest begins with \"nuvo-project 1\"");
        headed = true;
        continue;
      }
      if (!Statement(line)) return false;
    }
    if (!headed) return Fail(number, "the manifest begins with \"nuvo-project 1\"");
    return true;
  }

 private:
  bool Fail(size_t line, const std::string& what) {
    why_ = "project.txt" + (line ? ":" + std::to_string(line) : std::string()) + ": " + what;
    return false;
  }

  // words counts the statement itself, so 2 means one value.
  bool Args(const Line& l, size_t words, std::initializer_list<const char*> allowed) {
    if (l.words.size() != words) return Fail(l.number, "\"" + l.words[0] + "\" takes " + std::to_string(words - 1) + " value(s)");
    for (const auto& [key, value] : l.keys) {
      bool known = false;
      for (const char* a : allowed) known = known || key == a;
      if (!known) return Fail(l.number, "unknown key \"" + key + "\"");
    }
    return true;
  }

  bool File(const Line& l, const std::string& ansiName, std::string& out) {
    fs::path rel(Utf8(ansiName));
    // An absolute path would replace folder_ in the join below instead of extending it; the loop
    // after this refuses ".." parts for the same end.
    if (rel.empty() || rel.is_absolute()) return Fail(l.number, "a file inside the folder is wanted");
    for (const auto& part : rel)
      if (part == "..") return Fail(l.number, "a file inside the folder is wanted");
    if (!ReadWhole(folder_ / rel, out)) return Fail(l.number, "cannot read " + rel.string());
    return true;
  }

  // A missing optional key succeeds and leaves out untouched, so the caller must have set the
  // default before.
  bool Int(const Line& l, const char* key, int64_t lo, int64_t hi, int64_t& out, bool required) {
    auto it = l.keys.find(key);
    if (it == l.keys.end()) {
      if (required) return Fail(l.number, std::string("\"") + key + "\" is missing");
      return true;
    }
    if (!ToInt(it->second, lo, hi, out)) return Fail(l.number, std::string("\"") + key + "\" is no fitting number");
    return true;
  }

  static std::string Key(const Line& l, const char* key) {
    auto it = l.keys.find(key);
    return it == l.keys.end() ? std::string() : it->second;
  }

  bool Statement(const Line& l) {
    const std::string& what = l.words[0];
    // Has to come before the indent test, as items are the one statement that is indented.
    if (what == "item") return Item(l);
    if (l.indent != 0) return Fail(l.number, "only items are indented");
    if (what == "container") {
      int64_t v = 0, word = 0;
      if (!Args(l, 3, {})) return false;
      if (!ToInt(l.words[1], 0, UINT32_MAX, v) || !ToInt(l.words[2], 0, UINT32_MAX, word))
        return Fail(l.number, "two numbers are wanted");
      p_.ContainerVersion = static_cast<uint32_t>(v);
      p_.HeaderWord = static_cast<uint32_t>(word);
      return true;
    }
    if (what == "doctype") {
      if (!Args(l, 2, {})) return false;
      p_.DocType = l.words[1];
      return true;
    }
    if (what == "document" || what == "tail") {
      if (!Args(l, 2, {})) return false;
      // From here on WriteProjectFile uses the stored bytes and ignores DocType.
      if (what == "document") p_.KeepDocument = true;
      return File(l, l.words[1], what == "document" ? p_.Document : p_.Tail);
    }
    if (what == "project") {
      int64_t v = 0;
      if (!Args(l, 2, {}) || !ToInt(l.words[1], 1, 2, v)) return Fail(l.number, "\"project\" is 1 or 2");
      p_.Version = static_cast<int>(v);
      return true;
    }
    if (what == "language") {
      int64_t v = 0;
      if (!Args(l, 2, {})) return false;
      if (l.words[1] == "JScript")
        p_.Language = 0;
      else if (l.words[1] == "VBScript")
        p_.Language = 1;
      else if (ToInt(l.words[1], 0, UINT32_MAX, v))
        p_.Language = static_cast<uint32_t>(v);
      else
        return Fail(l.number, "the language is JScript, VBScript or a number");
      return true;
    }
    if (what == "function") return FunctionLine(l);
    if (what == "menu") {
      if (!Args(l, 2, {})) return false;
      p_.Menus.push_back(Menu{l.words[1], {}});
      // The index path belongs to the previous menu and would point into the wrong items.
      parents_.clear();
      return true;
    }
    if (what == "form") return FormLine(l);
    return Fail(l.number, "unknown statement \"" + Utf8(what) + "\"");
  }

  bool FunctionLine(const Line& l) {
    // Only the exact word widens the count; another fourth word makes Args fail.
    bool scrambled = l.words.size() == 4 && l.words[3] == "scrambled";
    if (!Args(l, scrambled ? 4 : 3, {})) return false;
    std::string file;
    if (!File(l, l.words[2], file)) return false;
    Function f;
    f.Name = l.words[1];
    f.Scrambled = scrambled;
    // The first line names the parameters: "// Params: a, b" (or "'" for VBScript).
    const std::string lead = CommentOf(p_.Language) + " Params:";
    // "// Params: a, b\nreturn a;\n" gives the parameters "a, b" and the body "return a;". Without
    // this lead the whole file is body and the parameters stay empty.
    if (file.compare(0, lead.size(), lead) == 0) {
      size_t eol = file.find('\n');
      std::string first = file.substr(lead.size(), eol == std::string::npos ? std::string::npos : eol - lead.size());
      if (!first.empty() && first.back() == '\r') first.pop_back();
      // Takes off only the one space WriteFolder puts there, so parameters that begin with a space
      // keep it.
      if (!first.empty() && first[0] == ' ') first.erase(0, 1);
      f.Params = Ansi(first);
      file = eol == std::string::npos ? std::string() : file.substr(eol + 1);
    }
    f.Body = FromFile(file);
    p_.Functions.push_back(std::move(f));
    return true;
  }

  bool FormLine(const Line& l) {
    bool scrambled = l.words.size() == 3 && l.words[2] == "scrambled";
    if (!Args(l, scrambled ? 3 : 2, {"kind", "left", "top", "width", "height", "caption", "file"})) return false;
    Form form;
    form.Name = l.words[1];
    form.Scrambled = scrambled;
    int64_t kind = 0, left = 0, top = 0, width = 0, height = 0;
    if (!Int(l, "kind", 0, UINT32_MAX, kind, true) || !Int(l, "left", INT32_MIN, INT32_MAX, left, false) ||
        !Int(l, "top", INT32_MIN, INT32_MAX, top, false) || !Int(l, "width", INT32_MIN, INT32_MAX, width, false) ||
        !Int(l, "height", INT32_MIN, INT32_MAX, height, false))
      return false;
    form.Kind = static_cast<uint32_t>(kind);
    form.Left = static_cast<int32_t>(left);
    form.Top = static_cast<int32_t>(top);
    form.Width = static_cast<int32_t>(width);
    form.Height = static_cast<int32_t>(height);
    form.Caption = Key(l, "caption");
    if (l.keys.count("file")) {
      std::string code;
      if (!File(l, l.keys.at("file"), code)) return false;
      form.Code = FromFile(code);
    }
    if (p_.Version == 1) return Fail(l.number, "a project of version 1 has no forms");
    p_.Forms.push_back(std::move(form));
    return true;
  }

  bool Item(const Line& l) {
    if (p_.Menus.empty()) return Fail(l.number, "an item outside a menu");
    if (!Args(l, 1, {"caption", "shortcut", "function", "name", "glyph", "reserved"})) return false;
    // Indent 0 must be refused before the next line, where 0 / 2 - 1 would wrap in size_t.
    if (l.indent % 2 != 0 || l.indent == 0) return Fail(l.number, "items are indented by two spaces a level");
    size_t depth = l.indent / 2 - 1;
    // parents_ ends with the item read last. A depth equal to its size makes a child of that item;
    // a larger one would have no parent.
    if (depth > parents_.size() || depth > kMaxDepth) return Fail(l.number, "an item indented deeper than its parent");
    MenuItem item;
    item.Caption = Key(l, "caption");
    item.ShortCut = Key(l, "shortcut");
    item.Function = Key(l, "function");
    item.Name = Key(l, "name");
    int64_t reserved = 0;
    if (!Int(l, "reserved", 0, UINT32_MAX, reserved, false)) return false;
    item.Reserved = static_cast<uint32_t>(reserved);
    if (l.keys.count("glyph")) {
      fs::path rel(Utf8(l.keys.at("glyph")));
      for (const auto& part : rel)
        if (part == ".." || rel.is_absolute()) return Fail(l.number, "a file inside the folder is wanted");
      std::string why;
      if (!LoadGlyph(folder_ / rel, item.Glyph, why)) return Fail(l.number, why);
    }
    // Items are held by index paths: a vector that grows moves its elements.
    parents_.resize(depth);
    // After items at indents 2, 4 and 2 the path is {1}, so a next item at indent 4 goes into
    // Items[1].Children.
    std::vector<MenuItem>* list = &p_.Menus.back().Items;
    for (size_t index : parents_) list = &(*list)[index].Children;
    list->push_back(std::move(item));
    parents_.push_back(list->size() - 1);
    return true;
  }

  fs::path folder_;
  Project& p_;
  std::string& why_;
  std::vector<size_t> parents_;
};
}  // namespace

// Reads into a local project, so out keeps its old content when the manifest or one of its files
// fails.
bool ReadFolder(const std::string& folder, Project& out, std::string& why) {
  Project p;
  // Stands when the manifest has no doctype line.
  p.DocType = "NUVO";
  if (!FolderReader(fs::path(folder), p, why).Run()) return false;
  out = std::move(p);
  return true;
}

bool WriteFolder(const Project& p, const std::string& folder, std::string& why) {
  fs::path root(folder);
  std::error_code ec;
  for (const char* sub : {"functions", "forms", "glyphs"}) fs::create_directories(root / sub, ec);
  if (ec) {
    why = "cannot create " + root.string() + ": " + ec.message();
    return false;
  }
  std::ostringstream m;
  m << "nuvo-project 1\n";
  m << "container " << p.ContainerVersion << " " << p.HeaderWord << "\n";
  bool ok = true;
  if (!p.KeepDocument) {
    m << "doctype " << Quote(p.DocType) << "\n";
  } else {
    m << "document document.bin\n";
    ok = ok && WriteWhole(root / "document.bin", p.Document);
  }
  m << "project " << p.Version << "\n";
  m << "language " << LanguageName(p.Language) << "\n";
  Names functionFiles;
  const std::string ext = p.Language == 1 ? ".vbs" : ".js";
  for (const auto& f : p.Functions) {
    std::string file = "functions/" + functionFiles.Take(f.Name, ext);
    m << "function " << Quote(f.Name) << " " << file << (f.Scrambled ? " scrambled" : "") << "\n";
    std::string params = f.Params.empty() ? std::string() : " " + Utf8(f.Params);
    // The lead is written even without parameters. Otherwise a body that itself begins with such a
    // comment would lose that line to the parameters on reading.
    std::string text = CommentOf(p.Language) + " Params:" + params + "\n" + ToFile(f.Body);
    ok = ok && WriteWhole(root / file, text);
  }
  Names menuFiles;
  std::vector<std::pair<std::string, const MenuItem*>> pictures;
  for (const auto& menu : p.Menus) {
    m << "menu " << Quote(menu.Name) << "\n";
    int glyphs = 0;
    std::string menuFile = menuFiles.Take(menu.Name, "");
    WriteItems(m, menu.Items, 1, menuFile, glyphs, pictures);
  }
  // A failed glyph returns at once, which keeps SaveGlyph's message from being replaced by the
  // general one at the end.
  for (const auto& [file, item] : pictures)
    if (ok && !SaveGlyph(item->Glyph, root / file, why)) return false;
  Names formFiles;
  for (const auto& form : p.Forms) {
    // The extension only helps editors; reading goes by the file key and the kind.
    std::string file = "forms/" + formFiles.Take(form.Name, form.Kind == 1 ? ".html" : ".txt");
    m << "form " << Quote(form.Name) << " kind=" << form.Kind << " left=" << form.Left << " top=" << form.Top
      << " width=" << form.Width << " height=" << form.Height << " caption=" << Quote(form.Caption)
      << " file=" << file << (form.Scrambled ? " scrambled" : "") << "\n";
    ok = ok && WriteWhole(root / file, ToFile(form.Code));
  }
  if (!p.Tail.empty()) {
    m << "tail tail.bin\n";
    ok = ok && WriteWhole(root / "tail.bin", p.Tail);
  }
  // The manifest comes last and only when the files before it were written, as ok skips further
  // writes after a failure.
  ok = ok && WriteWhole(root / "project.txt", m.str());
  if (!ok) why = "cannot write the files of " + root.string();
  return ok;
}

bool PackFolder(const std::string& folder, const std::string& file, std::string& why) {
  Project p;
  if (!ReadFolder(folder, p, why)) return false;
  // A new file replaces the old one only once it is whole.
  std::string temp = file + ".part";
  if (!WriteWhole(fs::path(temp), WriteProjectFile(p))) {
    why = "cannot write " + temp;
    return false;
  }
  std::error_code ec;
  // The temporary file lies beside the target, and rename replaces an existing file. If it fails,
  // the old project file stays and the part file is removed.
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    why = "cannot write " + file;
    return false;
  }
  return true;
}

bool UnpackFile(const std::string& file, const std::string& folder, std::string& why) {
  std::string bytes;
  if (!ReadWhole(fs::path(file), bytes)) {
    why = "cannot read " + file;
    return false;
  }
  Project p;
  if (!ReadProjectFile(bytes, p, why)) return false;
  // Only into a new or empty folder, so nothing of the user's is overwritten.
  fs::path root(folder);
  std::error_code ec;
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
    why = root.string() + " is not empty";
    return false;
  }
  // Filled from the files just written and not from p, so the comparison also covers the quoting,
  // the line breaks and the PNG step.
  Project again;
  if (WriteFolder(p, folder, why) && ReadFolder(folder, again, why)) {
    if (WriteProjectFile(again) == bytes) return true;
    why = "the folder would not pack to the same file (texts with a lone line feed or carriage return, "
          "or glyph colours with a high byte)";
  }
  // Deletes the whole folder, not just the files written, and so depends on the emptiness check
  // above.
  fs::remove_all(root, ec);
  return false;
}
}  // namespace projectpack
