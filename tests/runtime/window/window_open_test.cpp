// window.Open: plain texts go to the host's documents collection as they are;
// blob addresses go through the temporary document file, which only this
// program makes and which is gone afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/win/Environment.h"
#include "tests/runtime/window/WindowFixture.h"

namespace {
using namespace wintest;
namespace fs = std::filesystem;

// The tests name files the Windows way in ANSI, while std::filesystem and the streams need the
// path on this system.
std::string Native(const std::string& ansiPath) { return win::ToNativePath(ansiPath); }

// Binary mode on both the writing and the reading side keeps line ends as they are, so that
// contents can be compared byte for byte.
void WriteBytes(const std::string& nativePath, const std::string& bytes) {
  std::ofstream out(nativePath, std::ios::binary);
  out << bytes;
}

// Gives an empty string for a file that cannot be opened as well as for an empty one.
std::string ReadBytes(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that catch lost zeros, line-end translation and sign slips.
std::string BinaryBytes() {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  // The zeros are made by count because a literal would end at the first one. With three rounds of
  // 256 values and four line-end characters the whole is 768 + 5 + 4 = 777 bytes.
  bytes += std::string(5, '\0') + "\r\n\n\r";
  return bytes;
}

class WindowOpenTest : public WindowTest {
 protected:
  // A script that puts the file into store 0 (stream 0) and logs its address.
  std::string StoreFile(const std::string& nativePath, int copies = 1) {
    // In a new run Add gives index 0, so the first copy is reached as blob?0&0 and a second as
    // blob?0&1. The logged addresses come first in the log, which is why tests look at log.back().
    std::string body = "var i = window.Blobs.Add();\r\n";
    for (int c = 0; c < copies; ++c)
      body += "log.Add(window.Blobs.Items(i).AddFromFile('" + EscapeForScript(nativePath) + "'));\r\n";
    return body;
  }
  // Makes a path fit between single quotes in a script: C:\a'b becomes C:\\a\'b. Unescaped, the
  // backslashes would be read as escapes.
  static std::string EscapeForScript(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\\' || c == '\'') out.push_back('\\');
      out.push_back(c);
    }
    return out;
  }
  // Refers to the fake host's own list, which grows with each document opened, so sizes must be
  // read anew after each Open.
  const std::vector<OpenedDocument>& Opened() const { return host->docs->opened; }
};

TEST_F(WindowOpenTest, APlainTextGoesToTheDocumentsCollectionUnchanged) {
  struct Case {
    const char* Expression;
    const char* Passed;
  };
  const Case cases[] = {
      {"'C:\\\\Docs\\\\plan.vek'", "C:\\Docs\\plan.vek"},
      // A blank in front: no blob address.
      {"' http://127.0.0.1:7781/blob?0&1'", " http://127.0.0.1:7781/blob?0&1"},
      {"'http://127.0.0.2:7781/blob?0&1'", "http://127.0.0.2:7781/blob?0&1"},
      {"'http://127.0.0.1:7781/file?0&1'", "http://127.0.0.1:7781/file?0&1"},
      {"'HTTP://127.0.0.1:7781/blob?0&0'", "HTTP://127.0.0.1:7781/blob?0&0"},
      {"12", "12"},
  };
  std::string body;
  for (const Case& c : cases) body += std::string("window.Open(") + c.Expression + ");\r\n";
  RunMain(body);
  ASSERT_EQ(Opened().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Opened()[i].FileName, cases[i].Passed);
    EXPECT_EQ(Opened()[i].ReadOnly, 0);
  }
  // The documents Add answered were released: the collection holds the only reference.
  for (const auto& doc : host->docs->documents) EXPECT_EQ(doc->Refs(), 1);
}

TEST_F(WindowOpenTest, ABlobIsOpenedThroughTheTemporaryFileWhichIsGoneAfterwards) {
  std::string source = dir.File("source.bin");
  WriteBytes(source, BinaryBytes());
  // The folder must not exist yet, or finding it at the end would not show that Open made it.
  ASSERT_FALSE(fs::exists(Native(appData)));
  RunMain("var url = window.Blobs.Items(window.Blobs.Add()).AddFromFile('" + EscapeForScript(source) + "');\r\n"
          "window.Open(url);");
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(Opened()[0].FileName, TempFile());
  EXPECT_EQ(Opened()[0].ReadOnly, 0);
  // The fake host noted the file's presence and bytes while Add ran; after Open returns there is
  // no file left to look at.
  EXPECT_TRUE(Opened()[0].FileExisted);
  EXPECT_EQ(Opened()[0].Bytes, BinaryBytes());
  // The folder was made; the file is gone.
  EXPECT_TRUE(fs::is_directory(Native(appData + "\\Nuvo\\Data")));
  // symlink_status does not follow links, so even a dangling link left at the name would count as
  // present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Native(TempFile()))));
  for (const auto& doc : host->docs->documents) EXPECT_EQ(doc->Refs(), 1);
}

