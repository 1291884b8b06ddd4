// The script database object over a Firebird server, side by side with the
// peer in the same run, on a private server of the benchmark's own:
//
//   BM_EightClients: eight processes (copies of this program, each a JScript
//   through the database object) do the same work at once as eight isql-fb
//   processes do in the other turn: rows of their own, updates of two shared
//   counters that conflict, a commit every ten rows, a read back of their rows.
//   Each turn gets a fresh database; the two sides alternate first.
//
//   BM_OneClient: one client, in this process, doing the 100,000-row work of
//   database_bench over the server and on an embedded file (recorded, no goal).
//
//   build/bench/database_server_bench     (NUVO_BENCH_ROUNDS, default 5)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/IBX.h"
#include "platform/script/ScriptControl.h"
#include "runtime/database/QORIBDataBase.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/Support.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kClients = 8;
constexpr int kClientRows = 2000;
constexpr int kOneClientRows = 100000;

int Rounds() {
  const char* r = std::getenv("NUVO_BENCH_ROUNDS");
  return r && std::atoi(r) > 0 ? std::atoi(r) : 5;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a JScript function work(rows) against the database object; false when it failed.
bool RunScript(const std::string& body, int rows) {
  auto blobs = com::MakeCom<TMapBlobCollection>();
  script::ScriptControl control;
  control.SetLanguage(u"JScript");
  control.SetTimeout(-1);
  auto object = com::MakeCom<TQORIBDataBase>(blobs.Get(), 0);
  control.AddObject(u"d", object.Get());
  control.AddCode(text::AnsiToWide("function work(rows) {\r\n" + body + "}\r\n"));
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT n;
  VariantInit(&n);
  n.vt = VT_I4;
  n.lVal = rows;
  LONG index = 0;
  SafeArrayPutElement(args, &index, &n);
  com::Variant result;
  const HRESULT hr = control.Run(u"work", args, result.get());
  SafeArrayDestroy(args);
  return SUCCEEDED(hr) && result->vt == VT_I4 && result->lVal > 0;
}

// ---- eight clients

const char* const kSetTransaction = "SET TRANSACTION READ WRITE WAIT ISOLATION LEVEL READ COMMITTED RECORD_VERSION";

// Client k's statements as isql reads them; the script below sends the same.
std::string IsqlWork(int k) {
  std::string s = std::string(kSetTransaction) + ";\n";
  for (int i = 0; i < kClientRows; ++i) {
    const std::string id = std::to_string(k * 100000 + i);
    s += "INSERT INTO R VALUES (" + id + ", " + std::to_string(k) + ", 'row " + id + "');\n";
    if (i % 10 == 5) s += "UPDATE C SET V = V + 1 WHERE ID = " + std::to_string(1 + k % 2) + ";\n";
    // isql starts its own kind of transaction after a commit: the same kind is asked for again.
    if (i % 10 == 9) s += std::string("COMMIT;\n") + kSetTransaction + ";\n";
  }
  s += "COMMIT;\nSELECT ID, NAME FROM R WHERE CLIENT = " + std::to_string(k) + ";\n";
  return s;
}

std::string ScriptWork(int k, const std::string& path, const std::string& password) {
  const std::string n = std::to_string(k);
  return "  d.Connect('" + path + "', 'user_name=SYSDBA\\r\\npassword=" + password + "');\r\n"
         "  for (var i = 0; i < rows; i++) {\r\n"
         "    var id = " + n + " * 100000 + i;\r\n"
         "    d.SQL(\"INSERT INTO R VALUES (\" + id + \", " + n + ", 'row \" + id + \"')\");\r\n"
         "    if (i % 10 == 5) d.SQL('UPDATE C SET V = V + 1 WHERE ID = " + std::to_string(1 + k % 2) + "');\r\n"
         "    if (i % 10 == 9) d.SQL('COMMIT');\r\n"
         "  }\r\n"
         "  d.SQL('COMMIT');\r\n"
         "  d.SQL('SELECT ID, NAME FROM R WHERE CLIENT = " + n + "');\r\n"
         "  var total = 0, count = d.RecordCount;\r\n"
         "  for (var r = 1; r <= count; r++) { d.RecNo = r; total += d.FieldByName('ID', 0).length + d.FieldByName('NAME', 0).length; }\r\n"
         "  d.Disconnect();\r\n"
         "  return total;\r\n";
}

bool FreshShared(testsupport::FirebirdServer& server, const std::string& file) {
  if (!server.CreateDatabase(file, "WIN1251")) return false;
  return server.Isql({server.Path(file)},
                     "CREATE TABLE R (ID INTEGER, CLIENT INTEGER, NAME VARCHAR(40));\n"
                     "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER);\n"
                     "INSERT INTO C VALUES (1, 0);\nINSERT INTO C VALUES (2, 0);\nCOMMIT;\n") == 0;
}

// What a batch left: rows of R and the sum of the counters.
std::pair<std::string, std::string> Left(testsupport::FirebirdServer& server, const std::string& file) {
  db::TIBDatabase database;
  db::TIBTransaction transaction;
  db::TIBQuery query;
  database.DefaultTransaction = &transaction;
  transaction.DefaultDatabase = &database;
  query.Database = &database;
  query.Transaction = &transaction;
  database.DatabaseName = server.Path(file);
  database.Params = {"user_name=SYSDBA", "password=" + server.Password()};
  database.Open();
  transaction.StartTransaction();
  query.SQL = "SELECT (SELECT COUNT(*) FROM R), (SELECT SUM(V) FROM C) FROM RDB$DATABASE";
  query.Open();
  return {query.Fields(0).AsString(), query.Fields(1).AsString()};
}

// Eight processes at once; the seconds until the last has ended, or -1.
// isql ends with 1 when a statement failed (a lost conflict does): only a
// program that did not run to its end fails the batch.
double Batch(const std::vector<std::vector<std::string>>& argvs, const std::vector<std::vector<std::string>>& envs,
             const std::vector<std::string>& inputs, bool failuresCount) {
  std::vector<int> codes(argvs.size(), -1);
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (size_t i = 0; i < argvs.size(); ++i)
    threads.emplace_back([&, i] { codes[i] = testsupport::RunProgram(argvs[i], envs[i], inputs[i], nullptr, 600000); });
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int c : codes)
    if (c < 0 || (failuresCount && c != 0)) return -1;
  return seconds;
}

