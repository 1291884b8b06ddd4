// Parameter schemas, value sets and their blocks.
#include <gtest/gtest.h>

#include "mapmodel/MapParams.h"
#include "runtime/objects/QORABitmap.h"
#include "platform/vcl/SysUtils.h"
#include "tests/support/MapFixtures.h"

using testsupport::BlockBuilder;
using testsupport::ReadInto;
using testsupport::Written;

namespace {
// Walks by position, so the result shows the order in which the list holds its definitions;
// nothing is sorted here. The order checks below rely on that.
std::vector<int32_t> Ids(const TParams& p) {
  std::vector<int32_t> ids;
  for (int i = 0; i < p.GetCount(); ++i) ids.push_back(p.GetParam(i)->Id());
  return ids;
}

// Ids 0 to 5 are added in ascending order, so each definition's position equals its id. Type 9 is
// accepted by the schema, but a value set makes no record for it, which is why EnsureParams on
// this schema yields five values and not six.
TMapPtr<TParams> Schema() {
  auto s = MakeMap<TParams>();
  s->Add(0, "Key", ptString);
  s->Add(1, "Count", ptInteger);
  s->Add(2, "Ratio", ptDecimal);
  s->Add(3, "Tint", ptColor);
  s->Add(4, "Image", ptPicture);
  s->Add(5, "Broken", 9);
  return s;
}

// The separator is one process-wide setting; tests that change it restore it.
struct SeparatorScope {
  // The member initializer runs before the constructor body, so the old separator is saved before
  // the new one is written.
  char saved = vcl::FormatSettings().DecimalSeparator;
  explicit SeparatorScope(char c) { vcl::FormatSettings().DecimalSeparator = c; }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT or an
  // exception.
  ~SeparatorScope() { vcl::FormatSettings().DecimalSeparator = saved; }
};
}  // namespace

TEST(Params, AddKeepsIdOrderAndRefusesTakenIds) {
  TParams p;
  // Add returns the position the definition got: 5 goes into an empty list at 0, 2 goes in front
  // of it, also at 0, and 9 goes to the end at 2.
  EXPECT_EQ(p.Add(5, "five", ptInteger), 0);
  EXPECT_EQ(p.Add(2, "two", ptInteger), 0);
  EXPECT_EQ(p.Add(9, "nine", ptInteger), 2);
  // A taken id gives -1 and leaves the first definition alone, so the name checked below is still
  // "five".
  EXPECT_EQ(p.Add(5, "again", ptString), -1);
  EXPECT_EQ(Ids(p), (std::vector<int32_t>{2, 5, 9}));
  EXPECT_EQ(p.GetParamById(5)->GetName(), "five");
  EXPECT_EQ(p.GetParam(3), nullptr);
  EXPECT_EQ(p.GetParam(-1), nullptr);
}

TEST(Params, LookupByIdAndName) {
  TParams p;
  // Ids 0 to 3 equal their positions, while 100000 sits at 4 and 1000000 at 5. Lookup therefore
  // has to work both where id and position agree and where they are far apart.
  for (int32_t id : {0, 1, 2, 3, 100000, 1000000}) p.Add(id, "p" + std::to_string(id), ptString);
  EXPECT_EQ(p.GetParamById(3), p.GetParam(3));
  EXPECT_EQ(p.GetParamById(1000000), p.GetParam(5));
  EXPECT_EQ(p.GetParamById(7), nullptr);
  EXPECT_EQ(p.IndexOfName("p100000"), 4);
  EXPECT_EQ(p.IndexOfName("P100000"), -1);  // names are case-sensitive
}

TEST(Params, DefaultLengthFollowsText) {
  TParam p(1, "n", ptString, "abc");
  // The length counts the ending zero, so "abc" gives 3 + 1 = 4. An empty default is 0, not 1.
  EXPECT_EQ(p.DefaultLength(), 4u);
  p.SetDefault("");
  EXPECT_EQ(p.DefaultLength(), 0u);
}