TEST_F(WindowOpenTest, BlobAddressesNameStoreAndStreamOnly) {
  std::string first = dir.File("first.bin"), second = dir.File("second.bin");
  WriteBytes(first, "first");
  WriteBytes(second, std::string("sec\0nd", 6));
  // Indexed by Opens, with an unused entry for 0. The length 6 is given because the second content
  // has a zero inside, where a plain literal would end.
  const std::string content[] = {"", "first", std::string("sec\0nd", 6)};
  struct Case {
    const char* Address;
    int Opens;  // 0 nothing, 1 the first stream, 2 the second
  };
  // Text after the digits is dropped and text without digits reads as 0, so "x&0" opens the first
  // stream. A missing second index, a store or stream that does not exist, a negative index and
  // one too large for 32 bits open nothing.
  const Case cases[] = {
      {"http://127.0.0.1:7781/blob?0&1", 2},
      {"http://127.0.0.1:7781/blob?0&0", 1},
      // The port and the path are not looked at; the indexes are read leniently.
      {"http://127.0.0.1:1/any/where/blob?0&1", 2},
      {"http://127.0.0.1/blob? +0&1xyz", 2},
      {"http://127.0.0.1:7781/blob?x&0", 1},
      {"http://127.0.0.1:7781/blob?0", 0},
      {"http://127.0.0.1:7781/blob?1&0", 0},
      {"http://127.0.0.1:7781/blob?0&2", 0},
      {"http://127.0.0.1:7781/blob?-1&0", 0},
      {"http://127.0.0.1:7781/blob?99999999999&0", 0},
  };
  std::string body = "var s = window.Blobs.Items(window.Blobs.Add());\r\n";
  body += "s.AddFromFile('" + EscapeForScript(first) + "');\r\n";
  body += "s.AddFromFile('" + EscapeForScript(second) + "');\r\n";
  // Main fills the store once, and OpenIt is then called from outside, so all addresses are tried
  // against the same two streams in one run.
  Run({Fn("Main", "", body), Fn("OpenIt", "a", "window.Open(a);")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Address);
    size_t before = Opened().size();
    com::Variant result;
    std::string call = std::string("OpenIt('") + c.Address + "')";
    EXPECT_EQ(data->ScriptControl->Eval(text::AnsiToWide(call), result.get()), S_OK);
    // An address that names nothing is not handed to the host as plain text either: the list must
    // not grow at all.
    if (c.Opens == 0) {
      EXPECT_EQ(Opened().size(), before);
      continue;
    }
    ASSERT_EQ(Opened().size(), before + 1);
    EXPECT_EQ(Opened().back().FileName, TempFile());
    EXPECT_EQ(Opened().back().Bytes, content[c.Opens]);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(Native(TempFile()))));
}

TEST_F(WindowOpenTest, WithAnEmptyAppDataTheFileLivesInTheProgramsFolder) {
  // Lasts to the end of the test and overrides the fixture's folder, so the expected name is built
  // from ProgramFolder() and not taken from TempFile().
  ScopedEnv empty("APPDATA", "");
  std::string source = dir.File("source.bin");
  WriteBytes(source, "payload");
  RunMain(StoreFile(source) + "window.Open('http://127.0.0.1:7781/blob?0&0');");
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(Opened()[0].FileName, win::ProgramFolder() + "~vektmp~.vek");
  EXPECT_EQ(Opened()[0].Bytes, "payload");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Native(Opened()[0].FileName))));
}