void BM_EightClients(benchmark::State& state) {
  testsupport::FirebirdServer server;
  if (!server.Running()) {
    state.SkipWithError(("no private Firebird server: " + server.Why()).c_str());
    return;
  }
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    state.SkipWithError("cannot find this program");
    return;
  }
  int made = 0;
  for (auto _ : state) {
    std::vector<double> ours, isql;
    for (int round = 0; round < Rounds(); ++round) {
      for (int side = 0; side < 2; ++side) {
        const bool oursNow = (side == 0) == (round % 2 == 0);
        const std::string file = "shared" + std::to_string(++made) + ".fdb";
        if (!FreshShared(server, file)) {
          state.SkipWithError(("cannot make the database: " + server.Why()).c_str());
          return;
        }
        std::vector<std::vector<std::string>> argvs, envs;
        std::vector<std::string> inputs;
        for (int k = 1; k <= kClients; ++k) {
          if (oursNow) {
            argvs.push_back({self});
            envs.push_back({"NUVO_DB_BENCH_CLIENT=" + std::to_string(k), "NUVO_DB_BENCH_PATH=" + server.Path(file),
                            "NUVO_DB_BENCH_PASSWORD=" + server.Password()});
            inputs.emplace_back();
          } else {
            argvs.push_back({"isql-fb", "-q", server.Path(file)});
            envs.push_back(server.ClientEnv());
            inputs.push_back(IsqlWork(k));
          }
        }
        const double t = Batch(argvs, envs, inputs, oursNow);
        if (t < 0) {
          state.SkipWithError(oursNow ? "a client failed" : "isql-fb failed");
          return;
        }
        const auto [rows, bumps] = Left(server, file);
        if (rows != std::to_string(kClients * kClientRows)) {
          state.SkipWithError(("rows missing after a batch: " + rows).c_str());
          return;
        }
        std::fprintf(stderr, "  %s: %.3f s, %s rows, %s of %d counter updates kept\n", oursNow ? "ours" : "isql", t,
                     rows.c_str(), bumps.c_str(), kClients * kClientRows / 10);
        (oursNow ? ours : isql).push_back(t);
      }
      std::fprintf(stderr, "  round %d: ours %.3f s, isql %.3f s, our speed / isql's %.2f\n", round + 1, ours.back(),
                   isql.back(), isql.back() / ours.back());
    }
    state.SetIterationTime(Median(ours));
    state.counters["ours_s"] = Median(ours);
    state.counters["isql_s"] = Median(isql);
    state.counters["speed_vs_isql"] = Median(isql) / Median(ours);
    state.counters["rows_per_s"] = kClients * kClientRows / Median(ours);
  }
}
BENCHMARK(BM_EightClients)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// ---- one client, server against embedded

