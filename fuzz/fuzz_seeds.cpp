// Writes the first inputs of every fuzz target: fuzz_seeds DIR makes
// DIR/<target>/<seed> from the tests' fixture writers and small hand-made
// pictures, scripts, registry files and requests.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mapmodel/MapDocument.h"
#include "platform/outside/tiles/TileCache.h"
#include "platform/vcl/ImageCodecs.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/MapFixtures.h"

namespace fs = std::filesystem;
using namespace testsupport;
using namespace std::literals;

namespace {
// Set once by main from the command line before the seed functions run. Seed and TileSeeds build
// their paths from it, so neither may be called earlier.
fs::path root;

// Creates the target's folder on demand, then opens the file with truncation, so a second run, or
// a second seed with the same target and name, replaces the first. Binary mode matters: many seeds
// carry NULs, bare line feeds or CR LF pairs that must arrive unchanged.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(root / target);
  std::ofstream(root / target / name, std::ios::binary) << bytes;
}

// Takes what the stream and document writers return. The conversion to char keeps every byte's bit
// pattern, so 0xFF is still written as FF.
void Seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  Seed(target, name, std::string(bytes.begin(), bytes.end()));
}

// --- script projects -------------------------------------------------------

MenuItemBlock Item(const std::string& caption, const std::string& function, std::vector<MenuItemBlock> children = {}) {
  // Every item gets the same shortcut, and its name is its caption behind an "N": the caption
  // "Copy" gives the name "NCopy". Items with equal captions therefore have equal names.
  MenuItemBlock item;
  item.Caption = caption;
  item.ShortCut = "Ctrl+F5";
  item.Function = function;
  item.Name = "N" + caption;
  item.Children = std::move(children);
  return item;
}

// The block named full feeds three seeds: the plain file, the old-version file and the project
// inside a map document. A change to it changes all three.
void ProjectSeeds() {
  ProjectBlock full;
  // The caption is in Windows-1251, one byte to a letter, so these four escapes are four letters.
  // The source's own encoding has no part in it.
  MenuItemBlock glyph = Item("\xD4\xE0\xE9\xEB", "OnFile");  // "Файл"
  glyph.Glyph.assign(256, 0x00FF00FF);
  full.Menus.push_back({"Main", {glyph, Item("Edit", "", {Item("Copy", "DoCopy"), Item("Paste", "DoPaste")})}});
  full.Menus.push_back({"Tools", {Item("Run", "Main")}});
  full.Functions.Language = 0;
  full.Functions.Functions.push_back({"Main", "", "window.Caption = 'a';\r\nvar x = 1;", 1});
  full.Functions.Functions.push_back({"OnDocClick", "Doc, Info", "if (Info.Text) Doc.Refresh();", 2});
  FormBlock form;
  form.Name = "Form1";
  form.Caption = "\xCE\xEA\xED\xEE";  // "Окно"
  form.Code = "object Form1: TZDForm\r\n  Caption = 'x'\r\nend\r\n";
  // push_back copies the form, which lets the same variable be changed and pushed again below.
  // Fields that are not reassigned carry over: the second form keeps the first one's caption.
  full.Forms.push_back(form);
  form.Version = 2;
  form.Kind = 1;
  form.Name = "Html";
  form.Code = "<html><body>b</body></html>";
  full.Forms.push_back(form);
  Seed("project_fuzz", "full", ProjectFile(full).Bytes());

  ProjectBlock vb;
  vb.Version = 1;
  vb.Functions.Language = 1;
  vb.Functions.Functions.push_back({"Main", "", "MsgBox \"a\"", 2});
  Seed("project_fuzz", "vbscript-v1", ProjectFile(vb).Bytes());
  Seed("project_fuzz", "empty", ProjectFile(ProjectBlock()).Bytes());
  Seed("project_fuzz", "old-version", ProjectFile(full, 2).Bytes());

  // The project behind the blocks of a map document.
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  // The document gets its sample content first; the project blocks are written to a separate
  // container and handed to WriteDocument as extra bytes, so the seed holds a project surrounded
  // by unrelated map data.
  FillSampleDocument(*doc);
  ContainerWriter w;
  WriteProject(w, full);
  Seed("project_fuzz", "in-document", WriteDocument(*doc, 4, w.Bytes()));
}

// --- map documents ---------------------------------------------------------

void MapSeeds() {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  FillSampleDocument(*doc);
  // One document is written in three format versions, giving sample-v2, sample-v3 and sample-v4
  // with the same content, so a reader's version branches each start from a well-formed file.
  for (uint32_t version : {2u, 3u, 4u}) Seed("mapdocument_fuzz", "sample-v" + std::to_string(version), WriteDocument(*doc, version));
  TMapPtr<TMapDocument> empty = MakeMap<TMapDocument>();
  Seed("mapdocument_fuzz", "empty", WriteDocument(*empty, 3));
}

// --- BMP -------------------------------------------------------------------

