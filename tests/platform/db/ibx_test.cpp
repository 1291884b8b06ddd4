// The database components against a real embedded Firebird database made in
// a folder of the test's own.
#include <gtest/gtest.h>

#include "platform/db/IBX.h"
#include "tests/support/Support.h"

namespace {
// Each test makes a fresh Firebird file in a temporary folder, connects to it and reads answers
// back through one shared query. Create leaves the file made but closed, Connect opens it and
// starts the transaction, and only then can Run execute SQL. What Run leaves in the query is read
// from there until the next Run replaces it.
class IBXTest : public ::testing::Test {
 protected:
  IBXTest() {
    // The three components are linked here once, before anything is opened, so Create, Connect and
    // Run set only names, parameters and SQL.
    database.DefaultTransaction = &transaction;
    transaction.DefaultDatabase = &database;
    query.Database = &database;
    query.Transaction = &transaction;
  }

  void Create(const std::string& charset) {
    database.DatabaseName = dir.File("test.fdb");
    database.Params = {"user_name=SYSDBA", "password=masterkey", "lc_ctype=" + charset};
    database.CreateDatabase();
    database.Close();
  }

  void Connect(std::vector<AnsiString> params) {
    // Replaces the whole list, so the lc_ctype that Create used does not carry over; a test that
    // wants one must pass it again.
    database.Params = std::move(params);
    database.Open();
    transaction.StartTransaction();
  }

  void Run(const AnsiString& sql) {
    query.SQL = sql;
    // Open serves for DDL and INSERT as well as SELECT, and the previous result need not be closed
    // first.
    query.Open();
  }