TEST(Params, SchemaRoundTripKeepsEverything) {
  auto schema = MakeMap<TParams>();
  schema->Add(3, "Caption", ptString, "none");
  schema->Add(1, "Count", ptInteger);
  schema->Add(100000, "\xC8\xEC\xFF", ptColor, "255");  // a Russian name in 1251
  // The definitions were added as 3, 1, 100000 but are held and written as 1, 3, 100000.
  const auto bytes = Written(*schema);
  int64_t defs = 0;
  for (int i = 0; i < schema->GetCount(); ++i) {
    const auto def = Written(*schema->GetParam(i));
    // Bytes 4 to 7 of a block hold its payload size, lowest byte first, and leave out the 8 header
    // bytes. The top byte is widened to unsigned before the shift, since shifting it as an int
    // could reach the sign bit.
    const uint32_t size = def[4] | def[5] << 8 | def[6] << 16 | uint32_t(def[7]) << 24;
    EXPECT_EQ(size + 8, def.size());  // the size field tells the truth
    defs += int64_t(def.size());
  }
  // The schema block is its own 8-byte header followed directly by the definition blocks; there is
  // no count or padding between them.
  EXPECT_EQ(int64_t(bytes.size()), 8 + defs);

  TParams back;
  EXPECT_EQ(ReadInto(back, bytes), int64_t(bytes.size()));
  ASSERT_EQ(back.GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.GetParam(i)->Id(), schema->GetParam(i)->Id());
    EXPECT_EQ(back.GetParam(i)->Type(), schema->GetParam(i)->Type());
    EXPECT_EQ(back.GetParam(i)->GetName(), schema->GetParam(i)->GetName());
    EXPECT_EQ(back.GetParam(i)->GetDefault(), schema->GetParam(i)->GetDefault());
    EXPECT_EQ(back.GetParam(i)->Flag(), 0);
  }
  // Comparing a second writing byte for byte also catches stored fields that the loop above does
  // not look at.
  EXPECT_EQ(Written(back), bytes);
}

TEST(Params, SchemaReaderKeepsFileOrderFirstDuplicateAndSkipsForeignBlocks) {
  BlockBuilder b;
  b.Begin(kSchemaBlock)
      .Param(7, ptString, "seven")
      .Header(0x99999, 4).U32(0)  // not a definition
      .Param(2, ptInteger, "two")
      .Param(7, ptInteger, "seven again")
      .Header(0x77777, 0)
      .Param(16777215, ptString, "high")
      .End();
  TParams p;
  // This definition has to disappear: reading replaces the list and does not merge into it.
  p.Add(50, "old", ptString);
  EXPECT_EQ(ReadInto(p, b.Data()), int64_t(b.Size()));
  // Reading keeps the stored order 7, 2, 16777215, unlike Add, which would put 2 first. Lookup by
  // id must therefore not assume an ascending list.
  EXPECT_EQ(Ids(p), (std::vector<int32_t>{7, 2, 16777215}));
  // Of two definitions with one id the first wins whole, both name and type; the later integer one
  // is dropped.
  EXPECT_EQ(p.GetParamById(7)->GetName(), "seven");
  EXPECT_EQ(p.GetParamById(7)->Type(), uint32_t(ptString));
}

TEST(Params, WrongTagsArePassedOverBySize) {
  BlockBuilder b;
  // The header announces 4 payload bytes, so the block takes 8 + 4 = 12 of the 16 bytes. The last
  // four lie behind it and must stay unread.
  b.Header(0x30001, 4).U32(0).U32(0xDEADBEEF);
  TParams p;
  p.Add(1, "x", ptString);
  EXPECT_EQ(ReadInto(p, b.Data()), 12);
  EXPECT_EQ(p.GetCount(), 0);  // cleared first

  TParam def(4, "kept", ptString, "d");
  // A single definition keeps its content when the tag is foreign, whereas the list above is
  // emptied before the tag matters.
  EXPECT_EQ(ReadInto(def, b.Data()), 12);
  EXPECT_EQ(def.GetName(), "kept");
}