void Put16(std::string& s, uint32_t v) {
  // Low byte first, and anything above 16 bits is dropped: 0x12345 is written as 45 23. Put32
  // relies on this order when it writes its low half before its high half.
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  // 0x00FF0000 becomes 00 00 FF 00: the low half gives the first two bytes, the high half the last
  // two.
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A BMP with an info header (40 bytes, or 108 for version 4) over raw pixel
// bytes; height < 0 is top-down.
std::string Bmp(int bpp, int32_t width, int32_t height, uint32_t compression, const std::string& palette,
                const std::string& pixels, uint32_t infoSize = 40, const std::string& masks = "") {
  // The info header is put together before the file header, because the pixel offset and file size
  // stored in the latter depend on how long the info part becomes.
  std::string info;
  Put32(info, infoSize);
  Put32(info, static_cast<uint32_t>(width));
  // The cast keeps the two's complement bits, so a height of -2 is stored as FE FF FF FF, which a
  // reader taking a signed field sees as -2 again.
  Put32(info, static_cast<uint32_t>(height));
  Put16(info, 1);
  Put16(info, static_cast<uint32_t>(bpp));
  Put32(info, compression);
  Put32(info, static_cast<uint32_t>(pixels.size()));
  Put32(info, 2835);
  Put32(info, 2835);
  // Palette entries are four bytes each here, so 1024 bytes of palette count as 256 colours. An
  // empty palette writes 0, which in a BMP means the default number for the bit depth.
  Put32(info, static_cast<uint32_t>(palette.size() / 4));
  Put32(info, 0);
  // The masks follow the first 40 bytes in both layouts. With a 40-byte header they stand after
  // it; with the 108-byte one they are its own mask fields.
  info += masks;
  // Pads a long header with zeros but never cuts the masks off. With size 40 and three masks, info
  // has 52 bytes and stays so; with size 108 and four masks it grows from 56 to 108.
  info.resize(std::max<size_t>(info.size(), infoSize), '\0');
  std::string file = "BM";
  // The file header takes 14 bytes. For the 16-bit seed with three masks the pixels start at 14 +
  // 52 = 66, and its four pixel bytes make a file of 70; for the 256-colour seed they start at 14
  // + 40 + 1024 = 1078.
  uint32_t offset = 14 + static_cast<uint32_t>(info.size() + palette.size());
  Put32(file, offset + static_cast<uint32_t>(pixels.size()));
  Put32(file, 0);
  Put32(file, offset);
  return file + info + palette + pixels;
}

// Entry 1 is written as 03 02 01 00, so each entry differs from its neighbours and a wrong index
// shows. The fourth byte stays zero up to entry 254; entry 255 is 0x010100FD and sets it to 1.
std::string Palette(int colours) {
  std::string p;
  for (int i = 0; i < colours; ++i) Put32(p, static_cast<uint32_t>(i * 0x010203));
  return p;
}

// Starts from a picture the library's own writer made, then adds layouts built by hand. The pixel
// strings are given with an explicit length, since a plain literal would end at its first NUL.
void BmpSeeds() {
  vcl::TBitmap picture(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) picture.SetPixel(x, y, static_cast<vcl::TColor>(x * 40 | y * 80 << 8));
  vcl::TMemoryStream saved;
  vcl::SaveBmp(picture, saved);
  Seed("bmp_fuzz", "saved-24", saved.Bytes());

  // Nine pixels at one bit need two bytes, and BMP rows are padded to a multiple of four, so the
  // two rows make eight bytes. The ninth pixel is the top bit of the row's second byte.
  Seed("bmp_fuzz", "pal-1", Bmp(1, 9, 2, 0, Palette(2), std::string("\xA5\x80\0\0\x5A\x00\0\0", 8)));
  // Three pixels at four bits fill one and a half bytes: 12 30 holds the indices 1, 2 and 3 and a
  // spare half byte, then two bytes pad the row to four.
  Seed("bmp_fuzz", "pal-4", Bmp(4, 3, 2, 0, Palette(16), std::string("\x12\x30\0\0\x45\x60\0\0", 8)));
  // The negative height makes the first stored row the top one, so indices 1 and 2 are above 3 and
  // 4. A positive height would turn the picture over.
  Seed("bmp_fuzz", "pal-8-topdown", Bmp(8, 2, -2, 0, Palette(256), std::string("\x01\x02\0\0\x03\x04\0\0", 8)));
  // RLE8: a run, an absolute run, a delta, end of line, end of bitmap.
  Seed("bmp_fuzz", "rle8", Bmp(8, 8, 3, 1, Palette(4), std::string("\x04\x01\x00\x03\x02\x03\x01\x00\x00\x02\x01\x01\x00\x00\x02\x02\x00\x01", 18)));
  // 04 12 is a run of four pixels alternating 1 and 2; 00 04 12 34 is an absolute run of the
  // pixels 1, 2, 3, 4; 00 00 ends the line. 03 56 gives 5, 6, 5, and 00 01 ends the bitmap with
  // the rest of that row unset.
  Seed("bmp_fuzz", "rle4", Bmp(4, 8, 2, 2, Palette(16), std::string("\x04\x12\x00\x04\x12\x34\x00\x00\x03\x56\x00\x01", 12)));
  std::string masks565;
  // Five bits of red, six of green, five of blue. The two pixels below, 1F 00 and E0 07, are the
  // words 0x001F and 0x07E0, so they are full blue and full green.
  Put32(masks565, 0xF800);
  Put32(masks565, 0x07E0);
  Put32(masks565, 0x001F);
  Seed("bmp_fuzz", "bitfields-16", Bmp(16, 2, 1, 3, "", std::string("\x1F\x00\xE0\x07", 4), 40, masks565));
  std::string masks32;
  // Red, green, blue, then alpha. The single pixel 10 20 30 80 is the word 0x80302010, which these
  // masks split into red 0x30, green 0x20, blue 0x10 and alpha 0x80.
  Put32(masks32, 0x00FF0000);
  Put32(masks32, 0x0000FF00);
  Put32(masks32, 0x000000FF);
  Put32(masks32, 0xFF000000);
  Seed("bmp_fuzz", "v4-32", Bmp(32, 1, 1, 3, "", std::string("\x10\x20\x30\x80", 4), 108, masks32));
  // Without masks, 16 bits mean five per colour with the top bit unused. The four words 0x001F,
  // 0x03E0, 0x7C00 and 0x7FFF are blue, green, red and white.
  Seed("bmp_fuzz", "plain-16", Bmp(16, 2, 2, 0, "", std::string("\x1F\x00\xE0\x03\x00\x7C\xFF\x7F", 8)));

  // The core header of the oldest files: 12 bytes, 3-byte palette entries.
  std::string core;
  // Header size, width 2, height 1, one plane, 8 bits. Width and height take only 16 bits each in
  // this header, so Bmp, which writes 32-bit ones, can't produce it.
  Put32(core, 12);
  Put16(core, 2);
  Put16(core, 1);
  Put16(core, 1);
  Put16(core, 8);
  // Two spelled-out entries and 254 filled ones: 6 + 762 = 768 bytes, the full 256 entries of
  // three bytes that an 8-bit file without a colour count must have.
  std::string pal = std::string("\0\0\0\xFF\xFF\xFF", 6) + std::string(3 * 254, '\x40');
  std::string pix("\x00\x01\0\0", 4);
  std::string file = "BM";
  // 14 + 12 + 768 + 4 gives a file size of 798, and the pixels begin at 794.
  Put32(file, static_cast<uint32_t>(14 + core.size() + pal.size() + pix.size()));
  Put32(file, 0);
  Put32(file, static_cast<uint32_t>(14 + core.size() + pal.size()));
  Seed("bmp_fuzz", "core-8", file + core + pal + pix);
}

// --- PNG -------------------------------------------------------------------

struct PngSpec {
  // Also the name of the seed file, so it must differ from the other specs and from the two seeds
  // PngSeeds names itself.
  const char* Name;
  int ColourType;
  int Depth;
  int Interlace;
  bool Text;
};

// The callback libpng writes through. Its io pointer is the string that Png passed to
// png_set_write_fn; libpng calls this many times for one picture, hence the append.
void WriteTo(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), size);
}