  // Declared first and so destroyed last: the query, transaction and database are gone before the
  // folder that holds their file.
  testsupport::TempDir dir;
  db::TIBDatabase database;
  db::TIBTransaction transaction;
  db::TIBQuery query;
};

TEST_F(IBXTest, FieldTextIsWhatTheClassLibraryShows) {
  Create("WIN1251");
  Connect({"user_name=SYSDBA", "password=masterkey"});
  Run("SELECT CAST(-7 AS SMALLINT) A, CAST(123456 AS INTEGER) B, CAST(9000000000 AS BIGINT) C, "
      "CAST(12.5 AS NUMERIC(10,2)) D, CAST(0.25 AS DOUBLE PRECISION) E, CAST(1.5 AS FLOAT) F, "
      "DATE '2024-03-01' G, TIME '13:45:30' H, TIMESTAMP '2024-03-01 08:05:00' I, TRUE J, "
      "CAST('ab' AS CHAR(5)) K, CAST('x y' AS VARCHAR(10)) L, CAST(NULL AS INTEGER) M, "
      "CAST('memo' AS BLOB SUB_TYPE 1) N FROM RDB$DATABASE");
  ASSERT_TRUE(query.Active());
  const struct {
    const char* Field;
    const char* Text;
  } cases[] = {{"A", "-7"},         {"B", "123456"},  {"C", "9000000000"},         {"D", "12.5"},
               {"E", "0.25"},       {"F", "1.5"},     {"G", "01.03.2024"},          {"H", "13:45:30"},
               {"I", "01.03.2024 08:05:00"},        {"J", "True"},                 {"K", "ab   "},
               {"L", "x y"},        {"M", ""},        {"N", "memo"}};
  // A NULL reads as empty text, so only IsNull tells it from an empty string. NUMERIC(10,2) shows
  // 12.5 without a trailing zero, while CHAR(5) keeps its padding: "ab" and three blanks.
  for (const auto& c : cases) EXPECT_EQ(query.FieldByName(c.Field).AsString(), c.Text) << c.Field;
  EXPECT_TRUE(query.FieldByName("m").IsNull());  // names are found in any letter case
  EXPECT_THROW(query.FieldByName("NOPE"), db::EIBError);
}

TEST_F(IBXTest, TextTravelsInTheSystemsCodePageWhateverTheDatabaseHolds) {
  const AnsiString hello = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
  for (const char* charset : {"WIN1251", "UTF8"}) {
    SCOPED_TRACE(charset);
    testsupport::TempDir own;
    database.DatabaseName = own.File("t.fdb");
    database.Params = {"user_name=SYSDBA", std::string("lc_ctype=") + charset};
    database.CreateDatabase();
    database.Close();
    for (const char* speaks : {"", "lc_ctype=UTF8", "lc_ctype=WIN1251"}) {
      SCOPED_TRACE(speaks);
      std::vector<AnsiString> params = {"user_name=SYSDBA"};
      // An empty entry adds no parameter, so that pass connects without naming a character set.
      if (*speaks) params.push_back(speaks);
      Connect(params);
      // The same file serves all three passes, so from the second one on the table already exists
      // and a plain CREATE would fail.
      Run("RECREATE TABLE T (S VARCHAR(20), C CHAR(8))");
      Run("INSERT INTO T VALUES ('" + hello + "', '" + hello + "')");
      Run("SELECT S, C FROM T");
      EXPECT_EQ(query.FieldByName("S").AsString(), hello);
      // Padding counts characters, not bytes: six letters in CHAR(8) get two blanks, also in UTF8,
      // where the letters take twelve bytes.
      EXPECT_EQ(query.FieldByName("C").AsString(), hello + "  ");
      query.Close();
      database.Close();
    }
  }
}

TEST_F(IBXTest, RowsAreCachedBothWaysAndMovesClamp) {
  Create("WIN1251");
  Connect({"user_name=SYSDBA"});
  Run("CREATE TABLE T (N INTEGER)");
  // Row n holds the value n, so with the ORDER BY below a field's text shows which record the
  // query stands on.
  for (int i = 1; i <= 5; ++i) Run("INSERT INTO T VALUES (" + std::to_string(i) + ")");
  Run("SELECT N FROM T ORDER BY N");
  EXPECT_EQ(query.RecNo(), 1);
  query.SetRecNo(4);
  EXPECT_EQ(query.Fields(0).AsString(), "4");
  query.SetRecNo(2);
  EXPECT_EQ(query.Fields(0).AsString(), "2");
  // The farthest move so far was to row 4, yet the count covers all five rows.
  EXPECT_EQ(query.RecordCount(), 5);
  query.SetRecNo(99);
  EXPECT_EQ(query.RecNo(), 5);
  query.SetRecNo(-3);
  EXPECT_EQ(query.RecNo(), 1);
  // An empty result is still an open one: record number and count are 0, and reading a field
  // throws instead of giving empty text.
  Run("SELECT N FROM T WHERE N > 100");
  EXPECT_TRUE(query.Active());
  EXPECT_EQ(query.RecNo(), 0);
  EXPECT_EQ(query.RecordCount(), 0);
  EXPECT_THROW(query.Fields(0).AsString(), db::EIBError);
}

TEST_F(IBXTest, AFailedStatementUndoesOnlyItselfAndClosingKeepsTheWork) {
  Create("WIN1251");
  Connect({"user_name=SYSDBA"});
  Run("CREATE TABLE T (N INTEGER NOT NULL PRIMARY KEY)");
  Run("INSERT INTO T VALUES (1)");
  EXPECT_THROW(Run("INSERT INTO T VALUES (1)"), db::EIBError);
  EXPECT_THROW(Run("INSERT INTO NOWHERE VALUES (1)"), db::EIBError);
  Run("INSERT INTO T VALUES (2)");
  database.Close();  // commits
  Connect({"user_name=SYSDBA"});
  Run("SELECT COUNT(*) FROM T");
  // Rows 1 and 2. Had either failure rolled back the whole transaction, row 1 would be missing.
  EXPECT_EQ(query.Fields(0).AsString(), "2");
}

TEST_F(IBXTest, APasswordIsNotKeptAndErrorsDoNotShowIt) {
  Create("WIN1251");
  database.Params = {"user_name=SYSDBA", "password=s3cret-word"};
  database.Open();
  for (const AnsiString& line : database.Params) EXPECT_EQ(line.find("s3cret"), AnsiString::npos) << line;
  database.Close();
  database.DatabaseName = dir.File("missing/none.fdb");
  // Set again because the earlier Open does not leave the password in Params.
  database.Params = {"user_name=SYSDBA", "password=s3cret-word"};
  try {
    database.Open();
    ADD_FAILURE() << "a missing file opened";
  } catch (const db::EIBError& e) {
    EXPECT_EQ(e.Message().find("s3cret"), AnsiString::npos);
  }
  EXPECT_FALSE(database.Connected());
  database.Params = {"no_such_thing=1"};
  EXPECT_THROW(database.Open(), db::EIBError);
}

TEST_F(IBXTest, BinaryBlobsKeepEveryByte) {
  Create("WIN1251");
  Connect({"user_name=SYSDBA"});
  Run("CREATE TABLE T (B BLOB SUB_TYPE 0)");
  Run("INSERT INTO T VALUES (x'4100FF0042')");
  Run("SELECT B FROM T");
  EXPECT_EQ(query.FieldByName("B").DataType(), db::TFieldType::ftBlob);
  // The length 5 must be given: built from the literal alone, the string would end at the first
  // zero byte.
  EXPECT_EQ(query.FieldByName("B").AsString(), std::string("A\0\xFF\0B", 5));
}
}  // namespace

