// Damaged and hostile project files: each must load without a crash, without
// looping, and build no more than the file really holds.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "runtime/project/MapScriptData.h"
#include "runtime/project/ScriptBlocks.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/Support.h"

using namespace testsupport;

namespace {
// The largest 32-bit value, 4294967295. As a count or size it promises far more than the file
// holds, and adding a header's eight bytes to it overflows 32 bits.
constexpr uint32_t kHuge = 0xFFFFFFFF;

// A menu item header with its fixed fields, no glyph, then its child count.
void OpenItem(ContainerWriter& w, const std::string& caption, uint32_t children) {
  // Leaves the item's block open, so blocks written next become its children until the caller ends
  // it. The child count is a mere claim and need not match what follows.
  w.Begin(tags::kMenuItem).U32(0).String(caption).String("").String("").String("").U8(0).U32(children);
}

// Opens a version-2 project with an empty menu list; the caller writes on.
ContainerWriter ProjectStart() {
  // The project block stays open with nothing written in it yet; each case adds its own menu list,
  // by hand or with WriteMenuList.
  ContainerWriter w;
  w.Header(3).Begin(tags::kProjectV2);
  return w;
}

// Follows first children only, in a loop rather than by recursion, and stops when GetItem(0)
// yields null. An item without children has depth 1.
int Depth(const TMapMenuItem* item) {
  int depth = 0;
  for (; item; item = item->GetItem(0)) ++depth;
  return depth;
}

// Build writes the file, the fixture loads it, and Check looks at the result. What also becomes
// the test's name, so it must stay distinct once spaces and punctuation are removed.
struct HostileCase {
  const char* What;
  std::function<ContainerWriter()> Build;
  std::function<void(const TMapScriptData&)> Check;
};

const HostileCase kCases[] = {
    {"menu list count of 2^32 at the end of the file",
     [] {
       auto w = ProjectStart();
       w.Begin(tags::kMenuList).U32(kHuge);
       return w.EndAll();
     },
     [](const TMapScriptData& p) { EXPECT_EQ(p.Menus()->GetCount(), 0); }},
    {"menu list size and count of 2^32",
     [] {
       auto w = ProjectStart();
       // One real menu stands behind both false counts. Loading has to end with the bytes, so the
       // list holds one menu and the menu no items.
       w.Begin(tags::kMenuList).U32(kHuge).Begin(tags::kMenu).String("One").U32(kHuge).End();
       w.EndWithSize(kHuge).EndWithSize(kHuge);
       return w;
     },
     [](const TMapScriptData& p) {
       ASSERT_EQ(p.Menus()->GetCount(), 1);
       EXPECT_EQ(p.Menus()->GetMenu(0)->Name, "One");
       EXPECT_EQ(p.Menus()->GetMenu(0)->GetCount(), 0);
     }},
    {"function count of 2^32 over a file of empty blocks",
     [] {
       auto w = ProjectStart();
       WriteMenuList(w, {});
       w.Begin(tags::kFunctionList).U32(0).U32(kHuge);
       // Each pass writes a header of eight bytes with size 0, and each becomes one function. The
       // count is thus limited by the bytes in the list, not by the number it claims.
       for (int i = 0; i < 20000; ++i) w.U32(0x11110000).U32(0);
       w.End().End();
       return w;
     },
     [](const TMapScriptData& p) { EXPECT_EQ(p.Functions()->GetCount(), 20000); }},
    {"string size of 2^32 at the end of the file",
     [] {
       auto w = ProjectStart();
       w.Begin(tags::kMenuList).U32(1).Begin(tags::kMenu).U32(kHuge).Raw("tail");
       return w.EndAll();
     },
     [](const TMapScriptData& p) {
       ASSERT_EQ(p.Menus()->GetCount(), 1);
       EXPECT_EQ(p.Menus()->GetMenu(0)->Name, "tail");
     }},
    {"string larger than its block reads only the block",
     [] {
       auto w = ProjectStart();
       w.Begin(tags::kMenuList).U32(2);
       // The size of 6 is four bytes of length and two of text. The length of 1000 has to be cut
       // to what the block holds, or the name would run on into the menu "Next" and the function
       // list behind it.
       w.Begin(tags::kMenu).U32(1000).Raw("ab").EndWithSize(6);
       WriteMenu(w, {"Next", {}});
       w.End();
       WriteFunctionList(w, {0, {{"f", "", std::string(100, 'x')}}});
       return w.End();
     },
     [](const TMapScriptData& p) {
       ASSERT_EQ(p.Menus()->GetCount(), 2);
       EXPECT_EQ(p.Menus()->GetMenu(0)->Name, "ab");
       EXPECT_EQ(p.Menus()->GetMenu(1)->Name, "Next");
       ASSERT_EQ(p.Functions()->GetCount(), 1);
       EXPECT_EQ(p.Functions()->GetFunction(0)->Body.size(), 100u);
     }},
    {"menu items nested without end",
     [] {
       auto w = ProjectStart();
       w.Begin(tags::kMenuList).U32(1).Begin(tags::kMenu).String("Deep").U32(1);
       // A reader that recursed once per level would use 20000 frames of stack. The tree is cut at
       // kMaxMenuDepth instead, and the block sizes still lead past the rest to the function list.
       const int levels = 20000;
       for (int i = 0; i < levels; ++i) OpenItem(w, "L" + std::to_string(i), 1);
       for (int i = 0; i < levels; ++i) w.End();
       w.End().End();
       WriteFunctionList(w, {0, {{"After"}}});
       return w.End();
     },
     [](const TMapScriptData& p) {
       ASSERT_EQ(p.Menus()->GetCount(), 1);
       const TMapMenuItem* top = p.Menus()->GetMenu(0)->GetItem(0);
       EXPECT_EQ(Depth(top), scriptblocks::kMaxMenuDepth);
       ASSERT_EQ(p.Functions()->GetCount(), 1);
       EXPECT_EQ(p.Functions()->GetFunction(0)->Name, "After");
     }},
    {"nested items whose sizes never close",
     [] {
       auto w = ProjectStart();
       w.Begin(tags::kMenuList).U32(1).Begin(tags::kMenu).String("Open").U32(kHuge);
       for (int i = 0; i < 5000; ++i) OpenItem(w, "x", kHuge);
       return w.EndAllWithSize(kHuge);
     },
     [](const TMapScriptData& p) {
       ASSERT_EQ(p.Menus()->GetCount(), 1);
       EXPECT_EQ(Depth(p.Menus()->GetMenu(0)->GetItem(0)), scriptblocks::kMaxMenuDepth);
     }},
    {"top-level size wrapping 32 bits back onto itself",
     [] {
       ContainerWriter w;
       // Eight header bytes plus 0xFFFFFFF8 make 2^32, which is 0 in 32 bits: a wrapped step would
       // stay on this block for ever. Computed without wrapping, the next block lies past the end,
       // so "Hidden" is not read and "Before" stays.
       w.Header(3).U32(0x00010001).U32(0xFFFFFFF8);
       WriteProject(w, {.Functions = {0, {{"Hidden"}}}});
       return w;
     },
     [](const TMapScriptData& p) { EXPECT_EQ(p.Functions()->IndexOf("Before"), 0); }},
    {"top-level size wrapping 32 bits onto the header",
     [] {
       ContainerWriter w;
       // Here header and size add up to 0xFFFFFFF8, or -8 in 32 bits. A wrapped step would go back
       // eight bytes onto the header, which carries the project tag and could pass for a project.
       w.Header(3, kContainerMagic, tags::kProjectV2).U32(0x00010001).U32(0xFFFFFFF0);
       return w;
     },
     [](const TMapScriptData& p) { EXPECT_EQ(p.Functions()->IndexOf("Before"), 0); }},
    {"nested size wrapping 32 bits",
     [] {
       auto w = ProjectStart();
       WriteMenuList(w, {});
       w.Begin(tags::kFunctionList).U32(0).U32(3);
       // This size reaches far past the list, so no further function is read after "Big"; "Behind"
       // is left out although the list claims three functions.
       w.Begin(tags::kFunctionV1).String("Big").String("").String("b").EndWithSize(0xFFFFFFF8);
       WriteFunction(w, {"Behind"});
       w.End();
       WriteFormList(w, {{.Name = "Form"}});
       return w.End();
     },
     [](const TMapScriptData& p) {
       ASSERT_EQ(p.Functions()->GetCount(), 1);
       EXPECT_EQ(p.Functions()->GetFunction(0)->Name, "Big");
       EXPECT_EQ(p.Functions()->GetFunction(0)->Body, "b");
       // The list around it ends where its own size says.
       ASSERT_EQ(p.Forms()->GetCount(), 1);
       EXPECT_EQ(p.Forms()->GetForm(0)->Name, "Form");
     }},
    {"child block running past its parent",
     [] {
       auto w = ProjectStart();
       w.Begin(tags::kMenuList).U32(1);
       // Offsets taken before Begin are those of a block's header, whose size word is four bytes
       // in. The item starts 17 bytes after the menu, so the patched size is 17 + 14 - 8 = 23.
       // Those 14 bytes of the item are its header, its first field and two of the four caption
       // length bytes, which leaves the caption empty.
       size_t menuStart = w.Size();
       w.Begin(tags::kMenu).String("M").U32(2);
       size_t itemStart = w.Size();
       OpenItem(w, "Inside", 0);
       w.End();
       OpenItem(w, "Outside", 0);
       w.End();
       w.End().End();
       // The menu claims to end inside its first item's caption count.
       w.PatchU32(menuStart + 4, static_cast<uint32_t>(itemStart + 14 - menuStart - 8));
       WriteFunctionList(w, {0, {{"After"}}});
       w.End();
       return w;
     },
     [](const TMapScriptData& p) {
       ASSERT_EQ(p.Menus()->GetCount(), 1);
       const TMapMenu* menu = p.Menus()->GetMenu(0);
       ASSERT_EQ(menu->GetCount(), 1);
       // The item's fields are cut where the menu ends.
       EXPECT_EQ(menu->GetItem(0)->Caption, "");
       ASSERT_EQ(p.Functions()->GetCount(), 1);
       EXPECT_EQ(p.Functions()->GetFunction(0)->Name, "After");
     }},
    {"item bigger than its menu",
     [] {
       auto w = ProjectStart();
       w.Begin(tags::kMenuList).U32(2);
       w.Begin(tags::kMenu).String("M").U32(2);
       OpenItem(w, "First", 0);
       w.EndWithSize(10000);
       OpenItem(w, "Second", 0);
       w.End();
       w.End();
       WriteMenu(w, {"N", {{"Kept"}}});
       return w.End().End();
     },
     [](const TMapScriptData& p) {
       ASSERT_EQ(p.Menus()->GetCount(), 2);
       ASSERT_EQ(p.Menus()->GetMenu(0)->GetCount(), 1);
       EXPECT_EQ(p.Menus()->GetMenu(0)->GetItem(0)->Caption, "First");
       ASSERT_EQ(p.Menus()->GetMenu(1)->GetCount(), 1);
       EXPECT_EQ(p.Menus()->GetMenu(1)->GetItem(0)->Caption, "Kept");
     }},
    {"glyph cut by the end of the file",
     [] {
       auto w = ProjectStart();
       w.Begin(tags::kMenuList).U32(1).Begin(tags::kMenu).String("M").U32(1);
       w.Begin(tags::kMenuItem).U32(0).String("G").String("").String("").String("").U8(1);
       // The flag byte promises a glyph, but only 82 bytes of it follow: twenty values and two
       // stray bytes. A partial glyph is dropped as a whole, while the fields read before it stay.
       for (uint32_t i = 0; i < 20; ++i) w.U32(0x00102030 + i);
       w.Raw("\x01\x02");
       return w.EndAll();
     },
     [](const TMapScriptData& p) {
       const TMapMenuItem* item = p.Menus()->GetMenu(0)->GetItem(0);
       ASSERT_NE(item, nullptr);
       EXPECT_EQ(item->Caption, "G");
       EXPECT_EQ(item->GetGlyph(), nullptr);
       EXPECT_EQ(item->GetCount(), 0);
     }},
    {"many tiny items that promise glyphs",
     [] {
       auto w = ProjectStart();
       w.Begin(tags::kMenuList).U32(1).Begin(tags::kMenu).String("M").U32(kHuge);
       // Each block ends right after its flags byte.
       for (int i = 0; i < 10000; ++i)
         w.Begin(tags::kMenuItem).U32(0).String("").String("").String("").String("").U8(1).End();
       return w.EndAll();
     },
     [](const TMapScriptData& p) {
       const TMapMenu* menu = p.Menus()->GetMenu(0);
       ASSERT_EQ(menu->GetCount(), 10000);
       for (int i = 0; i < menu->GetCount(); ++i) ASSERT_EQ(menu->GetItem(i)->GetGlyph(), nullptr) << i;
     }},
    {"elements cut right after their headers keep their defaults",
     [] {
       auto w = ProjectStart();
       w.Begin(tags::kMenuList).U32(1).Begin(tags::kMenu).End().End();
       w.Begin(tags::kFunctionList).U32(0).U32(1).Begin(tags::kFunctionV2).String("f").End().End();
       // Kind and Left are complete, then two bytes stand where Top needs four. Top has to stay 0
       // rather than become 7, and Width and Height keep the 100 of a new form.
       w.Begin(tags::kFormList).U32(1).Begin(tags::kFormV1).U32(1).I32(5).Raw("\x07\x00");
       return w.EndAll();
     },
     [](const TMapScriptData& p) {
       ASSERT_EQ(p.Menus()->GetCount(), 1);
       EXPECT_EQ(p.Menus()->GetMenu(0)->Name, "New menu");
       ASSERT_EQ(p.Functions()->GetCount(), 1);
       EXPECT_EQ(p.Functions()->GetFunction(0)->Name, "f");
       EXPECT_EQ(p.Functions()->GetFunction(0)->Body, "");
       ASSERT_EQ(p.Forms()->GetCount(), 1);
       const TMapForm* form = p.Forms()->GetForm(0);
       EXPECT_EQ(form->Kind, 1);
       EXPECT_EQ(form->Left, 5);
       EXPECT_EQ(form->Top, 0);
       EXPECT_EQ(form->Width, 100);
       EXPECT_EQ(form->Height, 100);
     }},
    {"project header cut at the end of the file",
     [] {
       ContainerWriter w;
       w.Header(3).U32(tags::kProjectV2);
       return w;
     },
     [](const TMapScriptData& p) { EXPECT_EQ(p.Functions()->IndexOf("Before"), 0); }},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.What; }

class HostileFile : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, LoadsSafely) {
  const HostileCase& c = GetParam();
  TempDir dir;
  c.Build().SaveToFile(dir.File("hostile.zsm"));
  TMapScriptData project;
  // A marker: loading a project replaces it, so finding "Before" afterwards shows that the file
  // left the old contents alone. The load reports 0 in both events.
  project.Functions()->Add("Before");
  EXPECT_EQ(project.LoadProjectFile(dir.File("hostile.zsm")), 0);
  c.Check(project);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& i) {
                           std::string name;
                           for (const char* p = i.param.What; *p; ++p)
                             if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// A sound project cut at every length and with each byte in turn damaged:
// whatever is read stays within what was written.
TEST(DamagedProject, EveryPrefixAndEveryDamagedByte) {
  ProjectBlock sample;
  sample.Menus = {{"Main", {{"A", "", "fa", "a", std::vector<uint32_t>(256, 0x123456), {{"B"}, {"C"}}}, {"-"}}}};
  sample.Functions = {1, {{"fa", "x", "body", 2}, {"Main", "", "", 1}}};
  sample.Forms = {{1, 1, 2, 3, 4, "F", "Cap", "<html>", 2}};
  ContainerWriter whole;
  WriteProject(whole, sample);
  const std::string bytes = whole.Text();
  auto check = [](const std::string& file, size_t at) {
    vcl::TMemoryStream s;
    s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    TMapScriptData project;
    int64_t end = project.LoadFromStream(s, 0);
    // Even an empty file gives at least 8, the start plus one block header, so the position handed
    // back moves forward.
    EXPECT_GE(end, 8) << at;
    EXPECT_LE(project.Menus()->GetCount(), 1) << at;
    EXPECT_LE(project.Functions()->GetCount(), 2) << at;
    EXPECT_LE(project.Forms()->GetCount(), 1) << at;
    for (int i = 0; i < project.Menus()->GetCount(); ++i) {
      EXPECT_LE(project.Menus()->GetMenu(i)->GetCount(), 2) << at;
      EXPECT_LE(project.Menus()->GetMenu(i)->Name.size(), file.size()) << at;
    }
  };
  for (size_t n = 0; n <= bytes.size(); ++n) check(bytes.substr(0, n), n);
  for (size_t i = 0; i < bytes.size(); ++i)
    for (char damage : {'\x00', '\xFF', '\x80'}) {
      std::string file = bytes;
      file[i] = damage;
      check(file, i);
    }
}

TEST(DamagedProject, BlockStartsOutsideTheStream) {
  ContainerWriter w;
  WriteProject(w, {.Functions = {0, {{"f"}}}});
  vcl::TMemoryStream s;
  w.CopyTo(s);
  TMapScriptData project;
  project.Functions()->Add("Kept");
  // Two starts lie before the stream, one at its end and one at 2^40, which cut to 32 bits would
  // be 0 and load the project found there. None may touch the list, and the result is start + 8
  // even for -8, which gives 0.
  for (int64_t start : {int64_t{-8}, int64_t{-1}, static_cast<int64_t>(w.Size()), int64_t{1} << 40}) {
    EXPECT_EQ(project.LoadFromStream(s, start), start + 8) << start;
    EXPECT_EQ(project.Functions()->IndexOf("Kept"), 0) << start;
  }
}
}  // namespace