std::string Png(const PngSpec& spec) {
  const int width = 5, height = 4;
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so this has to come before the calls that write.
  // The picture is then given up and an empty string returned, which makes an empty seed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, WriteTo, nullptr);
  png_set_IHDR(png, info, width, height, spec.Depth, spec.ColourType, spec.Interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // A palette picture must have its PLTE chunk set before the info is written. Four colours are
  // just what the 2-bit spec can address.
  if (spec.ColourType == PNG_COLOR_TYPE_PALETTE) {
    png_color colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    png_set_PLTE(png, info, colours, 4);
    // Transparency is given for the first two entries only: the first is clear, the second half
    // clear. PNG treats entries beyond the list as opaque.
    png_byte alpha[2] = {0, 128};
    png_set_tRNS(png, info, alpha, 2, nullptr);
  }
  if (spec.Text) {
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    // libpng's text fields are plain char pointers, though it only reads and copies these strings;
    // the casts are there for the type alone.
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>("seed");
    png_set_text(png, info, &text, 1);
    png_set_gAMA(png, info, 0.45455);
  }
  png_write_info(png, info);
  // Samples per pixel. Palette and plain grey pictures both have one, so they share the last case.
  int channels = spec.ColourType == PNG_COLOR_TYPE_RGB          ? 3
                 : spec.ColourType == PNG_COLOR_TYPE_RGBA       ? 4
                 : spec.ColourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                : 1;
  // Rounds up to whole bytes. Five pixels of 1-bit grey are 5 bits and take 1 byte, five palette
  // pixels of 2 bits take 2, and five of 16-bit RGB are 240 bits and take 30.
  size_t rowBytes = (static_cast<size_t>(width) * channels * spec.Depth + 7) / 8;
  std::vector<png_byte> row(rowBytes);
  std::vector<png_bytep> rows(height);
  std::vector<std::vector<png_byte>> image(height, row);
  for (int y = 0; y < height; ++y) {
    // With an 8-bit palette a byte is a whole index and must be kept to 0..3, as there are only
    // four colours. At two bits each byte value is four such indices, so the full mask will do
    // there.
    for (size_t i = 0; i < rowBytes; ++i) image[y][i] = static_cast<png_byte>((y * 37 + i * 11) & (spec.ColourType == PNG_COLOR_TYPE_PALETTE && spec.Depth == 8 ? 3 : 0xFF));
    // The pointer stays good because image already has its full size and is not resized before the
    // rows are written.
    rows[y] = image[y].data();
  }
  // png_write_image makes the passes of an Adam7 picture itself, which is why it needs pointers to
  // all the rows at once and not one row at a time.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

void PngSeeds() {
  vcl::TBitmap picture(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) picture.SetPixel(x, y, static_cast<vcl::TColor>(x * 60 | y * 90 << 16));
  vcl::TMemoryStream saved;
  vcl::SavePng(picture, saved);
  Seed("png_fuzz", "saved-rgb", saved.Bytes());
  // Between them these vary the colour type, the sample depth, interlacing and the extra text and
  // gamma chunks, so the reader's conversions each have a picture to start from.
  const PngSpec specs[] = {
      {"gray-1", PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, false},
      {"gray-16", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, false},
      {"gray-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, false},
      {"palette-2-trns", PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE, false},
      {"palette-8-text", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, true},
      {"rgb-16", PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, false},
      {"rgba-adam7", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7, true},
  };
  for (const PngSpec& spec : specs) Seed("png_fuzz", spec.Name, Png(spec));
  // A text chunk that declares far more bytes than the file holds.
  std::string lying = Png(specs[0]).substr(0, 33);
  // The 33 bytes kept are the 8-byte signature and the 25-byte IHDR chunk. The new chunk declares
  // 0x7FFFFFF0 bytes but brings 12: the key, a NUL and "seed". The sv suffix keeps that NUL; a
  // plain literal would stop there.
  lying += "\x7F\xFF\xFF\xF0tEXtComment\0seed"sv;
  Seed("png_fuzz", "text-declares-2g", lying);
}

// --- scripts ---------------------------------------------------------------

const char* const kScripts[] = {
    "var a = o.n + 1;\r\no.m(a, 'x');\r\no.p = o.s;\r\no.m(1) = 5;\r\n",
    "function Main() {\n  for (var i = 0; i < 3; i++) o.m(i);\n  while (o.b && i < 10) i++;\n  return o.self.self.n;\n}\n",
    "var r = /a(b+)c/gi.exec('xABBc'); var s = 'q'.replace(/q/g, function (m) { return m + 1; });\n",
    "try { o.fail(); } catch (e) { o.err = e.description + e.number; } finally { o.done = 1; }\n",
    "with (o) { p = n; m(d); }\nswitch (o.n) { case -42: o.x = 1; break; default: o.x = 2; }\n",
    "var f = function (a, b) { return a ? b : arguments.length; }; lbl: do { if (f(0)) continue lbl; } while (false);\n",
    "var obj = { a: 1, 'b': [1, 2, , 3], c: { d: null } }; for (var k in obj) o.keys = k;\n",
    "eval('o.m(1); var e = o.n;'); new Function('x', 'return x * 2')(3);\n",
    "var d = new Date(0), t = typeof undeclared, v = void o.m(1), c = (o.m(1), 2);\n",
    "var s = '\xD2\xE5\xEA\xF1\xF2 \\u0442 \\x41'; o.text = s.length + s.charAt(0);\n",
    "var a = o.arr; var n = a.length; o.last = o.echo(o.date, o.nul, o.nulls);\n",
    "rec.Text = 'hint'; rec.Popup = rec.Text + 1; var x = rec.Unknown;\n",
    "//members\nfunction Main() { n = 1; m(n); return s + self.d; }\n",
    "if (a) b(); else if (c) d = e ? f : g, h++; x = y >>> 2 | z << 1 ^ ~w;\n",
    "o.count(1, 2); o.mismatch('a'); o.unknown(1);\n",
};

// Both targets get the same texts under the same number. The number is the place in the list, so a
// new script belongs at the end; put in the middle, it would rename every later seed. The texts
// are C strings and can't hold a NUL.
void ScriptSeeds() {
  int i = 0;
  for (const char* s : kScripts) {
    Seed("jscript_fuzz", "script-" + std::to_string(i), s);
    Seed("scriptcontrol_fuzz", "script-" + std::to_string(i), s);
    ++i;
  }
}

// --- VBScript ----------------------------------------------------------------

const char* const kVBScripts[] = {
    "Dim a(3), i\r\nFor i = 0 To 3\r\na(i) = o.n * i\r\nNext\r\no.m a(1), \"x\"\r\no.p = o.s & Len(o.s)\r\n",
    "Function Main()\r\nDim k\r\nFor Each k In o.arr\r\no.m k\r\nNext\r\nMain = o.self.self.n\r\nEnd Function\r\n",
    "Class Pt\r\nPublic X, Y\r\nPrivate Const K = 2\r\nPublic Default Property Get Len2: Len2 = X * X + Y * Y: End Property\r\n"
    "Private Sub Class_Terminate(): o.gone = 1: End Sub\r\nEnd Class\r\nSet p = New Pt\r\np.X = 3\r\no.v = p()\r\n",
    "On Error Resume Next\r\no.fail\r\no.err = Err.Number & Err.Description\r\nErr.Raise &h8007000E\r\n"
    "Err.Raise 0\r\no.count 1, 2\r\no.mismatch \"a\"\r\no.unknown 1\r\n",
    "With o\r\n.p = .n\r\no.x = .echo(.nul, .nulls)\r\nEnd With\r\nSelect Case o.n\r\nCase -42: o.y = 1\r\nCase Else: o.y = 2\r\nEnd Select\r\n",
    "Set re = New RegExp\r\nre.Pattern = \"(\\d{0})-(\\d{2}********)-(\\d{2})\"\r\nOn Error Resume Next\r\n"
    "s = re.Replace(\"on 2024-03-\", \"$1\")\r\nre.Pattern = \"^(a|aa)+$\"\r\nb = re.Test(String(60, \"a\") & \"c\")\r\n"
    "re.Pattern = \"a{99999999}\"\r\nb = re.Test(\"a\")\r\n",
    "Set re = CreateObject(\"VBScript.RegExp\")\r\nre.Global = True\r\nre.IgnoreCase = True\r\nre.Pattern = \"(\\w)(\\d)?\"\r\n"
    "For Each m In re.Execute(\"a1 B2 c\")\r\no.m m.Value, m.FirstIndex, m.SubMatches(1)\r\nNext\r\no.r = re.Replace(\"ab\", \"$2$1$&$`$'$$\")\r\n",
    "Sub SetVbg\r\nvbg = 5\r\nEnd Sub\r\nFunction GetVbg\r\nGetVbg = vbg\r\nEnd Function\r\nExecuteGlobal \"Dim vbg\"\r\nSetVbg\r\no.v = GetVbg()\r\n",
    "s = \"\"\r\nFor i = 1 To 100\r\ns = s & Chr(65 + i Mod 26) & i\r\nNext\r\no.s2 = Left(s, 3) & Mid(s, 2, 3) & InStrRev(s, \"B\", 5)\r\n",
    "x = Eval(\"1 + 2 * -3 ^ 2\")\r\nExecute \"y = x & \"\"!\"\"\"\r\no.z = y & Hex(&hffff&) & Oct(8) & RGB(1, 2, 3) & FormatNumber(1234.5, 2)\r\n",
    "Option Explicit\r\nDim d\r\nd = DateSerial(2024, 2, 29)\r\no.d = DateAdd(\"m\", 1, d) & Weekday(d) & CStr(#1/2/2000 13:45:10#) & CBool(\"#TRUE#\")\r\n",
    "'members\r\nSub Main\r\nn = 1\r\nm n\r\no.t = s & self.n\r\nEnd Sub\r\n",
    "Sub S() o.a = 1 End Sub\r\nSub S() o.a = 2 End Sub\r\nS\r\nx = \"x\" &hi\r\nDim f(2)\r\nOn Error Resume Next\r\nReDim f(5)\r\nErase f\r\n",
    "a = Split(\"a,b,,c\", \",\")\r\no.j = Join(a, \"|\") & UBound(Filter(a, \"b\")) & StrReverse(\"abc\") & Replace(\"aaa\", \"a\", \"b\", 2, 1)\r\n",    // Unbounded recursion through a long comparison chain: ends in "Out of stack space" under any sanitizer.
    "'members\r\nSub Main\r\nb Main.Multiline = 0 = 1 = 2 = 3 = 4 = 5 = 6 = 7 = 8 = 9 = 10 = 11 = 12 = 13 = 14 = 15 = 16 = 17 = 18 = 19 = 20 = 21 = 22 = 23 = 24 = 25 = 26 = 27 = 28 = 29\r\nEnd Sub\r\n",
    // A count of months far past any date once overflowed its conversion to an integer.
    "On Error Resume Next\r\no.d = DateAdd(\"m\", 2.2E+112, #1/2/2000#) & DateAdd(\"q\", -1E+300, Now) & Err.Number\r\n",
};

// Numbered by place in the list, as the other scripts are, so new ones go at the end here too.
void VBScriptSeeds() {
  int i = 0;
  for (const char* s : kVBScripts) Seed("vbscript_fuzz", "script-" + std::to_string(i++), s);
}

// --- registry files --------------------------------------------------------

void RegistrySeeds() {
  // CR LF line ends and a key's default value, written as @. In the file a backslash inside a
  // quoted value is doubled, and the literal doubles it once more.
  Seed("registry_fuzz", "default-script",
       "Windows Registry Editor Version 5.00\r\n\r\n"
       "[HKEY_CURRENT_USER\\Software\\zarn\\PalixScript\\DefaultScript]\r\n"
       "@=\"C:\\\\Scripts\\\\default.zss\"\r\n\r\n");
  // One value of each notation, with bare line feeds. The dword is 42; hex(2) holds "%A" and
  // hex(7) the list "a", "b", both as UTF-16 with their closing NULs; hex(b) is a 64-bit 1. The
  // plain hex value runs over two lines by its trailing backslash. A minus before a key deletes
  // the key, and one after the equals sign deletes the value.
  Seed("registry_fuzz", "every-type",
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_CLASSES_ROOT\\Nuvo.ZarnNuvo\\CLSID]\n"
       "@=\"{E632E0AF-B7BB-41F1-AE2B-D9B1773814D9}\"\n\n"
       "[HKEY_CURRENT_USER\\Software\\\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87]\n"
       "\"\xD0\x98\xD0\xBC\xD1\x8F\"=\"\xD0\xB7\xD0\xBD\xD0\xB0\xD1\x87\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 \\\"q\\\"\"\n"
       "\"Count\"=dword:0000002a\n"
       "\"Data\"=hex:00,01,02,ff,\\\n  10,20\n"
       "\"Path\"=hex(2):25,00,41,00,00,00\n"
       "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
       "\"Big\"=hex(b):01,00,00,00,00,00,00,00\n"
       "\"None\"=hex(0):\n\n"
       "[-HKEY_CURRENT_USER\\Software\\Old]\n"
       "[HKCU\\Software\\Short]\n\"a\"=-\n");
  // A value name that holds a NUL beside the key's default value.
  Seed("registry_fuzz", "nul-in-name",
       std::string("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\N]\n"
                   "@=\"default\"\n\"\0x\"=\"other\"\n"sv));
}

// --- HTTP requests ---------------------------------------------------------

void RequestSeeds() {
  // The port isn't known until the server runs, so the text $PORT is stored and blobserver_fuzz
  // puts the real number in before it sends the request.
  const std::string host = "Host: 127.0.0.1:$PORT\r\n";
  // Numbers in the requests fit the blobs that blobserver_fuzz serves: blob 0 has an item of 1024
  // bytes and an empty one, blob 1 a single item of 65536. So the range 1000-4095 starts inside
  // its item and ends outside, while 5000- starts past the end. "half" has no closing blank line,
  // which makes the target shut its sending side.
  const std::pair<const char*, std::string> requests[] = {
      {"blob", "GET /blob?0&0 HTTP/1.1\r\n" + host + "\r\n"},
      {"blob-large-close", "GET /blob?1&0 HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"},
      {"lenient", "GET /blob?+0&%200x HTTP/1.1\r\n" + host + "\r\n"},
      {"missing", "GET /blob?7&99999999999 HTTP/1.1\r\n" + host + "\r\n"},
      {"range", "GET /blob?0&0 HTTP/1.1\r\n" + host + "Range: bytes=0-10\r\n\r\n"},
      {"range-past-end", "GET /blob?0&0 HTTP/1.1\r\n" + host + "Range: bytes=1000-4095\r\n\r\n"},
      {"range-beyond", "GET /blob?0&0 HTTP/1.1\r\n" + host + "Range: bytes=5000-\r\n\r\n"},
      {"head", "HEAD /blob?0&1 HTTP/1.1\r\n" + host + "\r\n"},
      {"post-body", "POST /blob?0&0 HTTP/1.1\r\n" + host + "Content-Length: 4\r\n\r\nabcd"},
      {"chunked", "POST /x HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"},
      {"pipelined", "GET /blob?0&0 HTTP/1.1\r\n" + host + "\r\nGET /blob?0&1 HTTP/1.1\r\n" + host + "\r\n"},
      {"http10", "GET /blob?0&0 HTTP/1.0\r\n\r\n"},
      {"other-host", "GET /blob?0&0 HTTP/1.1\r\nHost: example.com\r\nX-A: b\r\n\r\n"},
      {"half", "GET /blob?0&0 HTTP/1.1\r\n" + host},
      {"length-unreadable", "GET /blob?0&0 HTTP/1.1\r\n" + host + "Content-Length: 5, 5\r\n\r\nabcde"},
      {"length-unreadable-later", "GET /blob?0&0 HTTP/1.1\r\n" + host + "\r\nGET /blob?0&1 HTTP/1.1\r\n" + host +
                                      "Content-Length: +5\r\n\r\nGET /blob?1&0 HTTP/1.1\r\n" + host + "\r\n"},
  };
  for (const auto& [name, bytes] : requests) Seed("blobserver_fuzz", name, bytes);
}

// --- the IDE stand-in's project folders ---------------------------------------

void ProjectPackSeeds() {
  // Each seed starts with a byte that tells the kinds apart: 0 before a project file's text, 1
  // before a manifest.
  ProjectBlock p;
  // The menu items below name these two functions, so the project's references resolve.
  p.Functions.Functions = {{"Main", "a, b", "x = 1\r\ny = 2", 1}, {"S", "", "z", 2}};
  p.Menus = {{"Main", {Item("One", "Main", {Item("Two", "S")})}}};
  p.Menus[0].Items[0].Glyph.assign(256, 0x00102030);
  FormBlock form;
  form.Kind = 2;
  form.Name = "F";
  form.Code = "FORM F {\r\n}";
  p.Forms.push_back(form);
  // The s suffix keeps the NUL as a string of one byte. A plain "\0" would count as empty and the
  // leading byte would be lost.
  Seed("projectpack_fuzz", "file", "\0"s + ProjectFile(p).Text());
  Seed("projectpack_fuzz", "empty-file", "\0"s + ProjectFile(ProjectBlock()).Text());
  // The compiler reads \1 as one byte and stops at the n. The doubled backslashes in the caption
  // reach the seed as the manifest's own escapes, \x98 and \", and the indentation shows which
  // item belongs to which.
  Seed("projectpack_fuzz", "manifest",
       "\1nuvo-project 1\ncontainer 3 0\ndoctype \"NUVO\"\nproject 2\nlanguage VBScript\n"
       "menu \"Main\"\n  item caption=\"A\\x98\\\"\" function=\"F\" reserved=3\n    item caption=\"B\"\n"
       "form \"F\" kind=2 left=-1 top=2 width=3 height=4 caption=\"c\"\n");
}

// Tile bytes as a tile server sends them, and a cache file holding one.
void TileSeeds() {
  // Every pixel is computed from its place, so the tile has content that varies in both directions
  // instead of one flat colour.
  vcl::TBitmap tile(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) tile.SetPixel(x, y, (x * 7) ^ (y * 13));
  vcl::TMemoryStream png;
  vcl::SavePng(tile, png);
  const std::string bytes(reinterpret_cast<const char*>(png.Memory()), size_t(png.Size()));
  // This call also makes sure that root exists, which the cache file created directly in it
  // further down depends on.
  Seed("tiles_fuzz", "tile", "\0"s + bytes);
  Seed("tiles_fuzz", "not-png", "\0"s + "<html></html>");
  const std::string file = (root / "tiles-seed.mbtiles").string();
  // A file left by an interrupted run would otherwise be opened and its old content would end up
  // in the seed.
  std::remove(file.c_str());
  // The cache variable lives only as long as this if, so its hold on the file ends before the
  // bytes are read below. Moving the reading inside would take the file while the cache still has
  // it open.
  if (auto cache = vorta::TTileCache::Open(file)) {
    cache->Put(1, 0, 0, bytes);
    cache->Put(2, 1, 0, bytes);
    cache->AddBookmark({3, 55.7, 37.6, "Moscow"});
  }
  std::ifstream in(file, std::ios::binary);
  const std::string db((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The database was only a means to get its bytes; without this it would stay in root beside the
  // target folders.
  std::remove(file.c_str());
  // The leading 1 marks a cache file, where the two tile seeds above have 0. If the cache didn't
  // open and no file was made, the seed is that one byte.
  Seed("tiles_fuzz", "cache", "\1"s + db);
}
}  // namespace

// --- the cross-process wire ---------------------------------------------------

namespace {
// Little-endian bytes for wire_fuzz: a side byte, then chunks of a u16 length and a body.
struct Wire {
  // The bytes so far. The methods append and return the same object, so a message is written as
  // one chain in the order of its fields. Nothing is aligned or padded.
  std::string b;
  Wire& u8(uint8_t v) { b.push_back(static_cast<char>(v)); return *this; }
  // Copies the integer as it lies in memory, so the byte order is the machine's: on a
  // little-endian one u16(8) gives 08 00. The wider integers work the same way.
  Wire& u16(uint16_t v) { return raw(&v, 2); }
  Wire& u32(uint32_t v) { return raw(&v, 4); }
  Wire& u64(uint64_t v) { return raw(&v, 8); }
  Wire& raw(const void* p, size_t n) { b.append(static_cast<const char*>(p), n); return *this; }
  // The last eight bytes of a GUID are a byte array, passed here as one integer and so written
  // from its low end: 0x46000000000000C0 comes out as C0, six zeros and 46.
  Wire& guid(uint32_t d1, uint16_t d2, uint16_t d3, uint64_t d4) { return u32(d1).u16(d2).u16(d3).u64(d4); }
  // The count is in UTF-16 units, not bytes, and no terminator follows: "a" is 01 00 00 00 61 00.
  Wire& str(const std::u16string& s) { return u32(static_cast<uint32_t>(s.size())).raw(s.data(), s.size() * 2); }
  // The length has 16 bits, so a body must stay below 65536 bytes; a longer one would be announced
  // with its length cut to the low half.
  Wire& chunk(const Wire& body) { return u16(static_cast<uint16_t>(body.b.size())).raw(body.b.data(), body.b.size()); }
};
// IID_IDispatch and IID_IUnknown as the wire writes them.
Wire& DispatchIid(Wire& w) { return w.guid(0x00020400, 0, 0, 0x46000000000000C0ull); }
// Takes and returns a reference to a named Wire, as DispatchIid does. Neither can be given a
// temporary, which is why callers first declare a local variable.
Wire& UnknownIid(Wire& w) { return w.guid(0, 0, 0, 0x46000000000000C0ull); }

// Variants: their type, then their value.
Wire I4(int32_t v) { return Wire().u16(3).u32(static_cast<uint32_t>(v)); }
// Type 8 is VT_BSTR. The value is the counted string, with nothing between type and count.
Wire Text(const std::u16string& s) { return Wire().u16(8).str(s); }
Wire VariantArray(const std::vector<Wire>& items) {
  // The type is VT_ARRAY with VT_VARIANT, then the element type on its own, one dimension, its
  // size and its lower bound 0. Each item is a whole variant with its own type in front, so arrays
  // can be nested.
  Wire w = Wire().u16(0x2000 | 12).u8(1).u16(12).u16(1).u32(static_cast<uint32_t>(items.size())).u32(0);
  for (const Wire& i : items) w.raw(i.b.data(), i.b.size());
  return w;
}
Wire IntGrid() {
  // Two dimensions: 2 elements from bound 0 and 3 from bound -1, which is what 0xFFFFFFFF is as a
  // signed number. That asks for 2 * 3 = 6 elements, and the loop writes just that many, 0 to 35
  // in sevens, without types.
  Wire w = Wire().u16(0x2000 | 3).u8(1).u16(3).u16(2).u32(2).u32(0).u32(3).u32(0xFFFFFFFF);
  for (uint32_t i = 0; i < 6; ++i) w.u32(i * 7);
  return w;
}
// Two strings from lower bound 1. The first is "a"; the second has four FF bytes where its count
// would be and no characters after them.
Wire TextArray() { return Wire().u16(0x2000 | 8).u8(1).u16(8).u16(1).u32(2).u32(1).str(u"a").raw("\xff\xff\xff\xff", 4); }
Wire NewObject(uint64_t id) {
  Wire w = Wire().u16(9).u8(1).u64(id);
  return DispatchIid(w);
}
// The faults the decoder once let through: elements not of the declared type.
Wire DispatchArrayOfIntegers() { return Wire().u16(0x2000 | 9).u8(1).u16(3).u16(1).u32(2).u32(0).u32(0x41414141).u32(0x41414141); }
// The array's type says variants, the element type says VT_I4, and three bare integers follow.
// Read as variants they would have no types in front of them.
Wire VariantArrayOfIntegers() { return Wire().u16(0x2000 | 12).u8(1).u16(3).u16(1).u32(3).u32(0).u32(1).u32(2).u32(3); }

// An Invoke of object 2 with the arguments (by value), asking for a result.
Wire Invoke(uint32_t call, const std::vector<Wire>& args) {
  // The version byte, the kind and the call number come first, then the object's id. The call
  // number must be given by the caller so that several calls in one seed can differ.
  Wire w = Wire().u8(1).u8(1).u32(call).u64(2);
  DispatchIid(w).u32(4).u32(1).u32(0).u16(1).u32(static_cast<uint32_t>(args.size()));
  // The count written before tells how many of these follow, so both must come from the same list.
  // Each argument has a zero byte ahead of its variant.
  for (const Wire& a : args) w.u8(0).raw(a.b.data(), a.b.size());
  return w.u32(0).u8(1);
}

// An answer after its version, kind and call: success with a result.
Wire Result(const Wire& value) { return Wire().u32(0).u8(1).u8(1).raw(value.b.data(), value.b.size()).u8(0).u32(0).u32(0).u8(0); }
// The same shape as Result, but the byte that announces a value is 0 and the value itself is left
// out.
Wire NoResult() { return Wire().u32(0).u8(1).u8(0).u8(0).u32(0).u32(0).u8(0); }
Wire Ids(int32_t id) { return Wire().u32(0).u8(1).u32(1).u32(static_cast<uint32_t>(id)).u8(0); }
Wire Failure() {
  // 0x80020009 is DISP_E_EXCEPTION and 0x80004005 is E_FAIL, the same pair that the scripts' host
  // object gives for its name "fail". The exception's source and description travel as counted
  // strings.
  return Wire().u32(0x80020009).u8(1).u8(0).u8(1).u16(0).u32(0x80004005).u32(0).str(u"peer").str(u"failed").u32(0xFFFFFFFF)
      .u32(0).u32(0).u8(1).str(u"src").str(u"desc");
}

void WireSeeds() {
  // Frames to a served object.
  std::vector<std::pair<const char*, std::vector<Wire>>> served = {
      {"scalars", {I4(5), Text(u"\u0442\u0435\u043A\u0441\u0442")}},
      {"variant-array", {VariantArray({I4(1), Text(u"x"), VariantArray({I4(2)})})}},
      {"int-grid", {IntGrid()}},
      {"text-array", {TextArray()}},
      {"dispatch-array-of-integers", {DispatchArrayOfIntegers()}},
      {"variant-array-of-integers", {VariantArrayOfIntegers()}},
  };
  for (const auto& [name, args] : served) {
    // The side byte stands first and outside any chunk; 0 means that the frames go to a served
    // object. Each of these seeds is a single call, so its number can be fixed.
    Wire w = Wire().u8(0).chunk(Invoke(2, args));
    Seed("wire_fuzz", std::string("served-") + name, w.b);
  }
  Wire queries = Wire().u8(0);
  // Asks object 2 for another interface. The two interface ids are appended by separate statements
  // because the helpers return the variable they were given.
  Wire qi = Wire().u8(1).u8(1).u32(2).u64(2);
  DispatchIid(qi).u32(0);
  UnknownIid(qi);
  // Order is the point here: the query, a call, then the message of kind 3, which has no call
  // number, and last another call on the same object 2. The final call arrives after the release.
  queries.chunk(qi).chunk(Invoke(3, {I4(1)})).chunk(Wire().u8(1).u8(3).u64(2).u32(1)).chunk(Invoke(4, {I4(2)}));
  Seed("wire_fuzz", "served-query-release-call", queries.b);

  // Answers to the scripts' calls: a name's id, then the call's answer.
  std::vector<std::pair<const char*, std::vector<Wire>>> answers = {
      {"values", {Ids(1), Result(I4(7)), Ids(2), Result(VariantArray({I4(1), Text(u"b")})), Ids(3), Result(NewObject(3)),
                  Ids(1), Result(Text(u"c")), Ids(4), NoResult(), Ids(4), NoResult()}},
      {"grid", {Ids(1), Result(IntGrid()), Ids(2), Result(IntGrid()), Ids(2), Result(IntGrid())}},
      {"failure", {Ids(1), Failure(), Ids(2), Failure()}},
      {"dispatch-array-of-integers", {Ids(1), Result(DispatchArrayOfIntegers()), Ids(2), Result(DispatchArrayOfIntegers())}},
      {"variant-array-of-integers", {Ids(1), Result(VariantArrayOfIntegers()), Ids(2), Result(VariantArrayOfIntegers())}},
  };
  for (const auto& [name, list] : answers)
    for (uint8_t side : {1, 3}) {
      // The side byte picks the engine and must match the prefix in the seed's name: 1 is jscript,
      // 3 is vbscript. With five lists this gives ten seeds.
      Wire w = Wire().u8(side);
      // Every answer gets a chunk of its own, in the order in which the script's calls will use
      // them up: an id for a name, then that name's result.
      for (const Wire& a : list) w.chunk(a);
      Seed("wire_fuzz", std::string(side == 1 ? "jscript-" : "vbscript-") + name, w.b);
    }
}

// --- form texts ------------------------------------------------------------

std::string HexOf(const std::string& bytes) {
  // The loop below reads the bytes as unsigned char. As plain char a byte such as 0xD4 could be
  // negative, and the shift would then index before the table; this way it gives "D4".
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Gives the four bytes as a value, so that they can be joined with other strings in one
// expression.
std::string U32(uint32_t v) {
  std::string s;
  Put32(s, v);
  return s;
}

void FormTextSeeds() {
  vcl::TBitmap glyph(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) glyph.SetPixel(x, y, static_cast<vcl::TColor>(x == y ? 0x00FFFF : 0xC04000));
  vcl::TMemoryStream bmp;
  vcl::SaveBmp(glyph, bmp);
  // Form texts carry binary properties as hex digits, so the whole BMP file, header included, goes
  // into the Glyph and Bitmap values.
  std::string picture = HexOf(std::string(bmp.Bytes().begin(), bmp.Bytes().end()));
  // The font name has its length in front: "DejaVu Sans" is 11 characters. A different name needs
  // a different count, or the numbers behind it would be read from the wrong place.
  std::string font = HexOf(U32(11) + "DejaVu Sans" + U32(0x800000) + U32(10) + U32(8));
  // Control kinds with properties that make sense, so that changes to it start from a form that
  // really is built. Lists and memo lines are the hex of their text with CR LF between lines, and
  // the group box shows children nested in a parent.
  Seed("formtext_fuzz", "every-control",
       "FORM {\r\n"
       "  TZDLABEL(Name=\"Title\" Left=\"8\" Top=\"8\" Width=\"200\" Height=\"16\" Caption=\"Every\" Font=\"" + font + "\")\r\n"
       "  TZDBUTTON(Left=\"8\" Top=\"30\" Width=\"90\" Height=\"26\" Caption=\"Button\" Default=\"true\")\r\n"
       "  TZDCOMBOBOX(Left=\"108\" Top=\"32\" Items=\"" + HexOf("first\r\nsecond") + "\" ItemIndex=\"1\")\r\n"
       "  TZDGROUPBOX(Left=\"8\" Top=\"64\" Width=\"210\" Height=\"84\" Caption=\"Group\") {\r\n"
       "    TZDCHECKBOX(Left=\"10\" Top=\"20\" Caption=\"Check\" Checked=\"true\")\r\n"
       "    TZDRADIOBUTTON(Left=\"10\" Top=\"40\" Caption=\"Radio\" Checked=\"true\")\r\n"
       "    TZDEDIT(Left=\"110\" Top=\"20\" Text=\"secret\" PasswordChar=\"*\" MaxLength=\"3\")\r\n"
       "  }\r\n"
       "  TZDMEMO(Left=\"8\" Top=\"156\" Items=\"" + HexOf("line one\r\nline two") + "\" Align=\"Bottom\")\r\n"
       "  TZDLISTBOX(Left=\"118\" Top=\"156\" Items=\"" + HexOf("alpha\r\nbeta") + "\" ItemIndex=\"1\")\r\n"
       "  TZDACTIVEX(Left=\"48\" Top=\"224\" Width=\"170\" Height=\"60\" GUID=\"{8856F961-340A-11D0-A96B-00C04FD705A2}\")\r\n"
       "  TZDSPEEDBUTTON(Left=\"8\" Top=\"224\" Glyph=\"" + picture + "\" GroupIndex=\"1\" Down=\"true\" Flat=\"true\")\r\n"
       "  TZDGRID(Name=\"G\" Left=\"228\" Top=\"8\" ColCount=\"3\" RowCount=\"4\" FixedCols=\"1\" DefaultColWidth=\"30\")\r\n"
       "  TZDIMAGE(Left=\"228\" Top=\"142\" Width=\"64\" Height=\"64\" Stretch=\"true\" Bitmap=\"" + picture + "\")\r\n"
       "}");
  // Windowless controls holding children that hold children.
  Seed("formtext_fuzz", "windowless-nesting",
       "FORM { TZDLABEL(Name=\"A\"){ TZDLABEL(Name=\"B\"){ TZDLABEL(Name=\"C\") } } "
       "TZDIMAGE(){ TZDSPEEDBUTTON(){ TZDGROUPBOX(){ TZDEDIT() } } } }");
  // Left and Top are the ends of the 32-bit range, so adding the width to Left goes past it, and
  // the height doesn't fit 32 bits at all. The button inside has a negative width and is tied to
  // its parent's right edge.
  Seed("formtext_fuzz", "extreme-bounds",
       "FORM { TZDGROUPBOX(Left=\"2147483647\" Top=\"-2147483648\" Width=\"2147483647\" Height=\"99999999999\"){"
       " TZDBUTTON(Left=\"-1\" Width=\"-5\" Anchors=\"akRight\") } TZDLABEL(AutoSize=\"true\" WordWrap=\"true\") }");
  // The Font value is two bytes, less than the four its length field alone takes, and Items is
  // half a byte. The other properties have ordinary values.
  Seed("formtext_fuzz", "design-values",
       "FORM { TZDEDIT(Name=\"E\" Visible=\"false\" Enabled=\"0\" Color=\"$FF00FF\" Hint=\"h\" ShowHint=\"true\" "
       "TabOrder=\"7\" Font=\"0400\" Tag=\"-3\") TZDMEMO(Items=\"F\" ScrollBars=\"ssBoth\" ReadOnly=\"true\") }");
}

// --- scheme files ----------------------------------------------------------

void VekSeeds() {
  // An object's fields are left, top, right, bottom, name, caption and an optional link. The link
  // #two leads to the second page, whose object lies in the same place. Names and captions are
  // UTF-8.
  Seed("vek_fuzz", "two-pages",
       "VEK 1\nNAME \xD0\x94\xD0\xBE\xD0\xBA\nPAGE one\nOBJECT 10;10;100;50;A;\xD0\xA2\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 A;#two\n"
       "PAGE two\nOBJECT 10;10;100;50;B;\xD0\xA2\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 B\n");
  // A byte order mark, CR LF line ends and a comment line. The first caption has semicolons within
  // it, so the fields can't be told apart by counting from the left alone. On p1 one object covers
  // the others, and on p2 one reaches far outside on all sides.
  Seed("vek_fuzz", "links-and-overlaps",
       "\xEF\xBB\xBFVEK 1\r\nNAME s\r\n# comment\r\nPAGE p1\r\nOBJECT 30;40;10;20;Q1;a; with ;file.vek#p2\r\n"
       "OBJECT 0;0;400;300;back;b;other.vek\r\nOBJECT 5;5;15;15;front;c;#p1\r\nPAGE p2\r\n"
       "OBJECT -1000000;-1000000;1000000;1000000;all;d;#p1\r\nCOLOR red\r\n");
  // The coordinates are the ends of the 64-bit range. After that come an object with no caption,
  // one whose left is not a number, pages with no name, and an object whose name and caption are
  // empty.
  Seed("vek_fuzz", "extremes",
       "VEK 1\nOBJECT 9223372036854775807;-9223372036854775808;0;0;n;t\nOBJECT 1;2;3;4;n\nOBJECT a;2;3;4;n;t\n"
       "PAGE\nPAGE \nOBJECT 0;0;1;1;;;\n");
  // Captions far longer than their boxes, boxes across the window's edges and far outside it.
  std::string captions = "VEK 1\nPAGE long\n";
  // 1200 wide letters for a box 150 units across, so the caption can't fit on one line or in the
  // box.
  const std::string caption(1200, 'W');
  for (int i = 0; i < 10; ++i) {
    // The boxes go from left -200, top -40 for the first to left 610, top 293 for the last, so the
    // early ones begin outside the window at the left and top.
    int left = i * 90 - 200, top = i * 37 - 40;
    captions += "OBJECT " + std::to_string(left) + ";" + std::to_string(top) + ";" + std::to_string(left + 150) + ";" +
                std::to_string(top + 30) + ";o" + std::to_string(i) + ";" + caption + "\n";
  }
  captions += "OBJECT 900000;900000;1000000;1000000;far;" + caption + ";#long\n";
  Seed("vek_fuzz", "long-captions", captions);
}

// Eval text in a function and inside with, beside a host added with its members.
void EvalScopeSeeds() {
  // Three scopes have to be told apart: a is the function's local, b belongs to the with object,
  // and n and s are in neither and must come from the added host. The first eval changes a and b,
  // and the second must see those changes.
  Seed("scriptcontrol_fuzz", "members-eval-scope",
       "//members\nfunction Main() { var a = 5; with ({b: 2}) { eval('a++; b += n'); return eval('a + b + s'); } }\n");
}

// --- HTML pages ------------------------------------------------------------

void HtmlSeeds() {
  std::string tall;
  // Forty paragraphs with a link each, l0 to l39, so most of them start below the first screenful
  // and every link has its own target.
  for (int i = 0; i < 40; ++i) tall += "<p>line " + std::to_string(i) + " <a href='l" + std::to_string(i) + "'>link</a></p>";
  Seed("htmlpage_fuzz", "tall-with-links", "<html><body>" + tall + "</body></html>");
  // The action already has a query, so form data sent with it meets old=1. The fields include a
  // hidden one, a checked box, option tags left open and two ways to submit.
  Seed("htmlpage_fuzz", "form",
       "<form action='/send?old=1'><input name='a' value='x' size='5'><input type='password' name='p'>"
       "<input type='checkbox' name='c' checked><input type='hidden' name='h' value='1'>"
       "<select name='s'><option>one<option selected>two</select><textarea name='t' rows='3' cols='10'>text</textarea>"
       "<button name='b' value='v'>Send</button><input type='submit' value='Go'></form>");
  Seed("htmlpage_fuzz", "table-and-styles",
       "<style>td { border: 1px solid red; padding: 2px } .x { background: #eef url(bg.png); font: bold 20px monospace }"
       " ul { list-style: square }</style><table><tr><td colspan='2' class='x'>a</td></tr><tr><td>b</td><td rowspan='3'>c"
       "</td></tr></table><ul><li>one<li style='list-style:circle'>two</ul><ol><li>three</ol>");
  // Spans and sizes that are huge, zero-crossing or negative, image data that is no picture, an
  // option with no text, and a style sheet that names a local file.
  Seed("htmlpage_fuzz", "hostile",
       "<table><tr><td colspan='99999999' rowspan='-5'>x</td><th rowspan='99999999'>y</th></tr></table>"
       "<img src='data:image/png;base64,AAAA'><img src='none.png' width='-3' height='999999'>"
       "<textarea rows='99999999' cols='-1'>t</textarea><select><option>"
       "<style>@import url(file:///etc/passwd); p { font-size: 99999px }</style><p>x</p>");
  std::string nestedTables, nestedLists;
  for (int i = 0; i < 12; ++i) nestedTables += "<table><tr><td>";
  for (int i = 0; i < 300; ++i) nestedLists += "<ul><li>";
  // None of the tags is closed: twelve tables stand inside each other's cells, and the next seed
  // has 300 lists. Depth is the load here, not the amount of text.
  Seed("htmlpage_fuzz", "nested-tables", nestedTables + "x");
  Seed("htmlpage_fuzz", "nested-lists", "<pre>\n\nkept</pre>" + nestedLists + "x<style>p { color: red }</style>");
  // Tables whose grids would be far larger than their text: spans over many
  // rows, one wide row over many, cells spanning rows down, CSS cells, columns.
  auto repeat = [](const std::string& part, int times) {
    // Builds the long regular pages below from one fragment, so that each seed's text shows its
    // pattern and its count.
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  };
  // 400 rows of 1000 columns make 400,000 grid places out of 22 characters a row.
  Seed("htmlpage_fuzz", "grid-wide-spans", "<table>" + repeat("<tr><td colspan=1000>r", 400) + "</table>");
  // Fifty cells of 1000 columns make a row 50,000 wide, and 1500 empty rows follow. A full grid
  // would have about 75 million places, from a text of a few kilobytes.
  Seed("htmlpage_fuzz", "grid-wide-row",
       "<table><tr>" + repeat("<td colspan=1000>x", 50) + repeat("<tr>", 1500) + "</table><p>after</p>");
  // The 200 cells ask for 1000 rows, but only 800 more rows come, so each span runs past the
  // table's end while new cells must find room beside all of them.
  Seed("htmlpage_fuzz", "grid-rowspans", "<table><tr>" + repeat("<td rowspan=1000>s", 200) + repeat("<tr><td>t", 800));
  Seed("htmlpage_fuzz", "grid-css-cells",
       "<div style='display:table'><div style='display:table-row'>" +
           repeat("<div style='display:table-cell' colspan='100000000' rowspan='7'>c</div>", 20) + "</div>" +
           repeat("<div style='display:table-row'></div>", 300) + "</div><span style='display:table-cell'>lone</span>");
  // The col tags add up to 10 million columns and the colgroup adds another 100,000, yet the table
  // has a single cell.
  Seed("htmlpage_fuzz", "grid-columns",
       "<table>" + repeat("<col span=100000>", 100) + "<colgroup span=100000></colgroup><tr><td>x</table>");
  // Ten tables, each opened while the ones before are still open, and each with a cell 1000
  // columns wide followed by forty empty rows.
  Seed("htmlpage_fuzz", "grid-nested", repeat("<table><tr><td colspan=1000>" + repeat("<tr>", 40), 10));
  // The decimal reference, the hexadecimal one and the two UTF-8 bytes at the end are all the same
  // letter, since 0x442 is 1090. The relative positions and the wide box put content outside the
  // page's left and right edges.
  Seed("htmlpage_fuzz", "base-and-entities",
       "<base href='https://example.invalid/a/'><p style='text-transform:uppercase;text-decoration:underline'>"
       "&lt;&amp;&#1090;&#x442;&nbsp;\xD1\x82</p><div style='position:absolute;left:-50px;width:10000px'>w</div>");
}
}  // namespace

// Takes exactly one argument, the output folder, and returns 2 without writing anything otherwise.
// The seed functions don't depend on each other's output; they share only root, so a new one can
// be added at any place after it is set.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  root = argv[1];
  ProjectSeeds();
  MapSeeds();
  BmpSeeds();
  PngSeeds();
  ScriptSeeds();
  VBScriptSeeds();
  RegistrySeeds();
  RequestSeeds();
  ProjectPackSeeds();
  WireSeeds();
  FormTextSeeds();
  VekSeeds();
  HtmlSeeds();
  EvalScopeSeeds();
  TileSeeds();
  return 0;
}