std::string OneClientWork(const std::string& path, const std::string& login) {
  return "  d.Connect('" + path + "', '" + login + "');\r\n"
         "  d.SQL('CREATE TABLE T (ID INTEGER, NAME VARCHAR(40))');\r\n"
         "  for (var i = 0; i < rows; i++) d.SQL(\"INSERT INTO T VALUES (\" + i + \", 'row \" + i + \"')\");\r\n"
         "  d.SQL('COMMIT');\r\n"
         "  d.SQL('SELECT ID, NAME FROM T');\r\n"
         "  var total = 0, count = d.RecordCount;\r\n"
         "  for (var r = 1; r <= count; r++) { d.RecNo = r; total += d.FieldByName('ID', 0).length + d.FieldByName('NAME', 0).length; }\r\n"
         "  d.Disconnect();\r\n"
         "  return total;\r\n";
}

void BM_OneClient(benchmark::State& state) {
  testsupport::FirebirdServer server;
  if (!server.Running()) {
    state.SkipWithError(("no private Firebird server: " + server.Why()).c_str());
    return;
  }
  testsupport::TempDir dir;
  int made = 0;
  for (auto _ : state) {
    std::vector<double> remote, embedded;
    for (int round = 0; round < Rounds(); ++round) {
      for (int side = 0; side < 2; ++side) {
        const bool remoteNow = (side == 0) == (round % 2 == 0);
        const std::string file = "one" + std::to_string(++made) + ".fdb";
        std::string path, login = "user_name=SYSDBA";
        if (remoteNow) {
          if (!server.CreateDatabase(file, "WIN1251")) {
            state.SkipWithError(server.Why().c_str());
            return;
          }
          path = server.Path(file);
          login += "\\r\\npassword=" + server.Password();
        } else {
          db::TIBDatabase database;
          database.DatabaseName = dir.File(file);
          database.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
          database.CreateDatabase();
          database.Close();
          path = database.DatabaseName;
        }
        const auto start = Clock::now();
        const bool ok = RunScript(OneClientWork(path, login), kOneClientRows);
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok) {
          state.SkipWithError("the script failed");
          return;
        }
        (remoteNow ? remote : embedded).push_back(t);
      }
      std::fprintf(stderr, "  round %d: over the server %.3f s, embedded %.3f s, server / embedded time %.2f\n",
                   round + 1, remote.back(), embedded.back(), remote.back() / embedded.back());
    }
    state.SetIterationTime(Median(remote));
    state.counters["server_s"] = Median(remote);
    state.counters["embedded_s"] = Median(embedded);
    state.counters["server_time_vs_embedded"] = Median(remote) / Median(embedded);
  }
}
BENCHMARK(BM_OneClient)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}  // namespace

int main(int argc, char** argv) {
  // A copy of this program started as one of the eight clients.
  if (const std::string k = Env("NUVO_DB_BENCH_CLIENT"); !k.empty())
    return RunScript(ScriptWork(std::stoi(k), Env("NUVO_DB_BENCH_PATH"), Env("NUVO_DB_BENCH_PASSWORD")), kClientRows)
               ? 0
               : 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