TEST(Values, TextsOfEachType) {
  auto schema = Schema();
  TObjectParam v(schema.Get());
  v.EnsureParams();
  EXPECT_EQ(v.GetCount(), 5);  // no value of a type that is none
  // Each row sets a text and names the text read back. Decimals are stored as 4-byte floats and
  // printed with up to 15 digits, so 0.1 comes back as 0.100000001490116. Empty text stores 0 for
  // numbers, and a picture answers with a fixed text whatever was set.
  struct Case {
    int32_t id;
    const char* set;
    const char* get;
  } cases[] = {
      {1, "-42", "-42"}, {1, "", "0"},      {2, "0.1", "0.100000001490116"}, {2, "", "0"}, {2, "1e20", "1.00000002004088E20"},
      {3, "255", "255"}, {0, "text", "text"}, {0, "", ""},                   {4, "123", "[BITMAP]"},
  };
  for (const Case& c : cases) {
    v.SetValue(c.id, c.set);
    EXPECT_EQ(v.GetValue(c.id), c.get) << c.id << " " << c.set;
  }
  EXPECT_EQ(v.GetValue(77), "");
  // Text that is a number only at its start throws; the leading 12 is not taken.
  EXPECT_THROW(v.SetValue(1, "12abc"), vcl::EConvertError);
  EXPECT_THROW(v.SetValue(2, "x"), vcl::EConvertError);
  // Id 5 has a definition but a type without values, and id 99 has no definition. Both are refused
  // with -1.
  EXPECT_EQ(v.AddValue(5, ""), -1);
  EXPECT_EQ(v.AddValue(99, ""), -1);
}

TEST(Values, DecimalsFollowTheOneSeparatorBothWays) {
  auto schema = Schema();
  TObjectParam v(schema.Get());
  v.EnsureParams();
  // From here to the end of the test the comma is in force, also for the StrToFloat call in the
  // last check.
  SeparatorScope comma(',');
  v.SetValue(2, "2,5");
  EXPECT_EQ(v.GetValue(2), "2,5");
  v.SetValue(2, v.GetValue(2));
  EXPECT_EQ(v.GetValue(2), "2,5");
  // Small numbers are written with an exponent, and that form must be readable again under the
  // same separator.
  v.SetValue(2, "1,5E-7");
  v.SetValue(2, v.GetValue(2));
  EXPECT_FLOAT_EQ(vcl::StrToFloat(v.GetValue(2)), 1.5e-7f);
}

TEST(Values, VariantsOfEachType) {
  auto schema = Schema();
  TObjectParam v(schema.Get());
  v.EnsureParams();
  com::Variant out;
  v.SetValue(1, "7");
  v.GetVariant(1, out.get());
  EXPECT_EQ(out->vt, VT_I4);
  EXPECT_EQ(out->lVal, 7);

  VARIANT in;
  InitVariant(&in);
  // 0.25 is exact in a 4-byte float, so it survives the way from double to float and back. A value
  // such as 0.1 would not compare equal here.
  SetVariantDouble(&in, 0.25);
  v.SetVariant(2, in);
  v.GetVariant(2, out.get());
  EXPECT_EQ(out->vt, VT_R8);
  EXPECT_DOUBLE_EQ(out->dblVal, 0.25);

  v.SetVariant(0, in);  // a number is no string: unchanged
  EXPECT_EQ(v.GetValue(0), "");
  SetVariantString(&in, "abc");
  v.SetVariant(0, in);
  EXPECT_EQ(v.GetValue(0), "abc");
  v.SetVariant(1, in);  // does not convert: unchanged
  EXPECT_EQ(v.GetValue(1), "7");
  ClearVariant(&in);  // VT_NULL stores 0
  v.SetVariant(1, in);
  EXPECT_EQ(v.GetValue(1), "0");

  v.GetVariant(4, out.get());  // an empty picture
  EXPECT_EQ(out->vt, VT_NULL);
  v.GetVariant(1234, out.get());
  EXPECT_EQ(out->vt, VT_NULL);
}

