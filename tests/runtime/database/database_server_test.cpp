// window.IBDataBase from JScript against a private Firebird server of the
// test's own, reached by its network path ("127.0.0.1/port:/path"). Without
// the server package the tests say so and skip; in CI they must run.
#include <chrono>
#include <thread>

#include "platform/db/IBX.h"
#include "tests/runtime/window/WindowFixture.h"
#include "tests/support/FirebirdServer.h"

namespace {
using namespace wintest;
using testsupport::FirebirdServer;

const std::string kHello = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in the system's code page
const std::string kHelloUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// Lets a script take the server away in the middle of its own statement and
// bring it back: server.KillWhenBusy() (or FreezeWhenBusy()) watches from
// another connection and kills (or freezes) the server once a statement of
// another attachment runs; server.Restart() waits for that and starts it again.
class ServerControl final : public TStrictObject<ServerControl> {
 public:
  // Both pointers are borrowed from the fixture, so this object and its watcher thread must be
  // gone before the server and the time point are.
  ServerControl(FirebirdServer* server, std::chrono::system_clock::time_point* killedAt)
      : TStrictObject(kMembers), server_(server), killedAt_(killedAt) {}

 private:
  ~ServerControl() override {
    // Destroying a joinable std::thread ends the program, and the watcher still uses server_ and
    // killedAt_, so the destructor waits for it even when the script never called Restart.
    if (watcher_.joinable()) watcher_.join();
  }
  HRESULT KillWhenBusy(TCallContext& call) { return WhenBusy(call, false); }
  HRESULT FreezeWhenBusy(TCallContext& call) { return WhenBusy(call, true); }
  // Starts the watcher and returns at once, so the script can go on to the long statement the
  // watcher waits for. Assigning to a thread that is still joinable ends the program, so Restart
  // has to come between two calls.
  HRESULT WhenBusy(TCallContext& call, bool freeze) {
    watcher_ = std::thread([this, freeze] {
      // The watcher needs a connection of its own because the script's is blocked in the statement
      // being watched.
      db::TIBDatabase database;
      db::TIBTransaction transaction;
      db::TIBQuery query;
      database.DefaultTransaction = &transaction;
      transaction.DefaultDatabase = &database;
      query.Database = &database;
      query.Transaction = &transaction;
      try {
        // The file name is fixed, so a test that uses this object has to create its database as
        // t.fdb.
        database.DatabaseName = server_->Path("t.fdb");
        database.Params = {"user_name=SYSDBA", "password=" + server_->Password()};
        database.Open();
        // Bounds the wait when no statement ever shows up as running; the server is then stopped
        // all the same, so the script is not left waiting for the long query.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
          // Firebird's monitoring tables keep one snapshot for a whole transaction, so each poll
          // needs a new one; within a single transaction the first answer would repeat.
          transaction.StartTransaction();
          // State 1 marks an active statement. This query is itself active while it reads the
          // table, so its own attachment is left out; otherwise the count would never be 0.
          query.SQL = "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 "
                      "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION";
          query.Open();
          const bool busy = query.Fields(0).AsString() != "0";
          query.Close();
          transaction.Commit();
          if (busy) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      } catch (const std::exception&) {
      }
      *killedAt_ = std::chrono::system_clock::now();
      if (freeze)
        server_->Freeze();
      else
        server_->Kill();
    });
    ClearVariant(call.Result);
    return S_OK;
  }
  HRESULT Restart(TCallContext& call) {
    // Waiting first keeps a late kill from hitting the restarted server, and completes the
    // watcher's write to *killedAt_ before the test reads it.
    if (watcher_.joinable()) watcher_.join();
    server_->Kill();  // a frozen server is not asked to shut down
    SetVariantBool(call.Result, server_->Restart());
    return S_OK;
  }
  static inline const Member kMembers[] = {{"KillWhenBusy", DISPATCH_METHOD, 0, &ServerControl::KillWhenBusy},
                                           {"FreezeWhenBusy", DISPATCH_METHOD, 0, &ServerControl::FreezeWhenBusy},
                                           {"Restart", DISPATCH_METHOD, 0, &ServerControl::Restart}};
  FirebirdServer* server_;
  std::chrono::system_clock::time_point* killedAt_;
  std::thread watcher_;
};

// GoogleTest builds a new fixture for each test, so a server that one test kills or freezes is
// never the one the next test uses.
class ServerTest : public WindowTest {
 protected:
  // A failure or a skip here keeps the test body from running, so the tests can count on a running
  // server. FAIL returns, so a required server that is absent is not reported as a skip.
  void SetUp() override {
    if (server.Running()) return;
    if (FirebirdServer::Required()) FAIL() << "the Firebird server must run here: " << server.Why();
    GTEST_SKIP() << "no private Firebird server: " << server.Why();
  }
  // The scripts' connections end before the server does.
  void TearDown() override { data.reset(); }

