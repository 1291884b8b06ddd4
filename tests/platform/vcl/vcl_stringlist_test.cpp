/*
 * Exercises TStringList and, through a small subclass, the TStrings base class, comparing complete
 * lists of lines after each edit so that a lost, doubled or misplaced line shows up. Fill puts
 * lines in through Add, and Lines reads them back through the base class interface, so it serves
 * both classes. Text is held as Windows-1251 bytes, which is why Russian words appear as hex
 * escapes. The closing tests use PlainStrings, which supplies the primitive operations, to show
 * what the base class builds from them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/Lists.h"
#include "tests/support/Support.h"

namespace {
using vcl::EStringListError;
using vcl::TStringList;

std::vector<std::string> Lines(const vcl::TStrings& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
  return out;
}

// Lines go through Add, so on a sorted list they land in sorted order and meet the duplicates
// rule.
void Fill(TStringList& l, std::initializer_list<const char*> lines) {
  for (const char* s : lines) l.Add(s);
}

TEST(TStringList, AddInsertDeleteAndObjects) {
  TStringList l;
  int one = 1, two = 2;
  EXPECT_EQ(l.Add("b"), 0);
  EXPECT_EQ(l.AddObject("c", &two), 1);
  l.Insert(0, "a");
  l.InsertObject(3, "d", &one);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(l.Objects(2), &two);
  EXPECT_EQ(l.Objects(0), nullptr);
  EXPECT_EQ(l.IndexOfObject(&one), 3);
  l.SetStrings(2, "C");
  EXPECT_EQ(l.Strings(2), "C");
  EXPECT_EQ(l.Objects(2), &two);  // the object stays with its line
  l.SetObjects(0, &one);
  EXPECT_EQ(l.Objects(0), &one);
  l.Delete(0);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"b", "C", "d"}));
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

// Two lines make 0 and 1 the valid indexes for reading, writing, deleting and moving. Insert takes
// one more, since 2 means the end, so 3 is the first index it refuses.
TEST(TStringList, BadIndexesRaiseStringListError) {
  TStringList l;
  Fill(l, {"a", "b"});
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"Get(2)", [&] { l.Get(2); }},
      {"Get(-1)", [&] { l.Get(-1); }},
      {"Put(2)", [&] { l.Put(2, "x"); }},
      {"Objects(2)", [&] { l.Objects(2); }},
      {"SetObjects(-1)", [&] { l.SetObjects(-1, nullptr); }},
      {"Insert(3)", [&] { l.Insert(3, "x"); }},
      {"Insert(-1)", [&] { l.Insert(-1, "x"); }},
      {"Delete(2)", [&] { l.Delete(2); }},
      {"Exchange(0,2)", [&] { l.Exchange(0, 2); }},
      {"Move(0,2)", [&] { l.Move(0, 2); }},
      {"Move(2,0)", [&] { l.Move(2, 0); }},
      {"Names(2)", [&] { l.Names(2); }},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(c.call(), EStringListError) << c.name;
    // The cases share one list. Checking it after each call shows that a refused call changed
    // nothing, and keeps the next case on the same two lines.
    EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "b"})) << c.name;
  }
}

TEST(TStringList, ExchangeAndMoveKeepObjects) {
  TStringList l;
  int x = 0;
  Fill(l, {"a", "b", "c"});
  l.SetObjects(0, &x);
  l.Exchange(0, 2);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(l.Objects(2), &x);
  l.Move(2, 0);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(l.Objects(0), &x);
}

TEST(TStringList, IndexOfIgnoresCaseUnlessCaseSensitive) {
  TStringList l;
  Fill(l, {"Alpha", "\xC5\xEB\xEA\xE0", "beta"});  // Елка
  EXPECT_EQ(l.IndexOf("ALPHA"), 0);
  // The second line with the case of each letter swapped. In Windows-1251 these capitals and small
  // letters lie 0x20 apart (C5 and E5), so folding ASCII letters alone would miss the match.
  EXPECT_EQ(l.IndexOf("\xE5\xCB\xCA\xC0"), 1);
  EXPECT_EQ(l.IndexOf("gamma"), -1);
  EXPECT_EQ(l.IndexOf(""), -1);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("ALPHA"), -1);
  EXPECT_EQ(l.IndexOf("Alpha"), 0);
}

// A break ends a line, so one at the end of the text adds no empty line after it. CR LF counts as
// a single break: in a, CR, CR, LF, b the first CR ends a, the pair ends an empty line, and b
// follows.
TEST(TStringList, TextJoinsWithCrLfAndSplitsAtAnyLineBreak) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR are two breaks
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {" x \t", {" x \t"}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Lines(l), c.lines) << c.text;
  }
  TStringList l;
  Fill(l, {"one", "", "three"});
  EXPECT_EQ(l.Text(), "one\r\n\r\nthree\r\n");
  TStringList empty;
  EXPECT_EQ(empty.Text(), "");
}

TEST(TStringList, TextKeepsZeroBytesAndEveryOtherByte) {
  std::string line;
  // CR and LF are left out because they would split the line. The zero byte comes first, so code
  // that treated the text as a C string would see nothing at all.
  for (int i = 0; i < 256; ++i)
    if (i != '\r' && i != '\n') line += static_cast<char>(i);
  TStringList l;
  l.SetText(line + "\r\n" + line);
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l[0], line);
  EXPECT_EQ(l[1], line);
}

// Quotes go round a line that holds a blank, a tab, a comma or a quote, and an inner quote is
// doubled. A single empty line is written as two quotes to differ from an empty list, while one
// between others needs none.
TEST(TStringList, CommaTextWriting) {
  struct Case {
    std::vector<std::string> lines;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"x,y"}, "\"x,y\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"a", "", "b"}, "a,,b"},
      {{"tab\there"}, "\"tab\there\""},
      {{"\xC0\xE1\xE2"}, "\xC0\xE1\xE2"},
  };
  for (const auto& c : cases) {
    TStringList l;
    for (const auto& s : c.lines) l.Add(s);
    EXPECT_EQ(l.CommaText(), c.text);
    // What is written reads back as the same lines.
    TStringList back;
    back.SetCommaText(l.CommaText());
    EXPECT_EQ(Lines(back), c.lines) << c.text;
  }
}

// Blanks around a comma belong to that one separator, but a comma at either end leaves an empty
// line beside it. A closing quote ends its item even with no separator after it, so a quoted ab
// followed by cd reads as two lines. A quote left open runs to the end.
TEST(TStringList, CommaTextReading) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a b c", {"a", "b", "c"}},  // blanks separate too
      {"  a ,  b  ", {"a", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"\"a,b\" c", {"a,b", "c"}},
      {"\"unclosed", {"unclosed"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.Add("old");
    l.SetCommaText(c.text);
    EXPECT_EQ(Lines(l), c.lines) << c.text;
  }
}

TEST(TStringList, NamesAndValues) {
  TStringList l;
  Fill(l, {"Width=10", "height=20", "plain", "=empty name", "Path=a=b"});
  EXPECT_EQ(l.Names(0), "Width");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.ValueFromIndex(2), "");
  EXPECT_EQ(l.ValueFromIndex(4), "a=b");
  EXPECT_EQ(l.Values("WIDTH"), "10");
  EXPECT_EQ(l.Values("Height"), "20");
  EXPECT_EQ(l.Values("plain"), "");
  // Finds the fourth line, which starts with the equals sign. The third also reports an empty
  // name, but it has no sign and so does not match.
  EXPECT_EQ(l.Values(""), "empty name");
  EXPECT_EQ(l.Values("Path"), "a=b");
  EXPECT_EQ(l.IndexOfName("path"), 4);
  EXPECT_EQ(l.IndexOfName("missing"), -1);

  l.SetValues("width", "15");  // replaced in place, written with the given name
  EXPECT_EQ(l[0], "width=15");
  l.SetValues("Depth", "5");
  EXPECT_EQ(l[l.Count() - 1], "Depth=5");
  l.SetValues("height", "");
  EXPECT_EQ(l.IndexOfName("height"), -1);
  l.SetValues("absent", "");
  EXPECT_EQ(l.Count(), 5);
}

// The comparison ignores case, so b equals the B already at index 1. With dupIgnore, Add returns
// the index of the line it kept; with dupAccept it inserts at 1 and pushes B to 2.
TEST(TStringList, SortedListKeepsOrderAndObeysDuplicates) {
  struct Case {
    vcl::TDuplicates dup;
    std::vector<std::string> lines;
    int indexOfSecondB;
  } cases[] = {
      {vcl::dupIgnore, {"a", "B", "c"}, 1},  // the line already there stays
      {vcl::dupAccept, {"a", "b", "B", "c"}, 1},  // the new one goes before its equals
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(c.dup);
    Fill(l, {"c", "a", "B"});
    EXPECT_EQ(l.Add("b"), c.indexOfSecondB);
    EXPECT_EQ(Lines(l), c.lines);
  }
  TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(vcl::dupError);
  Fill(l, {"b", "a"});
  EXPECT_THROW(l.Add("A"), EStringListError);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "b"}));
}

TEST(TStringList, SortedListRefusesPlacedWrites) {
  TStringList l;
  l.SetSorted(true);
  Fill(l, {"b", "a"});
  EXPECT_THROW(l.Insert(0, "z"), EStringListError);
  EXPECT_THROW(l.Put(0, "z"), EStringListError);
  EXPECT_THROW(l.Move(0, 1), EStringListError);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "b"}));
}

// Find gives the first of several equal lines, or else the index where the line would be inserted.
// Among b, d, d, d, f the text e belongs at 4, and g at 5, which equals Count and is no valid
// index for reading.
TEST(TStringList, FindGivesTheIndexWhereALineIsOrWouldGo) {
  TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(vcl::dupAccept);
  Fill(l, {"b", "d", "d", "d", "f"});
  struct Case {
    const char* s;
    bool found;
    int index;
  } cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 1}, {"D", true, 1},
               {"e", false, 4}, {"f", true, 4}, {"g", false, 5}};
  for (const auto& c : cases) {
    int index = -7;
    EXPECT_EQ(l.Find(c.s, index), c.found) << c.s;
    EXPECT_EQ(index, c.index) << c.s;
  }
  EXPECT_EQ(l.IndexOf("d"), 1);
  EXPECT_EQ(l.IndexOf("e"), -1);
  TStringList empty;
  int index = -7;
  EXPECT_FALSE(empty.Find("x", index));
  EXPECT_EQ(index, 0);
}

TEST(TStringList, SortOrdersRussianTextAlphabetically) {
  TStringList l;
  // жук, ёж, Ель, apple, Арбуз
  Fill(l, {"\xE6\xF3\xEA", "\xB8\xE6", "\xC5\xEB\xFC", "apple", "\xC0\xF0\xE1\xF3\xE7"});
  // Byte order would be wrong: ё is B8, below А at C0, and would come ahead of the other Russian
  // words. It has to sort as its own letter between е and ж. If it counted as equal to е, ёж would
  // come before Ель.
  l.Sort();
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"apple", "\xC0\xF0\xE1\xF3\xE7", "\xC5\xEB\xFC",
                                                "\xB8\xE6", "\xE6\xF3\xEA"}));
  EXPECT_FALSE(l.Sorted());
}

TEST(TStringList, CaseSensitiveSortPutsSmallLettersFirstAndResorts) {
  TStringList l;
  Fill(l, {"b", "B", "a", "A"});
  l.SetCaseSensitive(true);
  l.SetSorted(true);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "A", "b", "B"}));
  EXPECT_EQ(l.IndexOf("A"), 1);
  l.Add("a");  // not a duplicate of "A" here, but of "a"
  EXPECT_EQ(l.Count(), 4);
  l.Add("B");
  EXPECT_EQ(l.Count(), 4);
}

int ByLength(TStringList* list, int i, int j) {
  // The sizes become int before the subtraction, because as unsigned values 1 minus 3 would wrap
  // round instead of giving -2.
  return static_cast<int>(list->Strings(i).size()) - static_cast<int>(list->Strings(j).size());
}

TEST(TStringList, CustomSortIsStable) {
  TStringList l;
  Fill(l, {"ccc", "a", "bb", "x", "yy"});
  l.CustomSort(ByLength);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "x", "bb", "yy", "ccc"}));
}

// OnChanging comes before an edit and OnChange after it, so the count logged by OnChange includes
// the new line. Update blocks nest: the inner EndUpdate is silent, and the outer one sends a
// single change for both lines.
TEST(TStringList, OnChangeFiresOncePerEditAndOncePerUpdateBlock) {
  TStringList l;
  std::vector<std::string> log;
  l.OnChanging = [&](vcl::TObject* sender) {
    EXPECT_EQ(sender, &l);
    log.push_back("changing");
  };
  l.OnChange = [&](vcl::TObject* sender) {
    EXPECT_EQ(sender, &l);
    log.push_back("change " + std::to_string(l.Count()));
  };
  l.Add("a");
  EXPECT_EQ(log, (std::vector<std::string>{"changing", "change 1"}));
  log.clear();
  l.BeginUpdate();
  l.BeginUpdate();
  l.Add("b");
  l.Add("c");
  l.EndUpdate();
  EXPECT_EQ(log, (std::vector<std::string>{"changing"}));
  l.EndUpdate();
  EXPECT_EQ(log, (std::vector<std::string>{"changing", "change 3"}));
  log.clear();
  l.SetText("x\r\ny");
  EXPECT_EQ(log, (std::vector<std::string>{"changing", "change 2"}));
  log.clear();
  l.EndUpdate();  // unbalanced: no notice, no underflow
  EXPECT_EQ(l.UpdateCount(), 0);
  EXPECT_TRUE(log.empty());
  TStringList other;
  other.Add("q");
  l.Assign(other);
  EXPECT_EQ(log, (std::vector<std::string>{"changing", "change 1"}));
}

TEST(TStringList, AssignAndAddStrings) {
  TStringList src;
  int x = 0;
  Fill(src, {"a", "b"});
  src.SetObjects(1, &x);
  TStringList dst;
  dst.Add("old");
  dst.Assign(src);
  EXPECT_EQ(Lines(dst), Lines(src));
  EXPECT_EQ(dst.Objects(1), &x);
  EXPECT_TRUE(dst.Equals(src));
  dst.AddStrings(src);
  EXPECT_EQ(Lines(dst), (std::vector<std::string>{"a", "b", "a", "b"}));
  // The source grows while it is being read, so the number of lines to copy has to be fixed at the
  // start, or the copying would never end. Four lines become eight.
  dst.AddStrings(dst);  // adding itself doubles once
  EXPECT_EQ(dst.Count(), 8);
  dst.Assign(dst);
  EXPECT_EQ(dst.Count(), 8);
  EXPECT_FALSE(dst.Equals(src));

  // Assigning into a sorted list sorts what arrives.
  TStringList sorted;
  sorted.SetSorted(true);
  TStringList unsorted;
  Fill(unsorted, {"z", "m", "a"});
  sorted.Assign(unsorted);
  EXPECT_EQ(Lines(sorted), (std::vector<std::string>{"a", "m", "z"}));
}

// 0x98 has no character in Windows-1251, so a conversion on the way could damage it. The bytes
// inside a line stay as they are, but the lone LF is written back as CR LF, and the last line
// gains one.
TEST(TStringList, StreamsKeepTheBytesAsTheyAre) {
  vcl::TMemoryStream m;
  const std::string bytes = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\x98\xFF\nlast";  // Привет
  m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.SetPosition(0);
  TStringList l;
  l.LoadFromStream(m);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"\xCF\xF0\xE8\xE2\xE5\xF2", "\x98\xFF", "last"}));

  vcl::TMemoryStream out;
  l.SaveToStream(out);
  std::string written(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
  EXPECT_EQ(written, "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\x98\xFF\r\nlast\r\n");
}

TEST(TStringList, LoadFromStreamStartsAtThePosition) {
  vcl::TMemoryStream m;
  m.WriteBuffer("skip\r\nkeep", 10);
  m.SetPosition(6);
  TStringList l;
  l.Add("old");
  l.LoadFromStream(m);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"keep"}));
  m.SetPosition(100);  // past the end: nothing to read
  l.LoadFromStream(m);
  EXPECT_EQ(l.Count(), 0);
}

TEST(TStringList, FilesWithWindowsPaths) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.Path() / "sub");
  // A Russian file name in Windows-1251 with backslashes: "sub\список.txt".
  const std::string path = dir.Path().string() + "\\sub\\\xF1\xEF\xE8\xF1\xEE\xEA.txt";
  TStringList l;
  Fill(l, {"first", "\xE2\xF2\xEE\xF0\xEE\xE9"});
  l.SaveToFile(path);
  // Looks for the file under its real name through std::filesystem, so a mistake shared by saving
  // and loading cannot hide.
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "sub" / "список.txt"));

  TStringList back;
  back.LoadFromFile(path);
  EXPECT_EQ(Lines(back), Lines(l));

  EXPECT_THROW(back.LoadFromFile(dir.File("missing.txt")), vcl::EFOpenError);
  EXPECT_THROW(back.LoadFromFile(dir.Path().string()), vcl::EFOpenError);  // a folder
  EXPECT_THROW(l.SaveToFile(dir.File("no/such/folder.txt")), vcl::EFCreateError);
  EXPECT_EQ(Lines(back), Lines(l));  // a failed load leaves the lines
}

// A list that keeps only texts, as a control's item list may: it gets the
// rest of its behaviour from the base class.
class PlainStrings : public vcl::TStrings {
 public:
  int failInsertAt = -1;
  int updates = 0;
  int Count() const override { return static_cast<int>(lines_.size()); }
  AnsiString Get(int index) const override {
    // IndexError has to throw, since the next line reads the vector without a check of its own.
    if (index < 0 || index >= Count()) IndexError(index);
    return lines_[index];
  }
  void Insert(int index, const AnsiString& s) override {
    if (index < 0 || index > Count() || index == failInsertAt) IndexError(index);
    lines_.insert(lines_.begin() + index, s);
  }
  void Delete(int index) override {
    if (index < 0 || index >= Count()) IndexError(index);
    lines_.erase(lines_.begin() + index);
  }
  void Clear() override { lines_.clear(); }

 protected:
  void SetUpdateState(bool updating) override {
    if (!updating) ++updates;
  }

 private:
  std::vector<AnsiString> lines_;
};

TEST(TStrings, BaseClassBuildsEditsFromThePrimitives) {
  PlainStrings p;
  p.SetText("one\r\ntwo\r\nthree");
  EXPECT_EQ(p.updates, 1);
  EXPECT_EQ(p.IndexOf("TWO"), 1);
  p.Put(1, "2");
  p.Exchange(0, 2);
  EXPECT_EQ(Lines(p), (std::vector<std::string>{"three", "2", "one"}));
  // The target index counts after the line is taken out: removing three leaves 2, one, and index 2
  // is then the end.
  p.Move(0, 2);
  EXPECT_EQ(Lines(p), (std::vector<std::string>{"2", "one", "three"}));
  int x = 0;
  p.AddObject("four", &x);  // objects are not kept here
  EXPECT_EQ(p.Objects(3), nullptr);
  p.SetValues("k", "v");
  EXPECT_EQ(p.Values("K"), "v");
  EXPECT_EQ(p.CommaText(), "2,one,three,four,k=v");

  TStringList copy;
  copy.Assign(p);
  EXPECT_TRUE(copy.Equals(p));
}

// Move takes a out, and the insert at 2 then fails. The base class has to put a back at 0 before
// the exception goes on, or the line would be gone. The update count must return to 0 too, or
// later change notices would be held back.
TEST(TStrings, AFailedMoveLosesNoLine) {
  PlainStrings p;
  p.SetText("a\r\nb\r\nc");
  p.failInsertAt = 2;
  EXPECT_THROW(p.Move(0, 2), EStringListError);
  EXPECT_EQ(Lines(p), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(p.UpdateCount(), 0);
}
}  // namespace