TEST(Values, DamagedPictureReadsAsNull) {
  auto schema = Schema();
  BlockBuilder b;
  // The entry is id 4, length 6, then six bytes that begin like a BMP but are too short to hold
  // its headers.
  b.Begin(kValuesBlock).U32(4).U32(6).Bytes({'B', 'M', 1, 2, 3, 4}).End();
  TObjectParam v(schema.Get());
  ReadInto(v, b.Data());
  ASSERT_EQ(v.GetCount(), 1);
  // The text does not depend on whether the bytes decode; only the variant below reveals the
  // damage.
  EXPECT_EQ(v.GetValue(4), "[BITMAP]");
  com::Variant out;
  v.GetVariant(4, out.get());
  EXPECT_EQ(out->vt, VT_NULL);
  EXPECT_EQ(Written(v), b.Data());  // the bytes themselves are kept
}

TEST(Values, RoundTripKeepsRecordsAndDropsUnknownIds) {
  auto schema = Schema();
  TObjectParam v(schema.Get());
  v.EnsureParams();
  v.SetValue(0, "name");
  v.SetValue(1, "-5");
  v.SetValue(2, "3.75");
  v.SetValue(3, "16711680");
  const auto bytes = Written(v);

  TObjectParam back(schema.Get());
  EXPECT_EQ(ReadInto(back, bytes), int64_t(bytes.size()));
  for (int32_t id : {0, 1, 2, 3, 4}) EXPECT_EQ(back.GetValue(id), v.GetValue(id)) << id;
  EXPECT_EQ(Written(back), bytes);

  // Delete takes a position, so the name is looked up first.
  schema->Delete(schema->IndexOfName("Count"));
  TObjectParam fewer(schema.Get());
  ReadInto(fewer, bytes);
  // The block still holds five records; the one with id 1 no longer has a definition and is left
  // out on reading.
  EXPECT_EQ(fewer.GetCount(), 4);
  // GetName takes an id. Position 1 now holds the record of id 2, so an empty name shows that id 1
  // is really gone.
  EXPECT_EQ(fewer.GetName(1), "");
  EXPECT_EQ(fewer.GetValue(2), "3.75");
}

TEST(Values, StoredEntriesOfOddLengths) {
  auto schema = Schema();
  BlockBuilder b;
  // Each entry is an id, a byte count and that many bytes. The count in the block decides where
  // the next entry starts, not the size usual for the type.
  b.Begin(kValuesBlock)
      .U32(1).U32(2).Bytes({0x34, 0x12})                 // short integer: missing bytes are 0
      .U32(3).U32(6).Bytes({1, 0, 0, 0, 9, 9})           // long colour: first four bytes
      .U32(0).U32(3).Bytes({'a', 'b', 'c'})              // string without its zero
      .U32(0).U32(5).Bytes({'x', 0, 'y', 'z', 0})        // a second record of one id
      .End();
  TObjectParam v(schema.Get());
  EXPECT_EQ(ReadInto(v, b.Data()), int64_t(b.Size()));
  ASSERT_EQ(v.GetCount(), 4);
  // The bytes 34 12 are read lowest first and filled up with zeros: 0x1234 = 4660.
  EXPECT_EQ(v.GetValue(1), "4660");
  EXPECT_EQ(v.GetValue(3), "1");
  // Both records of id 0 are kept, and lookup by id finds the first.
  EXPECT_EQ(v.GetValue(0), "abc");
  // GetRecord takes a position here: 3 is the second text, not the colour of id 3. Its bytes after
  // the first zero are dropped.
  EXPECT_EQ(v.GetRecord(3)->Data, (std::vector<uint8_t>{'x', 0}));
}