  // A new database on the server; its network path.
  std::string MakeDatabase(const std::string& file, const std::string& charset) {
    EXPECT_TRUE(server.CreateDatabase(file, charset)) << server.Why();
    return server.Path(file);
  }

  // The parameter text of a script's Connect, as a script string literal.
  std::string Login(const std::string& password, const std::string& more = "") const {
    // Escaped twice: the C++ text holds backslashes and letters, and the script's own literal
    // turns them into the CR LF between parameters. Text passed in more has to start with its own
    // separator.
    return "'user_name=SYSDBA\\r\\npassword=" + password + more + "'";
  }

  std::string Connect(const std::string& path, const std::string& more = "") const {
    return "var d = window.IBDataBase;\r\nlog.Add(d.Connect('" + path + "', " + Login(server.Password(), more) + "));\r\n";
  }

  // The data module with the "server" object beside "log".
  void CreateWithControl() {
    // The named objects are part of the services the module is constructed with, so this has to
    // run before RunMain executes a script that uses server.
    TMDServices s = FullMDServices();
    s.ProbePort = {};
    s.NamedObjects.push_back(
        {"log", [this](TMDData&) -> com::ComPtr<IDispatch> { return com::MakeCom<ScriptLog>(&log); }});
    s.NamedObjects.push_back({"server", [this](TMDData&) -> com::ComPtr<IDispatch> {
                                return com::MakeCom<ServerControl>(&server, &killedAt);
                              }});
    data = std::make_unique<TMDData>(nullptr, "", TMDProfile::Plugin(), std::move(s));
    data->_VEKApp->ConnectTo(host.Get());
  }

