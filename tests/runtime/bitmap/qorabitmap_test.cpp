/*
 * Drives TQORABitmap through IDispatch, as a script does, and compares return codes, variant
 * answers and pixels. Objects come from Make, are changed by property puts and method calls, and
 * are read back through the same interface or straight from Bitmap(). Two kinds of refusal are
 * kept apart: some bad input gives an error code, other input gives S_OK and leaves the state as
 * it was. The last two tests wrap a bitmap that the test itself owns, and one of them destroys it
 * before the wrapper.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/vcl/ImageCodecs.h"
#include "platform/vcl/Graphics.h"
#include "runtime/objects/QORABitmap.h"
#include "tests/support/Invoke.h"
#include "tests/support/Support.h"

using namespace testsupport;

namespace {
// Gives back the one reference a new object starts with instead of deleting it, because the
// object's lifetime is governed by its count.
struct Released {
  void operator()(TQORABitmap* b) const { b->Release(); }
};
using Ptr = std::unique_ptr<TQORABitmap, Released>;

// Without an argument the object works on a bitmap of its own; with one it wraps the caller's
// bitmap, which stays owned by the caller.
Ptr Make(vcl::TBitmap* wrapped = nullptr) { return Ptr(new TQORABitmap(wrapped)); }

const VARIANT& V(const InvokeOutcome& o) { return *o.Result; }

// A property put that also takes the answer the object gives to a write.
InvokeOutcome PutR(IDispatch* t, const Member& m, const std::vector<ScriptArg>& args) {
  return InvokeRaw(t, m, DISPATCH_PROPERTYPUT, args, true, true);
}
InvokeOutcome PutR(IDispatch* t, const Member& m, const ScriptArg& v) { return PutR(t, m, std::vector<ScriptArg>{v}); }

// A wrong type is reported but does not stop the test, so the number returned after such a failure
// means nothing.
int32_t IntOf(const InvokeOutcome& o) {
  EXPECT_EQ(V(o).vt, VT_I4) << Describe(V(o));
  return V(o).lVal;
}

TEST(QORABitmap, NamesAreNumberedFromZeroAndCompareExactly) {
  Ptr b = Make();
  const char* names[] = {"Width",     "Height",    "Pixel",   "BrushColor",   "BrushStyle",
                         "PenColor",  "PenStyle",  "Line",    "Rectangle",    "Ellipse",
                         "LoadFromFile", "SaveToFile", "LoadFromBlob"};
  // The position in the array is the expected id, so reordering the names breaks the check.
  // LoadFromBlob is 12, which makes 13 the first unused id.
  for (DISPID i = 0; i < 13; ++i) EXPECT_EQ(NameToId(b.get(), names[i]), i) << names[i];
  EXPECT_EQ(NameToId(b.get(), "width"), DISPID_UNKNOWN);
  EXPECT_EQ(NameToId(b.get(), "Canvas"), DISPID_UNKNOWN);
}

TEST(QORABitmap, SizeWritesAnswerTheSizeAndIgnoreWhatDoesNotConvert) {
  Ptr b = Make();
  EXPECT_EQ(IntOf(PutR(b.get(), "Width", 12)), 12);
  // The fraction is cut off, not rounded: 7.9 gives 7.
  EXPECT_EQ(IntOf(PutR(b.get(), "Height", 7.9)), 7);
  EXPECT_EQ(IntOf(PutR(b.get(), "Width", "30")), 12);  // a text is not a number here
  EXPECT_EQ(IntOf(Get(b.get(), "Width")), 12);
  EXPECT_EQ(IntOf(Get(b.get(), "Height")), 7);
  // At height 7 this is 700,000 pixels and is accepted. The same height would then make
  // 10,000,000,000, so the next write is refused.
  EXPECT_EQ(IntOf(PutR(b.get(), "Width", 100000)), 100000);
  EXPECT_EQ(IntOf(PutR(b.get(), "Height", 100000)), 7);  // more pixels than a bitmap holds: unchanged
  // A negative size is taken as 0, unlike the text and the oversized height, which leave the old
  // value.
  EXPECT_EQ(IntOf(PutR(b.get(), "Width", -5)), 0);
  InvokeOutcome bad = Call(b.get(), "Width", {1, 2});
  EXPECT_EQ(bad.Hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(bad.ArgErr, 2u);
}

TEST(QORABitmap, PixelsReadAndWriteInsideOnly) {
  Ptr b = Make();
  // With 4 by 3 pixels, x runs from 0 to 3 and y from 0 to 2, so (4, 0), (-1, 0) and (0, 3) each
  // miss by one.
  Put(b.get(), "Width", 4);
  Put(b.get(), "Height", 3);
  // The put takes x, y and then the colour, and answers with the pixel as it stands afterwards.
  EXPECT_EQ(IntOf(PutR(b.get(), "Pixel", {1, 2, 0x123456})), 0x123456);
  EXPECT_EQ(IntOf(Call(b.get(), "Pixel", {1, 2})), 0x123456);
  EXPECT_EQ(b->Bitmap()->Pixel(1, 2), 0x123456);
  // Outside the bitmap: reads -1, writes change nothing.
  EXPECT_EQ(IntOf(PutR(b.get(), "Pixel", {4, 0, 0xFF})), -1);
  EXPECT_EQ(IntOf(Call(b.get(), "Pixel", {-1, 0})), -1);
  EXPECT_EQ(IntOf(Call(b.get(), "Pixel", {0, 3})), -1);
  InvokeOutcome mismatch = Call(b.get(), "Pixel", {"a", 0});
  EXPECT_EQ(mismatch.Hr, DISP_E_TYPEMISMATCH);
  // IDispatch receives arguments last first, so the bad "a" sits at index 1 and is reported as 2,
  // one more than its index. The lone value of a style put sits at index 0 and is reported as 1.
  EXPECT_EQ(mismatch.ArgErr, 2u);
  EXPECT_EQ(Call(b.get(), "Pixel", {1}).Hr, DISP_E_BADPARAMCOUNT);
}

TEST(QORABitmap, StyleNamesAreExactAndOnlyTexts) {
  Ptr b = Make();
  // One write: the answer it gives and the style read back afterwards. A refused name answers with
  // empty text. The cases share one object and run in order, so the style kept after a refusal
  // comes from an earlier row.
  struct Case {
    const char* member;
    const char* written;
    const char* answer;
    const char* after;
  };
  const Case cases[] = {
      {"PenStyle", "Dash", "Dash", "Dash"},           {"PenStyle", "dash", "", "Dash"},
      {"PenStyle", "InsideFrame", "InsideFrame", "InsideFrame"},
      {"PenStyle", "DiagCross", "", "InsideFrame"},   {"BrushStyle", "DiagCross", "DiagCross", "DiagCross"},
      {"BrushStyle", "Clear", "Clear", "Clear"},      {"BrushStyle", "Dash", "", "Clear"},
  };
  for (const Case& c : cases) {
    InvokeOutcome put = PutR(b.get(), c.member, c.written);
    EXPECT_EQ(put.Hr, S_OK);
    EXPECT_EQ(V(put).vt, VT_BSTR);
    EXPECT_EQ(VariantToText(V(put)), c.answer) << c.member << " " << c.written;
    EXPECT_EQ(VariantToText(V(Get(b.get(), c.member))), c.after) << c.member << " " << c.written;
  }
  // A style put fails on a number, whereas size and colour puts quietly ignore a value of the
  // wrong kind.
  InvokeOutcome number = Put(b.get(), "BrushStyle", 1);
  EXPECT_EQ(number.Hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(number.ArgErr, 1u);
}

TEST(QORABitmap, DrawsWithTheCurrentPenAndBrush) {
  Ptr b = Make();
  Put(b.get(), "Width", 40);
  Put(b.get(), "Height", 10);
  EXPECT_EQ(IntOf(PutR(b.get(), "PenColor", 0x0000FF)), 0x0000FF);
  EXPECT_EQ(IntOf(PutR(b.get(), "BrushColor", 0x00FF00)), 0x00FF00);
  EXPECT_EQ(IntOf(PutR(b.get(), "BrushColor", "x")), 0x00FF00);
  Put(b.get(), "PenStyle", "Dash");
  InvokeOutcome line = CallStatement(b.get(), "Line", {0, 0, 40, 0});
  EXPECT_EQ(line.Hr, S_OK);
  vcl::TBitmap& bits = *b->Bitmap();
  EXPECT_EQ(bits.Pixel(0, 0), 0x0000FF);
  EXPECT_EQ(bits.Pixel(20, 0), 0x00FF00);  // a gap, filled by the solid brush's background
  Put(b.get(), "PenStyle", "Solid");
  // The right edge is exclusive: the border covers x from 0 to 5, so (6, 2) keeps its initial 0.
  // (0, 2) lies on the pen's border and (2, 3) inside the brush's fill.
  CallStatement(b.get(), "Rectangle", {0, 2, 6, 6});
  EXPECT_EQ(bits.Pixel(0, 2), 0x0000FF);
  EXPECT_EQ(bits.Pixel(2, 3), 0x00FF00);
  EXPECT_EQ(bits.Pixel(6, 2), 0);
  // The box is centred on (15, 6), which is filled. Its corner (10, 2) lies outside the curve and
  // stays untouched.
  CallStatement(b.get(), "Ellipse", {10, 2, 20, 10});
  EXPECT_EQ(bits.Pixel(15, 6), 0x00FF00);
  EXPECT_EQ(bits.Pixel(10, 2), 0);
  EXPECT_EQ(Call(b.get(), "Rectangle", {0, 0, 1}).Hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Put(b.get(), "Line", 1).Hr, DISP_E_BADPARAMCOUNT);  // a method is no property
  EXPECT_EQ(Call(b.get(), "Ellipse", {0, 0, 1, "z"}).Hr, DISP_E_TYPEMISMATCH);
}

TEST(QORABitmap, FilesLoadAndSaveByExactLowerCaseExtension) {
  TempDir dir;
  vcl::TBitmap picture(3, 2);
  picture.SetPixel(2, 1, 0x00FF00);
  vcl::SavePngFile(picture, dir.File("p.png"));
  Ptr b = Make();
  Put(b.get(), "Width", 1);
  Put(b.get(), "Height", 1);
  // The object starts at 1 by 1 and the picture is 3 wide, so width 1 means that nothing was
  // loaded.
  struct Case {
    std::string name;
    int width;
  };
  const Case cases[] = {
      {dir.File("p.PNG"), 1},                           // capitals: nothing loaded
      {dir.File("missing.png"), 1},                     // errors are swallowed
      {dir.File("p.png"), 3},
  };
  for (const Case& c : cases) {
    // The capitals case needs a file that really exists, or it would only repeat the missing-file
    // case. Skipping an existing copy lets the loop run this on each pass.
    std::filesystem::copy_file(dir.File("p.png"), dir.File("p.PNG"), std::filesystem::copy_options::skip_existing);
    InvokeOutcome o = CallStatement(b.get(), "LoadFromFile", {c.name});
    EXPECT_EQ(o.Hr, S_OK);
    EXPECT_EQ(IntOf(Get(b.get(), "Width")), c.width) << c.name;
  }
  EXPECT_EQ(IntOf(Call(b.get(), "Pixel", {2, 1})), 0x00FF00);

  // Saving as BMP, through a path with forward slashes and a dot in a folder name.
  std::filesystem::create_directory(dir.Path() / "a.b");
  std::string bmp = (dir.Path() / "a.b" / "out.bmp").string();
  EXPECT_EQ(CallStatement(b.get(), "SaveToFile", {bmp}).Hr, S_OK);
  ASSERT_TRUE(std::filesystem::exists(bmp));
  std::string noExt = (dir.Path() / "a.b" / "plain").string();
  CallStatement(b.get(), "SaveToFile", {noExt});
  EXPECT_FALSE(std::filesystem::exists(noExt));  // the dot of the folder is no extension
  CallStatement(b.get(), "SaveToFile", {dir.File("x.jpg")});
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.jpg")));
  Ptr other = Make();
  // A second object reads the BMP, so the size and pixel must come from the file and not from
  // state left in the first.
  CallStatement(other.get(), "LoadFromFile", {bmp});
  EXPECT_EQ(IntOf(Get(other.get(), "Height")), 2);
  EXPECT_EQ(IntOf(Call(other.get(), "Pixel", {2, 1})), 0x00FF00);
  // A damaged file leaves the bitmap as it was.
  {
    // The inner block closes the stream before the load. The bytes begin with the BMP signature BM
    // but end long before a full header.
    vcl::TFileStream junk(dir.File("junk.bmp"), vcl::fmCreate);
    junk.WriteBuffer("BMxx", 4);
  }
  CallStatement(other.get(), "LoadFromFile", {dir.File("junk.bmp")});
  EXPECT_EQ(IntOf(Get(other.get(), "Width")), 3);
  // A path that is not text is an error for the caller, unlike a missing file, which answers S_OK.
  EXPECT_EQ(CallStatement(other.get(), "LoadFromFile", {7}).Hr, DISP_E_TYPEMISMATCH);
}

TEST(QORABitmap, LoadFromBlobAndUnknownMembersAnswerZero) {
  Ptr b = Make();
  Put(b.get(), "Width", 2);
  EXPECT_EQ(IntOf(Call(b.get(), "LoadFromBlob", {1, 2})), 0);
  EXPECT_EQ(IntOf(Get(b.get(), "Width")), 2);
  // Known ids run from 0 to 12. One just past them and a negative one both answer the integer 0.
  EXPECT_EQ(IntOf(Call(b.get(), DISPID(13))), 0);
  EXPECT_EQ(IntOf(Call(b.get(), DISPID(-7))), 0);
}

TEST(QORABitmap, ClassInfoHandsOutTheObjectWithoutAReference) {
  vcl::TBitmap glyph(5, 4);
  Ptr b = Make(&glyph);
  EXPECT_TRUE(b->Wraps());
  void* info = nullptr;
  // Against the usual COM rule, this query adds no reference, so the pointer must not be released:
  // that would drop the only reference, which Ptr holds. The IUnknown query below does add one and
  // is matched by its own Release.
  ASSERT_EQ(b->QueryInterface(IID_IQORAClassInfo, &info), S_OK);
  EXPECT_EQ(b->RefCount(), 1);
  auto* ci = static_cast<IQORAClassInfo*>(info);
  EXPECT_EQ(ci->ClassName(), "TQORABitmap");
  auto* self = static_cast<TQORABitmap*>(ci->Instance());
  EXPECT_EQ(self->Bitmap(), &glyph);
  EXPECT_EQ(IntOf(Get(b.get(), "Width")), 5);
  EXPECT_EQ(IntOf(Get(b.get(), "Height")), 4);
  void* unk = nullptr;
  EXPECT_EQ(b->QueryInterface(IID_IUnknown, &unk), S_OK);
  EXPECT_EQ(b->RefCount(), 2);
  b->Release();
}

TEST(QORABitmap, AWrapperOutlivingItsBitmapDoesNothing) {
  // Declared outside the block so that it outlives the bitmap. Once the bitmap is gone, members
  // answer S_OK with an empty variant, even Pixel without its coordinates, so this case is decided
  // before arguments are checked.
  Ptr b;
  {
    auto glyph = std::make_unique<vcl::TBitmap>(3, 3);
    b = Make(glyph.get());
    EXPECT_EQ(IntOf(Get(b.get(), "Width")), 3);
  }  // the control rebuilt its glyph: the old one is gone
  EXPECT_EQ(b->Bitmap(), nullptr);
  for (const char* m : {"Width", "Pixel", "PenStyle", "Line", "Nothing"}) {
    InvokeOutcome o = Get(b.get(), m);
    EXPECT_EQ(o.Hr, S_OK) << m;
    EXPECT_EQ(V(o).vt, VT_EMPTY) << m;
  }
  EXPECT_EQ(CallStatement(b.get(), "Line", {0, 0, 5, 5}).Hr, S_OK);
}
}  // namespace