TEST(Values, LookupByNameIgnoresRecordOrder) {
  auto schema = MakeMap<TParams>();
  schema->Add(kGuidParam, "GUID", ptString);
  TObjectParam v(schema.Get());
  v.EnsureParams();
  v.SetValue(kGuidParam, "{G}");
  // The schema sorts its definitions by id, while the values are added as kGuidParam, 100000, 0. A
  // position in one list is thus no position in the other.
  schema->Add(100000, "Extra", ptInteger);
  v.AddValue(100000, "12");
  schema->Add(0, "Key", ptString);
  v.AddValue(0, "k");
  EXPECT_EQ(v.GetValueByName("Extra"), "12");
  EXPECT_EQ(v.GetValueByName("GUID"), "{G}");
  EXPECT_EQ(v.GetValueByName("Key"), "k");
  EXPECT_EQ(v.GetValueByName("None"), "");
  v.SetValueByName("Extra", "13");
  // An unknown name is ignored without an exception.
  v.SetValueByName("None", "13");
  EXPECT_EQ(v.GetValue(100000), "13");
  EXPECT_EQ(v.GetType(100000), uint32_t(ptInteger));
  EXPECT_EQ(v.GetType(5), 0u);
  EXPECT_EQ(v.GetID(1), 100000);
  EXPECT_EQ(v.GetID(3), -1);
}

TEST(Values, DetachedValuesStillReadButNoLongerAdd) {
  auto schema = Schema();
  auto v = MakeMap<TObjectParam>(schema.Get());
  v->EnsureParams();
  v->SetValue(0, "kept");
  // Records carry enough to give their values without the schema, but names live in the schema and
  // read as empty afterwards.
  v->DetachSchema();
  EXPECT_EQ(v->GetValue(0), "kept");
  EXPECT_EQ(v->GetName(0), "");
  EXPECT_EQ(v->AddValue(1, ""), -1);
  v->EnsureParams();  // no schema: nothing added
  EXPECT_EQ(v->GetCount(), 5);
  // A bare header takes 8 bytes, so anything larger means records were written.
  EXPECT_GT(Written(*v).size(), 8u);  // and still writes what it holds
}

TEST(UserParams, IdsNamesAndBuiltIns) {
  auto schema = MakeMap<TParams>();
  schema->Add(2, "Caption", ptString);
  schema->Add(100000, "U0", ptString);
  schema->Add(100002, "U2", ptString);
  std::vector<TMapPtr<TObjectParam>> owners;
  // These are plain pointers to the objects that owners keeps alive, so they are valid only as
  // long as owners is.
  std::vector<TObjectParam*> values;
  for (int i = 0; i < 3; ++i) {
    owners.push_back(MakeMap<TObjectParam>(schema.Get()));
    owners.back()->EnsureParams();
    values.push_back(owners.back().Get());
  }
  EXPECT_TRUE(AddUserParam(*schema, values, "A", ptInteger));
  // The new id is the lowest free one from 100000 up: 100000 and 100002 are taken, so "A" gets
  // 100001. "B" below then finds 100000 to 100002 in use and gets 100003.
  EXPECT_NE(schema->GetParamById(100001), nullptr);
  // Adding the definition also gives each listed value set a record for it, with 0 for an integer.
  for (TObjectParam* v : values) EXPECT_EQ(v->GetValue(100001), "0");
  EXPECT_FALSE(AddUserParam(*schema, values, "A", ptInteger));
  EXPECT_FALSE(AddUserParam(*schema, values, "", ptInteger));
  EXPECT_TRUE(AddUserParam(*schema, values, "B", ptString));
  EXPECT_NE(schema->GetParamById(100003), nullptr);

  // "Caption" exists, but its id 2 lies below the user range, so it cannot be deleted this way.
  EXPECT_FALSE(DeleteUserParam(*schema, values, "Caption"));
  EXPECT_FALSE(DeleteUserParam(*schema, values, "Missing"));
  EXPECT_TRUE(DeleteUserParam(*schema, values, "A"));
  EXPECT_EQ(schema->GetParamById(100001), nullptr);
  // Left are the ids 2, 100000, 100002 and 100003.
  for (TObjectParam* v : values) EXPECT_EQ(v->GetCount(), 4);
}