  FirebirdServer server;
  std::chrono::system_clock::time_point killedAt{};
};

TEST_F(ServerTest, TheLoginIsCheckedAndNoErrorTextHoldsThePassword) {
  const std::string path = MakeDatabase("t.fdb", "WIN1251");
  // Three refusals come first: a wrong password, an empty one and an unknown user with a good
  // password. Without a connection SQL returns undefined, not false. The same object then connects
  // with the right login, so refusals leave it usable.
  RunMain("var d = window.IBDataBase;\r\n"
          "log.Add(d.Connect('" + path + "', " + Login(server.Password() + "x") + "));\r\n"
          "log.Add(d.Connect('" + path + "', " + Login("") + "));\r\n"
          "log.Add(d.Connect('" + path + "', 'user_name=NOBODY\\r\\npassword=" + server.Password() + "'));\r\n"
          "log.Add(typeof d.SQL('SELECT 1 FROM RDB$DATABASE'));\r\n"
          "log.Add(d.Connect('" + path + "', " + Login(server.Password()) + "));\r\n"
          "log.Add(d.SQL('SELECT CURRENT_USER AS U, MON$REMOTE_PROTOCOL AS P FROM MON$ATTACHMENTS "
          "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION'));\r\n"
          "log.Add(d.FieldByName('U', 0) + ':' + d.FieldByName('P', 0));\r\n");
  // TCPv4 shows that the connection went over the network and not through an embedded engine.
  const std::vector<std::string> expected = {"false", "false", "false", "undefined", "true", "true", "SYSDBA:TCPv4"};
  EXPECT_EQ(log, expected);

  // What the components raise for a refused login: the server's words, not the password.
  const std::string wrong = "Wr0ng-" + server.Password();
  // One round has a wrong password for an existing database, the other the right password for a
  // missing file, so both kinds of error text are searched for the password.
  for (const std::string& password : {wrong, server.Password()}) {
    db::TIBDatabase database;
    database.DatabaseName = password == wrong ? path : server.Path("missing.fdb");
    database.Params = {"user_name=SYSDBA", "password=" + password};
    try {
      database.Open();
      ADD_FAILURE() << "opened";
    } catch (const db::EIBError& e) {
      EXPECT_EQ(e.Message().find(password), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(password == wrong ? "password" : "missing.fdb"), std::string::npos) << e.Message();
    }
    // A failed Open must also leave no password behind in the parameter list itself.
    for (const AnsiString& line : database.Params) EXPECT_EQ(line.find(password), std::string::npos) << line;
  }
}

TEST_F(ServerTest, TextTravelsInBothCharacterSets) {
  for (const char* charset : {"WIN1251", "UTF8"}) {
    SCOPED_TRACE(charset);
    log.clear();
    const std::string file = std::string(charset) + ".fdb";
    const std::string path = MakeDatabase(file, charset);
    // The system's own text either way: the connection's set decides only what crosses the wire.
    RunMain(Connect(path) +
            "d.SQL('CREATE TABLE T (ID INTEGER, S VARCHAR(20), C CHAR(8), M BLOB SUB_TYPE TEXT)');\r\n"
            "log.Add(d.SQL(\"INSERT INTO T VALUES (1, '" + kHello + "', '" + kHello + "', '" + kHello + "')\"));\r\n"
            "d.SQL('COMMIT');\r\n"
            "var u = window.IBDataBase;\r\n"
            "log.Add(u.Connect('" + path + "', " + Login(server.Password(), "\\r\\nlc_ctype=UTF8") + "));\r\n"
            "log.Add(u.SQL(\"INSERT INTO T SELECT 2, S || '!', C, M FROM T WHERE ID = 1\"));\r\n"
            "u.SQL('COMMIT');\r\n"
            "for (var id = 1; id <= 2; id++) {\r\n"
            "  for (var k = 0; k < 2; k++) {\r\n"
            "    var o = k ? u : d;\r\n"
            "    o.SQL('SELECT S, C, M FROM T WHERE ID = ' + id);\r\n"
            "    log.Add(o.FieldByName('S', 0) + '|' + o.FieldByName('C', 0) + '|' + o.FieldByName('M', 0));\r\n"
            "  }\r\n"
            "}\r\n"
            "d.Disconnect(); u.Disconnect();\r\n");
    // CHAR(8) is padded by characters, not bytes: six letters and two blanks in either set, though
    // the letters alone take twelve bytes in UTF-8.
    const std::string one = kHello + "|" + kHello + "  |" + kHello, two = kHello + "!|" + kHello + "  |" + kHello;
    const std::vector<std::string> expected = {"true", "true", "true", "true", one, one, two, two};
    EXPECT_EQ(log, expected);
    // An outside reader sees the same letters.
    std::string out;
    EXPECT_EQ(server.Isql({"-ch", "UTF8", server.Path(file)}, "SELECT '[' || S || ']' FROM T WHERE ID = 1;\n", &out), 0);
    EXPECT_NE(out.find("[" + kHelloUtf8 + "]"), std::string::npos) << out;
  }
}

TEST_F(ServerTest, BlobsKeepEveryByteAcrossTheWire) {
  const std::string path = MakeDatabase("t.fdb", "UTF8");
  std::string bytes, hex;
  // The factor 7 is odd, so each full run of 256 bytes holds every value once, zero and line ends
  // included, and i / 256 shifts the next run by one: i = 0 gives 0, i = 256 gives 1793 & 255 = 1.
  // Lost or swapped runs therefore show.
  for (int i = 0; i < 30000; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  static const char kDigits[] = "0123456789ABCDEF";
  // The unsigned char keeps c >> 4 within 0 to 15; a negative char would index before the table.
  // Byte 14 becomes "0E".
  for (unsigned char c : bytes) hex += {kDigits[c >> 4], kDigits[c & 15]};
  // Sorting by falling length puts the filled row first and the empty one at RecNo 2.
  RunMain(Connect(path) +
          "window.Blobs.Add();\r\n"
          "d.SQL('CREATE TABLE T (B BLOB SUB_TYPE 0, M BLOB SUB_TYPE 1)');\r\n"
          "log.Add(d.SQL(\"INSERT INTO T VALUES (x'" + hex + "', '" + kHello + "')\"));\r\n"
          "log.Add(d.SQL(\"INSERT INTO T VALUES (x'', NULL)\"));\r\n"
          "d.SQL('COMMIT');\r\n"
          "d.SQL('SELECT B, M FROM T ORDER BY OCTET_LENGTH(B) DESC');\r\n"
          "log.Add(d.FieldByName('B', 0)); log.Add(d.FieldByName('M', 0));\r\n"
          "d.RecNo = 2; log.Add(d.FieldByName('B', 0)); log.Add(d.FieldByName('M', 0) === '');\r\n");
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0], "true");
  EXPECT_EQ(log[1], "true");
  EXPECT_EQ(log[2], "true");
  // A binary blob field reads as the address of a stream in Blobs, a text blob as the text itself.
  EXPECT_EQ(log[3], BlobAddress(0, 0, 0));
  EXPECT_EQ(log[4], kHello);
  // Even a blob of no bytes gets a stream of its own, the second one, while the NULL text below
  // reads as an empty string.
  EXPECT_EQ(log[5], BlobAddress(0, 0, 1));
  EXPECT_EQ(log[6], "true");
  vcl::TMemoryStream first, empty;
  ASSERT_TRUE(data->Blobs()->CopyStream(0, 0, first));
  ASSERT_TRUE(data->Blobs()->CopyStream(0, 1, empty));
  EXPECT_EQ(std::string(first.Bytes().begin(), first.Bytes().end()), bytes);
  EXPECT_EQ(empty.Size(), 0);
}

