// CTest resource lock: nuvo_blob_ports
// window.IBDataBase through real JScript against embedded Firebird databases
// the tests make in folders of their own.
#include "platform/db/IBX.h"
#include "platform/net/HttpClient.h"
#include "tests/runtime/window/WindowFixture.h"

namespace {
using namespace wintest;

// Hex escapes fix the bytes, one a letter, whatever encoding the compiler assumes for the source.
const std::string kHello = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in the system's code page

// Makes databases directly through the db layer and leaves the scripts to open them through
// window.IBDataBase, so creation does not depend on the object being tested.
class DatabaseTest : public WindowTest {
 protected:
  // A new database file; its path as a script string literal.
  std::string MakeDatabase(const std::string& charset) {
    db::TIBDatabase database;
    // The counter gives each database of a test its own name: db1.fdb, then db2.fdb.
    database.DatabaseName = dir.File("db" + std::to_string(++made_) + ".fdb");
    database.Params = {"user_name=SYSDBA", "lc_ctype=" + charset};
    database.CreateDatabase();
    // Closed before the path is handed out, so the script's connection does not share the file
    // with this one.
    database.Close();
    return database.DatabaseName;
  }

  // The doubled backslashes leave an escape in the script, which JScript turns into a line break
  // between parameters; a real line break would end the script's string literal. The path is
  // pasted in as it is, so it must hold no quote or backslash. Connect's answer is logged, which
  // puts one entry ahead of those the test adds.
  static std::string Connect(const std::string& path, const std::string& params = "user_name=SYSDBA\\r\\npassword=masterkey") {
    return "var d = window.IBDataBase;\r\nlog.Add(d.Connect('" + path + "', '" + params + "'));\r\n";
  }

  // An exception is swallowed because the caller judges by the status. The body is copied by
  // range, so zero bytes are kept.
  std::pair<int, std::string> Fetch(const std::string& url) {
    net::TIdHTTP http;
    vcl::TMemoryStream body;
    try {
      http.Get(url, body);
    } catch (const std::exception&) {
    }
    return {http.ResponseCode(), std::string(body.Bytes().begin(), body.Bytes().end())};
  }