namespace {
// A script's bitmap object holding a w x h picture with one marked pixel.
TMapPtr<TQORABitmap> ScriptBitmap(int w, int h, vcl::TColor mark) {
  auto b = com::MakeCom<TQORABitmap>(nullptr);
  b->Bitmap()->SetSize(w, h);
  // The mark sits in the top right corner, so a picture that comes back mirrored or upside down
  // fails the pixel check.
  b->Bitmap()->SetPixel(w - 1, 0, mark);
  return b;
}

VARIANT DispatchOf(TQORABitmap* b) {
  VARIANT v;
  InitVariant(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = b;  // borrowed: never cleared here
  return v;
}
}  // namespace

TEST(Values, PicturesTravelThroughBitmapObjects) {
  auto schema = Schema();
  TObjectParam v(schema.Get());
  v.EnsureParams();
  auto bitmap = ScriptBitmap(4, 3, 0x00FF00);
  v.SetVariant(4, DispatchOf(bitmap.Get()));
  EXPECT_EQ(v.GetValue(4), "[BITMAP]");
  EXPECT_GT(v.GetRecord(4)->Data.size(), 54u);

  com::Variant out;
  v.GetVariant(4, out.get());
  ASSERT_EQ(out->vt, VT_DISPATCH);
  // The pointer is borrowed from out and is valid only while out holds the object. The class name
  // is checked before the cast is relied on.
  auto* read = static_cast<TQORABitmap*>(OwnObjectOf(out->pdispVal, "TQORABitmap"));
  ASSERT_NE(read, nullptr);
  EXPECT_NE(read, bitmap.Get());  // a new object each time
  // The one reference belongs to out, so nothing else keeps the new object alive.
  EXPECT_EQ(read->RefCount(), 1);
  EXPECT_EQ(read->Bitmap()->Width(), 4);
  EXPECT_EQ(read->Bitmap()->Height(), 3);
  EXPECT_EQ(read->Bitmap()->Pixel(3, 0), 0x00FF00);

  // Null, other objects and other types leave the picture as it is.
  const auto stored = v.GetRecord(4)->Data;
  VARIANT none;
  InitVariant(&none);
  // Clearing leaves VT_NULL. On an integer value that stores 0, but on a picture it changes
  // nothing.
  ClearVariant(&none);
  v.SetVariant(4, none);
  TMapPtr<TObjectParam> notABitmap = MakeMap<TObjectParam>(schema.Get());
  VARIANT other;
  InitVariant(&other);
  other.vt = VT_DISPATCH;
  other.pdispVal = notABitmap.Get();
  v.SetVariant(4, other);
  // A string is not taken as the name of a file to load.
  SetVariantString(&none, "picture.bmp");
  v.SetVariant(4, none);
  // This one owns its string and must be cleared; other merely borrows its object and must not be.
  ClearVariant(&none);
  EXPECT_EQ(v.GetRecord(4)->Data, stored);

  // The picture survives the value block.
  TObjectParam back(schema.Get());
  testsupport::ReadInto(back, testsupport::Written(v));
  com::Variant again;
  back.GetVariant(4, again.get());
  ASSERT_EQ(again->vt, VT_DISPATCH);
  EXPECT_EQ(static_cast<TQORABitmap*>(OwnObjectOf(again->pdispVal, "TQORABitmap"))->Bitmap()->Pixel(3, 0),
            0x00FF00);
}

// Texts are read up to their first zero or their stored length, short and
// long alike; the record always ends in one zero.
TEST(Values, StoredTextsOfEveryLengthEndAtTheirZero) {
  auto schema = Schema();
  struct TCase {
    size_t Length;    // bytes stored
    size_t ZeroAt;    // where the first zero is (Length: none)
    size_t Expected;  // characters read
  };
  // The lengths lie on and around 16 and 32, with the zero just before, at and after such a
  // border. {33, 1, 1} has its zero early in a long text.
  const TCase cases[] = {{0, 0, 0},    {1, 1, 1},    {1, 0, 0},    {16, 16, 16}, {31, 31, 31},
                         {32, 32, 32}, {32, 31, 31}, {33, 33, 33}, {33, 32, 32}, {33, 1, 1},
                         {40, 40, 40}, {200, 150, 150}};
  for (const TCase& c : cases) {
    std::vector<uint8_t> bytes(c.Length);
    // The filler is letters only, so the one zero is the one set at ZeroAt.
    for (size_t i = 0; i < c.Length; ++i) bytes[i] = uint8_t('a' + i % 26);
    if (c.ZeroAt < c.Length) bytes[c.ZeroAt] = 0;
    BlockBuilder b;
    b.Begin(kValuesBlock).U32(0).U32(uint32_t(c.Length)).Bytes(bytes).End();
    TObjectParam v(schema.Get());
    EXPECT_EQ(ReadInto(v, b.Data()), int64_t(b.Size()));
    ASSERT_EQ(v.GetCount(), 1);
    const std::string expected(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.Expected));
    EXPECT_EQ(v.GetValue(0), expected) << c.Length << " " << c.ZeroAt;
    // The ending zero is stored too, even for an entry of no bytes: length 0 gives a record of 1
    // byte, and {200, 150, 150} gives 151.
    EXPECT_EQ(v.GetRecord(0)->Data.size(), c.Expected + 1) << c.Length << " " << c.ZeroAt;
  }
}