TEST_F(ServerTest, TransactionsCommitRollBackAndRetain) {
  const std::string path = MakeDatabase("t.fdb", "WIN1251");
  // A second object is another connection: it sees only what was committed.
  RunMain(Connect(path) +
          "var o = window.IBDataBase;\r\n"
          "log.Add(o.Connect('" + path + "', " + Login(server.Password()) + "));\r\n"
          "function seen() { o.SQL('SELECT LIST(N) AS L FROM (SELECT N FROM T ORDER BY N)'); return o.FieldByName('L', 0); }\r\n"
          "d.SQL('CREATE TABLE T (N INTEGER)');\r\n"
          "d.SQL('INSERT INTO T VALUES (1)');\r\n"
          "log.Add('[' + seen() + ']');\r\n"
          "log.Add(d.SQL('COMMIT'));\r\n"
          "log.Add(seen());\r\n"
          "d.SQL('INSERT INTO T VALUES (2)');\r\n"
          "log.Add(d.SQL('ROLLBACK'));\r\n"
          "d.SQL('SELECT COUNT(*) AS C FROM T'); log.Add(d.FieldByName('C', 0));\r\n"
          "d.SQL('INSERT INTO T VALUES (3)');\r\n"
          "log.Add(d.SQL('COMMIT RETAIN'));\r\n"
          "log.Add(seen());\r\n"
          "d.SQL('INSERT INTO T VALUES (4)');\r\n"
          "log.Add(d.SQL('ROLLBACK RETAIN'));\r\n"
          "d.SQL('INSERT INTO T VALUES (5)');\r\n"
          "log.Add(seen());\r\n"
          "d.Disconnect();\r\n"  // the work still open is kept
          "log.Add(seen());\r\n"
          "d.SQL('INSERT INTO T VALUES (6)');\r\n");  // not connected: nothing happens
  // Row 1 is hidden until COMMIT, 2 is rolled back so the count stays 1, 3 is kept by COMMIT
  // RETAIN, 4 is dropped by ROLLBACK RETAIN, and 5 shows only after Disconnect. The insert of 6
  // logs nothing, so the list ends at twelve entries.
  const std::vector<std::string> expected = {"true", "true", "[]", "true", "1", "true", "1", "true", "1,3", "true",
                                             "1,3", "1,3,5"};
  EXPECT_EQ(log, expected);
}

