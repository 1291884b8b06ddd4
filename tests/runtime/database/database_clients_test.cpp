// Eight data modules in eight processes (copies of this test program) run
// scripts against one private Firebird server at once: each inserts rows of
// its own, bumps one of two shared counters in the same transaction, commits
// or rolls back, reads back, and at the end leaves one insert uncommitted and
// dies. Afterwards every committed row is there exactly once, nothing
// uncommitted is, the counters add up, and the clients that lost a race for a
// counter were told so by a failed statement.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/db/IBX.h"
#include "tests/runtime/window/WindowFixture.h"
#include "tests/support/FirebirdServer.h"

namespace {
using namespace wintest;
using testsupport::FirebirdServer;

constexpr int kClients = 8;
constexpr int kRounds = 120;
// Rows of client k are k * kSpan + i; the one left uncommitted is the last of the span.
constexpr int kSpan = 100000;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string ClientScript(int k, const std::string& path, const std::string& password) {
  const std::string n = std::to_string(k), span = std::to_string(kSpan);
  return "var d = window.IBDataBase;\r\n"
         "log.Add('connect ' + d.Connect('" + path + "', 'user_name=SYSDBA\\r\\npassword=" + password + "'));\r\n"
         "var committed = [], conflicts = 0, bumps = 0, failed = [];\r\n"
         "for (var i = 0; i < " + std::to_string(kRounds) + "; i++) {\r\n"
         "  var id = " + n + " * " + span + " + i;\r\n"
         "  if (!d.SQL(\"INSERT INTO R VALUES (\" + id + \", " + n + ", 'row \" + id + \"')\")) { failed.push('insert ' + id); continue; }\r\n"
         "  var bumped = d.SQL('UPDATE C SET V = V + 1 WHERE ID = ' + (1 + i % 2));\r\n"
         "  if (!bumped) conflicts++;\r\n"
         // Every fifth round, and every round that lost its counter, is undone whole.
         "  if (!bumped || i % 5 == 4) { if (!d.SQL('ROLLBACK')) failed.push('rollback ' + id); continue; }\r\n"
         "  if (d.SQL('COMMIT')) { committed.push(id); bumps++; } else failed.push('commit ' + id);\r\n"
         "  if (i % 10 == 0) { d.SQL('SELECT V FROM C WHERE ID = 1'); if (d.FieldByName('V', 0) === '') failed.push('read ' + id); }\r\n"
         "}\r\n"
         "d.SQL('SELECT COUNT(*) AS N FROM R WHERE CLIENT = " + n + "');\r\n"
         "log.Add('own ' + d.FieldByName('N', 0));\r\n"
         "log.Add('committed ' + committed.join(','));\r\n"
         "log.Add('bumps ' + bumps);\r\n"
         "log.Add('conflicts ' + conflicts);\r\n"
         "log.Add('failed ' + failed.join(','));\r\n"
         "log.Add('open ' + d.SQL(\"INSERT INTO R VALUES (" + n + " * " + span + " + " + std::to_string(kSpan - 1) +
         ", " + n + ", 'never committed')\"));\r\n";
}

// One client: the data module of this process runs the script once the go
// file appears, prints what the script logged, and ends without closing
// anything, as a process that dies would.
class Client : public WindowTest {
 public:
  void TestBody() override {}
  void Work() {
    const std::string go = Env("NUVO_DB_CLIENT_GO");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(go) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    RunMain(ClientScript(std::stoi(Env("NUVO_DB_CLIENT")), Env("NUVO_DB_CLIENT_PATH"), Env("NUVO_DB_CLIENT_PASSWORD")));
    for (const std::string& line : log) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(dir.Path(), ec);
  }
};

class ClientProcess : public ::testing::Environment {
 public:
  void SetUp() override {
    if (Env("NUVO_DB_CLIENT").empty()) return;
    Client client;
    client.Work();
    std::_Exit(0);
  }
};
::testing::Environment* const kClientProcess = ::testing::AddGlobalTestEnvironment(new ClientProcess);

struct TClientResult {
  int Code = -1;
  std::map<std::string, std::string> Lines;  // first word -> the rest
};

TClientResult Parse(int code, const std::string& out) {
  TClientResult r;
  r.Code = code;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    r.Lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return r;
}

std::set<int> Numbers(const std::string& list) {
  std::set<int> out;
  std::istringstream in(list);
  std::string n;
  while (std::getline(in, n, ','))
    if (!n.empty()) out.insert(std::stoi(n));
  return out;
}

TEST(ManyClients, EightProcessesLoseNothingAndHearOfTheirConflicts) {
  FirebirdServer server;
  if (!server.Running()) {
    if (FirebirdServer::Required()) FAIL() << "the Firebird server must run here: " << server.Why();
    GTEST_SKIP() << "no private Firebird server: " << server.Why();
  }
  ASSERT_TRUE(server.CreateDatabase("shared.fdb", "UTF8")) << server.Why();
  std::string out;
  ASSERT_EQ(server.Isql({server.Path("shared.fdb")},
                        "CREATE TABLE R (ID INTEGER, CLIENT INTEGER, NAME VARCHAR(40));\n"
                        "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER);\n"
                        "INSERT INTO C VALUES (1, 0);\nINSERT INTO C VALUES (2, 0);\nCOMMIT;\n",
                        &out),
            0)
      << out;

  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string go = server.File("go");
  std::vector<TClientResult> results(kClients);
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k) {
    clients.emplace_back([&, k] {
      std::string said;
      const int code = testsupport::RunProgram(
          {self, "--gtest_filter=ManyClients.*"},
          {"NUVO_DB_CLIENT=" + std::to_string(k + 1), "NUVO_DB_CLIENT_GO=" + go,
           "NUVO_DB_CLIENT_PATH=" + server.Path("shared.fdb"), "NUVO_DB_CLIENT_PASSWORD=" + server.Password()},
          "", &said, 180000);
      results[static_cast<size_t>(k)] = Parse(code, said);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ofstream(go) << "go\n";
  for (std::thread& t : clients) t.join();

  std::set<int> committed;
  int bumps = 0, conflicts = 0;
  for (int k = 0; k < kClients; ++k) {
    SCOPED_TRACE("client " + std::to_string(k + 1));
    TClientResult& r = results[static_cast<size_t>(k)];
    ASSERT_EQ(r.Code, 0);
    EXPECT_EQ(r.Lines["connect"], "true");
    EXPECT_EQ(r.Lines["failed"], "");
    EXPECT_EQ(r.Lines["open"], "true");
    const std::set<int> own = Numbers(r.Lines["committed"]);
    // What the client read back through its own connection is what it committed.
    EXPECT_EQ(r.Lines["own"], std::to_string(own.size()));
    committed.insert(own.begin(), own.end());
    bumps += std::stoi(r.Lines["bumps"]);
    conflicts += std::stoi(r.Lines["conflicts"]);
  }
  EXPECT_GT(conflicts, 0) << "no client lost a race for a counter";
  EXPECT_EQ(bumps, static_cast<int>(committed.size()));

  // Read by another client of the server, after every connection has gone.
  db::TIBDatabase database;
  db::TIBTransaction transaction;
  db::TIBQuery query;
  database.DefaultTransaction = &transaction;
  transaction.DefaultDatabase = &database;
  query.Database = &database;
  query.Transaction = &transaction;
  database.DatabaseName = server.Path("shared.fdb");
  database.Params = {"user_name=SYSDBA", "password=" + server.Password()};
  database.Open();
  transaction.StartTransaction();
  query.SQL = "SELECT ID FROM R ORDER BY ID";
  query.Open();
  std::vector<int> rows;
  for (int r = 1; r <= query.RecordCount(); ++r) {
    query.SetRecNo(r);
    rows.push_back(std::stoi(query.Fields(0).AsString()));
  }
  EXPECT_EQ(rows, std::vector<int>(committed.begin(), committed.end()));
  query.SQL = "SELECT SUM(V) FROM C";
  query.Open();
  EXPECT_EQ(query.Fields(0).AsString(), std::to_string(bumps));
}
}  // namespace