 private:
  int made_ = 0;
};

TEST_F(DatabaseTest, AScriptWritesReadsAndMovesThroughRows) {
  const std::string path = MakeDatabase("WIN1251");
  RunMain(Connect(path) +
          "log.Add(d.SQL('CREATE TABLE T (ID INTEGER, NAME VARCHAR(40), PRICE NUMERIC(10,2), BORN DATE, NOTE VARCHAR(10))'));\r\n"
          "log.Add(d.SQL(\"INSERT INTO T VALUES (1, '" + kHello + "', 12.5, '2024-03-01', NULL)\"));\r\n"
          "log.Add(d.SQL(\"INSERT INTO T VALUES (2, '<b>&\\\"x''', 0, '1999-12-31', 'n')\"));\r\n"
          "log.Add(d.SQL(\"INSERT INTO T VALUES (3, 'three', -1.25, NULL, NULL)\"));\r\n"
          "log.Add(d.SQL('SELECT ID, NAME, PRICE, BORN, NOTE FROM T ORDER BY ID'));\r\n"
          "log.Add(d.RecordCount); log.Add(d.RecNo);\r\n"
          "log.Add(d.FieldByName('NAME', 0) + '|' + d.FieldByName('PRICE', 0) + '|' + d.FieldByName('BORN', 0) + '|' + d.FieldByName('NOTE', 0) + '|');\r\n"
          "d.RecNo = 3; log.Add(d.RecNo + ':' + d.FieldByName('PRICE', 0));\r\n"
          "d.RecNo = 99; log.Add(d.RecNo); d.RecNo = -5; log.Add(d.RecNo);\r\n"
          "log.Add(d.FieldByName('NOSUCH', 0) === '');\r\n"
          "d.RecNo = 2; log.Add(d.RecordCount + ':' + d.RecNo);\r\n");
  // The six true answers are the connect, the table, three inserts and the select, which leaves
  // RecNo on row 1. The NULL note reads as empty text, hence the two bars at the end. RecNo is
  // clamped to the rows: 99 gives 3 and -5 gives 1. FieldByName follows RecNo, while its second
  // argument stays 0 throughout.
  const std::vector<std::string> expected = {
      "true", "true", "true", "true", "true", "true", "3", "1",
      kHello + "|12.5|01.03.2024||", "3:-1.25", "3", "1", "true", "3:2"};
  EXPECT_EQ(log, expected);
}

TEST_F(DatabaseTest, HTMLRowsAreEscapedAndClampedToTheRows) {
  const std::string path = MakeDatabase("WIN1251");
  // Three layers of quoting shape the first value: C++ and JScript reduce the backslashes to a
  // plain double quote, and SQL reads the doubled apostrophe as one. The stored text is <b>&"x'.
  RunMain(Connect(path) +
          "d.SQL('CREATE TABLE T (A VARCHAR(20), B INTEGER)');\r\n"
          "d.SQL(\"INSERT INTO T VALUES ('<b>&\\\"x''', 1)\");\r\n"
          "d.SQL(\"INSERT INTO T VALUES ('y', 2)\");\r\n"
          "d.SQL('SELECT A, B FROM T ORDER BY B');\r\n"
          "d.RecNo = 2;\r\n"
          "log.Add(d.GetHTMLRows(1, 2, 0)); log.Add(d.RecNo);\r\n"
          "log.Add(d.GetHTMLRows(2, 1, 0)); log.Add(d.GetHTMLRows(1, 2, 1));\r\n"
          "log.Add(d.GetHTMLRows(0, 1000000, 0));\r\n"
          "d.SQL('SELECT A FROM T WHERE B > 10');\r\n"
          "log.Add(d.GetHTMLRows(1, 5, 0));\r\n");
  const std::string rows = "<tr><td>&lt;b&gt;&amp;&quot;x&#39;</td><td>1</td></tr><tr><td>y</td><td>2</td></tr>";
  // After the connect, rows 1 to 2 are given and RecNo is still 2. The reversed range 2 to 1 is
  // empty, as is the call with 1 as its third argument. The range 0 to 1000000 shrinks to the two
  // rows, and a select without rows gives empty text.
  const std::vector<std::string> expected = {"true", rows, "2", "", "", rows, ""};
  EXPECT_EQ(log, expected);
}

TEST_F(DatabaseTest, UnicodeDatabasesGiveTheSameText) {
  const std::string path = MakeDatabase("UTF8");
  // The first connection names UTF8 and the second names no character set, yet the text must come
  // back in the system's code page, byte for byte as the script wrote it.
  RunMain(Connect(path, "user_name=SYSDBA\\r\\nlc_ctype=UTF8") +
          "d.SQL('CREATE TABLE T (S VARCHAR(10))');\r\n"
          "d.SQL(\"INSERT INTO T VALUES ('" + kHello + "')\");\r\n"
          "d.Disconnect();\r\n" +
          "log.Add(d.Connect('" + path + "', 'user_name=SYSDBA'));\r\n"
          "d.SQL('SELECT S FROM T'); log.Add(d.FieldByName('S', 0));\r\n");
  const std::vector<std::string> expected = {"true", "true", kHello};
  EXPECT_EQ(log, expected);
}

TEST_F(DatabaseTest, WorkIsKeptOnDisconnectAndWhenTheObjectGoes) {
  const std::string path = MakeDatabase("WIN1251");
  // The duplicate key and the misspelt statement must not undo the first insert. Disconnect then
  // keeps rows 1 and 2, and row 3 is still open when the script ends.
  RunMain(Connect(path) +
          "d.SQL('CREATE TABLE T (N INTEGER NOT NULL PRIMARY KEY)');\r\n"
          "d.SQL('INSERT INTO T VALUES (1)');\r\n"
          "log.Add(d.SQL('INSERT INTO T VALUES (1)'));\r\n"  // refused: only this statement is undone
          "log.Add(d.SQL('SELEKT nonsense'));\r\n"
          "log.Add(d.SQL('INSERT INTO T VALUES (2)'));\r\n"
          "d.Disconnect();\r\n" + Connect(path) +
          "d.SQL('INSERT INTO T VALUES (3)');\r\n"
          "var keep = d;\r\n");  // the run ends holding an uncommitted insert
  data.reset();  // the module and its script engine go: the object with them
  // The comparison covers the second run alone. Its count of 3 needs rows 1 and 2 from the
  // disconnect and row 3 from the object's end.
  log.clear();
  Create();
  RunMain(Connect(path) + "d.SQL('SELECT COUNT(*) AS C FROM T'); log.Add(d.FieldByName('C', 0));\r\n");
  const std::vector<std::string> expected = {"true", "3"};
  EXPECT_EQ(log, expected);
}

TEST_F(DatabaseTest, FailuresAnswerCleanlyAndLeaveTheObjectUsable) {
  const std::string path = MakeDatabase("WIN1251");
  RunMain("var d = window.IBDataBase;\r\n"
          "log.Add(typeof d.SQL('SELECT 1 FROM RDB$DATABASE'));\r\n"  // not connected: nothing answered
          "log.Add(d.RecordCount + ':' + d.RecNo);\r\n"
          "log.Add(d.FieldByName('X', 0) === '' && d.GetHTMLRows(1, 1, 0) === '');\r\n"
          "log.Add(d.Connect('" + dir.File("missing/none.fdb") + "', 'user_name=SYSDBA'));\r\n"
          "log.Add(d.Connect('" + path + "', 'no_such_parameter=1'));\r\n"
          "log.Add(d.Connect('" + path + "', 'user_name=SYSDBA'));\r\n"
          "log.Add(d.SQL('SELECT FROM'));\r\n"
          "log.Add(d.RecordCount);\r\n"
          "log.Add(d.SQL('SELECT 7 AS N FROM RDB$DATABASE') + ':' + d.FieldByName('N', 0));\r\n"
          "log.Add(window.IBDataBase === window.IBDataBase);\r\n"
          "try { d.Connect(1, 2); } catch (e) { log.Add(e.number); }\r\n"
          "try { d.RecNo = 'x'; } catch (e) { log.Add(e.number); }\r\n");
  // The same object fails twice to connect, for a missing folder and an unknown parameter, and
  // then succeeds. A bad statement leaves 0 rows and the next select works. The last false shows
  // that each reading of window.IBDataBase gives a different object, so a script must hold on to
  // one to keep its connection.
  const std::vector<std::string> expected = {
      "undefined", "0:0", "true", "false", "false", "true", "false", "0", "true:7", "false",
      ErrorNumber(kTypeMismatch), ErrorNumber(kTypeMismatch)};
  EXPECT_EQ(log, expected);
}

TEST_F(DatabaseTest, BlobFieldsBecomeAddressesTheServerAnswersByteForByte) {
  Create(TMDProfile::Plugin(), true);
  // The expected addresses are built from this port, so there is no point in going on without one.
  ASSERT_GT(data->HttpPort, 0);
  const std::string path = MakeDatabase("WIN1251");
  RunMain(Connect(path) +
          "window.Blobs.Add();\r\n"
          "d.SQL('CREATE TABLE T (B BLOB SUB_TYPE 0, M BLOB SUB_TYPE 1)');\r\n"
          "d.SQL(\"INSERT INTO T VALUES (x'4100FF000D0A42', 'memo text')\");\r\n"
          "d.SQL('SELECT B, M FROM T');\r\n"
          "log.Add(d.FieldByName('B', 0)); log.Add(d.FieldByName('B', 0));\r\n"
          "log.Add(d.FieldByName('B', 7) === ''); log.Add(d.FieldByName('M', 0));\r\n");
  // Reading the same field twice gives two addresses, ending in 0 and 1, so a reading adds an
  // entry instead of reusing the last. The text blob M comes back as its text and takes no
  // address.
  const std::string base = "http://127.0.0.1:" + std::to_string(data->HttpPort) + "/blob?0&";
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "true");
  EXPECT_EQ(log[1], base + "0");
  EXPECT_EQ(log[2], base + "1");
  EXPECT_EQ(log[3], "true");
  EXPECT_EQ(log[4], "memo text");
  for (const std::string& url : {log[1], log[2]}) {
    auto [status, body] = Fetch(url);
    EXPECT_EQ(status, 200);
    // The length 7 is needed because the literal would otherwise end at the zero after A. Zeros,
    // 0xFF and a line break are the bytes that handling as text would most easily change.
    EXPECT_EQ(body, std::string("A\0\xFF\0\r\nB", 7));
  }
}
}  // namespace