TEST_F(ServerTest, AServerThatGoesAwayMidQueryFailsTheStatementAndTheObjectReconnects) {
  const std::string path = MakeDatabase("t.fdb", "WIN1251");
  CreateWithControl();
  RunMain(Connect(path, "\\r\\nconnect_timeout=10") +
          "d.SQL('CREATE TABLE T (N INTEGER)');\r\n"
          "d.SQL('INSERT INTO T VALUES (1)');\r\n"
          "d.SQL('COMMIT');\r\n"
          "d.SQL('INSERT INTO T VALUES (2)');\r\n"  // not committed: lost with the server
          "server.KillWhenBusy();\r\n"
          // Far too long to finish: the server is killed while it counts.
          "log.Add(d.SQL('SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D, RDB$FIELDS E'));\r\n"
          "log.Add(new Date().getTime());\r\n"
          "log.Add(d.SQL('SELECT 1 FROM RDB$DATABASE'));\r\n"
          "log.Add(d.RecordCount + ':' + d.FieldByName('N', 0));\r\n"
          "log.Add(server.Restart());\r\n"
          "log.Add(d.Connect('" + path + "', " + Login(server.Password()) + "));\r\n"
          "log.Add(d.SQL('SELECT LIST(N) AS L FROM T'));\r\n"
          "log.Add(d.FieldByName('L', 0));\r\n");
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[0], "true");
  EXPECT_EQ(log[1], "false");
  const auto killed = std::chrono::duration_cast<std::chrono::milliseconds>(killedAt.time_since_epoch()).count();
  const int64_t answered = std::stoll(log[2]);
  EXPECT_LT(answered - killed, 10000) << "the statement hung after the server went away";
  EXPECT_EQ(log[3], "false");
  // A record count of zero, the colon and an empty field value: the lost connection leaves no rows
  // of an earlier result to read.
  EXPECT_EQ(log[4], "0:");
  EXPECT_EQ(log[5], "true");
  EXPECT_EQ(log[6], "true");
  EXPECT_EQ(log[7], "true");
  EXPECT_EQ(log[8], "1");
}

TEST_F(ServerTest, AServerThatStopsAnsweringIsGivenUpAfterTheAnswerTimeout) {
  const std::string path = MakeDatabase("t.fdb", "WIN1251");
  ScopedEnv timeout("NUVO_FIREBIRD_TIMEOUT", "2");
  CreateWithControl();
  RunMain(Connect(path) +
          "d.SQL('CREATE TABLE T (N INTEGER)');\r\n"
          "d.SQL('INSERT INTO T VALUES (1)');\r\n"
          "d.SQL('COMMIT');\r\n"
          "server.FreezeWhenBusy();\r\n"
          "log.Add(d.SQL('SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D, RDB$FIELDS E'));\r\n"
          "log.Add(new Date().getTime());\r\n"
          "log.Add(d.SQL('SELECT 1 FROM RDB$DATABASE'));\r\n"  // given up: fails at once
          "log.Add(new Date().getTime());\r\n"
          "log.Add(server.Restart());\r\n"
          "log.Add(d.Connect('" + path + "', " + Login(server.Password()) + "));\r\n"
          "log.Add(d.SQL('SELECT LIST(N) AS L FROM T'));\r\n"
          "log.Add(d.FieldByName('L', 0));\r\n");
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[0], "true");
  EXPECT_EQ(log[1], "false");
  const auto frozen = std::chrono::duration_cast<std::chrono::milliseconds>(killedAt.time_since_epoch()).count();
  const int64_t answered = std::stoll(log[2]);
  // Two seconds of waiting for the answer, and some room for a loaded machine.
  EXPECT_GE(answered - frozen, 1500);
  EXPECT_LT(answered - frozen, 10000);
  EXPECT_EQ(log[3], "false");
  // A second wait would take the full two seconds, so less than one shows that the connection had
  // been given up and was not waited for again.
  EXPECT_LT(std::stoll(log[4]) - answered, 1000);
  EXPECT_EQ(log[5], "true");
  EXPECT_EQ(log[6], "true");
  EXPECT_EQ(log[7], "true");
  EXPECT_EQ(log[8], "1");
}
}  // namespace