// Records stored in another order than the schema's, or naming ids it lacks,
// find their own definitions; the order read is the order kept.
TEST(Values, RecordsOutOfTheSchemasOrderFindTheirDefinitions) {
  auto schema = Schema();
  schema->Add(100000, "Later", ptInteger);
  BlockBuilder b;
  b.Begin(kValuesBlock)
      .U32(3).U32(4).U32(255)
      .U32(100000).U32(4).U32(7)
      .U32(0).U32(3).Bytes({'k', 'e', 0})
      .U32(42).U32(4).U32(1)  // no such definition
      .U32(2).U32(4).F32(0.5f)
      .U32(1).U32(4).U32(uint32_t(-3))
      .End();
  TObjectParam v(schema.Get());
  // The record of id 42 is skipped but still counts as read, so the entries behind it are found.
  EXPECT_EQ(ReadInto(v, b.Data()), int64_t(b.Size()));
  const int32_t order[] = {3, 100000, 0, 2, 1};
  ASSERT_EQ(v.GetCount(), int(std::size(order)));
  for (int i = 0; i < v.GetCount(); ++i) EXPECT_EQ(v.GetID(i), order[i]) << i;
  EXPECT_EQ(v.GetValue(3), "255");
  EXPECT_EQ(v.GetValue(100000), "7");
  EXPECT_EQ(v.GetValue(0), "ke");
  EXPECT_EQ(v.GetValue(2), "0.5");
  EXPECT_EQ(v.GetValue(1), "-3");
  EXPECT_EQ(v.GetType(100000), uint32_t(ptInteger));
  v.EnsureParams();  // the picture is the one value missing
  // Of the seven definitions "Broken" gets no value, which leaves six. The missing one is appended
  // at position 5 and not sorted in by id.
  EXPECT_EQ(v.GetCount(), 6);
  EXPECT_EQ(v.GetID(5), 4);

  // More records than definitions: every one still finds its own.
  auto two = MakeMap<TParams>();
  two->Add(0, "Key", ptString);
  two->Add(1, "Count", ptInteger);
  BlockBuilder more;
  more.Begin(kValuesBlock)
      .U32(1).U32(4).U32(1)
      .U32(0).U32(2).Bytes({'a', 0})
      .U32(1).U32(4).U32(2)
      .U32(0).U32(2).Bytes({'b', 0})
      .End();
  TObjectParam w(two.Get());
  EXPECT_EQ(ReadInto(w, more.Data()), int64_t(more.Size()));
  ASSERT_EQ(w.GetCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w.GetID(i), i % 2 == 0 ? 1 : 0) << i;
  // Repeated records are written back in place, neither merged nor reordered.
  EXPECT_EQ(Written(w), more.Data());
}