// The temporary name is fixed, so something may already be there. Open must then give up: writing
// would destroy the file, or go through the link to its target.
TEST_F(WindowOpenTest, AnotherProgramsFileOrALinkAtTheNameIsNeverWritten) {
  std::string source = dir.File("source.bin");
  WriteBytes(source, "payload");
  fs::create_directories(Native(appData + "\\Nuvo\\Data"));
  std::string victim = dir.File("victim.txt");
  WriteBytes(victim, "precious");

  struct Case {
    const char* Name;
    std::function<void()> Plant;
  };
  // The first link would lead a write to the victim, and the dangling one would create "nowhere";
  // both are checked after each case.
  const Case cases[] = {
      {"a file", [&] { WriteBytes(Native(TempFile()), "theirs"); }},
      {"a link to a file", [&] { fs::create_symlink(victim, Native(TempFile())); }},
      {"a dangling link", [&] { fs::create_symlink(dir.File("nowhere"), Native(TempFile())); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    data.reset();
    c.Plant();
    RunMain(StoreFile(source) + "window.Open('http://127.0.0.1:7781/blob?0&0'); log.Add('went on');");
    EXPECT_TRUE(Opened().empty());
    EXPECT_EQ(log.back(), "went on");
    // What was there stays as it was.
    EXPECT_TRUE(fs::exists(fs::symlink_status(Native(TempFile()))));
    EXPECT_EQ(ReadBytes(victim), "precious");
    EXPECT_FALSE(fs::exists(dir.File("nowhere")));
    if (std::string(c.Name) == "a file") {
      EXPECT_EQ(ReadBytes(Native(TempFile())), "theirs");
    }
    // Removes a link and not its target, so the victim survives and the name is free for the next
    // case; a link cannot be created over an existing name.
    fs::remove(Native(TempFile()));
  }
}

// The failure stays quiet towards the script: Open returns, 'went on' is logged, and the host is
// not called.
TEST_F(WindowOpenTest, AFolderThatCannotBeMadeOpensNothing) {
  // APPDATA names a file: no folder can be made below it.
  WriteBytes(Native(appData), "a file");
  std::string source = dir.File("source.bin");
  WriteBytes(source, "payload");
  RunMain(StoreFile(source) + "window.Open('http://127.0.0.1:7781/blob?0&0'); log.Add('went on');");
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(log.back(), "went on");
}

// Works only because the first Open removed its file: a file left at the name would make the
// second one give up.
TEST_F(WindowOpenTest, ASecondOpenOfTheSameBlobUsesTheSameNameAgain) {
  std::string source = dir.File("source.bin");
  WriteBytes(source, "again");
  RunMain(StoreFile(source) +
          "window.Open('http://127.0.0.1:7781/blob?0&0');\r\n"
          "window.Open('http://127.0.0.1:7781/blob?0&0');");
  ASSERT_EQ(Opened().size(), 2u);
  for (const auto& o : Opened()) {
    EXPECT_EQ(o.FileName, TempFile());
    EXPECT_EQ(o.Bytes, "again");
  }
}

// The file must go on both ways out of Open: the normal return after "No" and the exception after
// "Yes".
TEST_F(WindowOpenTest, AFailingHostCallStillRemovesTheFile) {
  std::string source = dir.File("source.bin");
  WriteBytes(source, "payload");
  struct Case {
    const char* Call;
    int Answer;
  };
  const Case cases[] = {{"Add", IDNO}, {"Add", IDYES}, {"get_Documents", IDNO}, {"get_Documents", IDYES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Call) + (c.Answer == IDYES ? " yes" : " no"));
    data.reset();
    log.clear();
    boxes.clear();
    host->failures.clear();
    // Add fails through its own result and get_Documents through the failures list, so both are
    // set back before one of them is chosen.
    host->docs->addResult = S_OK;
    if (std::string(c.Call) == "Add")
      host->docs->addResult = E_FAIL;
    else
      host->failures[c.Call] = E_FAIL;
    Expect(c.Answer);
    RunMain(StoreFile(source) +
            "try { window.Open('http://127.0.0.1:7781/blob?0&0'); log.Add('returned'); }"
            " catch (e) { log.Add(e.number); }");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "HRCHECK: ");
    EXPECT_NE(boxes[0].Text.find(c.Call), std::string::npos);
    // After "No" the script goes on as if Open had worked; after "Yes" it catches
    // DISP_E_EXCEPTION.
    EXPECT_EQ(log.back(), c.Answer == IDYES ? ErrorNumber(DISP_E_EXCEPTION) : "returned");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Native(TempFile()))));
  }
}

}  // namespace