// Texts run again are executed on the statement kept prepared; what the
// server answers must not change for that.
TEST_F(IBXTest, TextsRunAgainAnswerAsTheFirstTime) {
  Create("WIN1251");
  Connect({"user_name=SYSDBA"});
  Run("CREATE TABLE T (N INTEGER)");
  Run("CREATE TABLE U (K INTEGER)");
  Run("INSERT INTO U VALUES (0)");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Run("insert into T values (1)");  // the same text each round, in any letter case
    // The leading comment means the kind of statement cannot be told from the first characters of
    // the text.
    Run("/* first */ INSERT INTO T VALUES (2)");
    Run("SELECT COUNT(*) FROM T");  // a cursor run again sees the rows added since
    // Two rows are added each round, so the counts are 2, 4 and 6; a result kept from the first
    // round would still say 2.
    EXPECT_EQ(query.Fields(0).AsString(), std::to_string(2 * (round + 1)));
    Run("UPDATE U SET K = K + 1 RETURNING K");  // answers its row
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.Fields(0).AsString(), std::to_string(round + 1));
  }
  // More texts than are kept: the oldest make room, each still runs.
  for (int i = 0; i < 20; ++i) {
    // Twelve different texts: from i = 12 on, texts 0 to 7 return after eleven others have run in
    // between.
    Run("SELECT " + std::to_string(i % 12) + " FROM RDB$DATABASE");
    EXPECT_EQ(query.Fields(0).AsString(), std::to_string(i % 12));
  }
  // Statements kept prepared on T do not stand in the way of changing it.
  Run("DROP TABLE T");
  Run("CREATE TABLE T (S VARCHAR(5))");
  // The same text as in the loop, but T now has a text column, so it must work against the new
  // table, where 1 is stored as a string.
  Run("insert into T values (1)");
  Run("SELECT COUNT(*) FROM T");
  EXPECT_EQ(query.Fields(0).AsString(), "1");
  EXPECT_THROW(Run("INSERT INTO T VALUES ('too long')"), db::EIBError);
  EXPECT_THROW(Run("INSERT INTO T VALUES ('too long')"), db::EIBError);  // again: still refused
  // A new connection prepares afresh: nothing of the old one is used.
  database.Close();
  Connect({"user_name=SYSDBA"});
  Run("SELECT COUNT(*) FROM T");
  // The two refused inserts added nothing, and closing the database kept the one good row.
  EXPECT_EQ(query.Fields(0).AsString(), "1");
}
