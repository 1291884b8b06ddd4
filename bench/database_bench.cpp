// The script database object from JScript beside Firebird's own isql-fb,
// side by side in one run: each round makes two fresh embedded databases of
// the same kind and runs the same statements on each, ours and isql's turn
// alternating first, and the figures are medians of the rounds.
//
//   build/bench/database_bench [--benchmark_filter=...]   (NUVO_BENCH_ROUNDS, default 5)
//
// Work: connect, create a table, 100,000 INSERTs of distinct texts, commit,
// select every row and read every field as text, disconnect. "repeated"
// runs one UPDATE text 100,000 times instead of the inserts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/db/IBX.h"
#include "platform/script/ScriptControl.h"
#include "runtime/database/QORIBDataBase.h"
#include "tests/support/Support.h"

namespace {
constexpr int kRows = 100000;
using Clock = std::chrono::steady_clock;

int Rounds() {
  const char* r = std::getenv("NUVO_BENCH_ROUNDS");
  return r && std::atoi(r) > 0 ? std::atoi(r) : 5;
}

// The file name comes from n, so a caller must pass a new number for each database in the same
// folder. The connection is closed before returning, leaving the script or isql to open its own.
std::string FreshDatabase(const testsupport::TempDir& dir, int n) {
  db::TIBDatabase database;
  database.DatabaseName = dir.File("bench" + std::to_string(n) + ".fdb");
  database.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
  database.CreateDatabase();
  database.Close();
  return database.DatabaseName;
}

// The statements of one run, as both sides send them.
struct TWork {
  bool Repeated = false;
  std::string Create() const {
    return Repeated ? "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40))"
                    : "CREATE TABLE T (ID INTEGER, NAME VARCHAR(40))";
  }
  std::string Statement(int i) const {
    if (Repeated) return "UPDATE T SET NAME = 'row' WHERE ID = 1";
    return "INSERT INTO T VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')";
  }
  std::string Seed() const { return Repeated ? "INSERT INTO T VALUES (1, 'first')" : ""; }
};

double OursOnce(const std::string& path, const TWork& work) {
  auto blobs = com::MakeCom<TMapBlobCollection>();
  script::ScriptControl control;
  control.SetLanguage(u"JScript");
  control.SetTimeout(-1);
  auto object = com::MakeCom<TQORIBDataBase>(blobs.Get(), 0);
  control.AddObject(u"d", object.Get());
  const std::string statement = work.Repeated ? "\"" + work.Statement(0) + "\""
                                              : "\"INSERT INTO T VALUES (\" + i + \", 'row \" + i + \"')\"";
  control.AddCode(text::AnsiToWide(
      "function work(rows) {\r\n"
      "  d.Connect('" + path + "', 'user_name=SYSDBA');\r\n"
      "  d.SQL('" + work.Create() + "');\r\n" +
      (work.Seed().empty() ? "" : "  d.SQL(\"" + work.Seed() + "\");\r\n") +
      "  for (var i = 0; i < rows; i++) d.SQL(" + statement + ");\r\n"
      "  d.SQL('COMMIT');\r\n"
      "  d.SQL('SELECT ID, NAME FROM T');\r\n"
      "  var total = 0, count = d.RecordCount;\r\n"
      "  for (var r = 1; r <= count; r++) { d.RecNo = r; total += d.FieldByName('ID', 0).length + d.FieldByName('NAME', 0).length; }\r\n"
      "  d.Disconnect();\r\n"
      "  return total;\r\n"
      "}\r\n"));
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT rows;
  VariantInit(&rows);
  rows.vt = VT_I4;
  rows.lVal = kRows;
  LONG index = 0;
  SafeArrayPutElement(args, &index, &rows);
  com::Variant result;
  const auto start = Clock::now();
  control.Run(u"work", args, result.get());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  SafeArrayDestroy(args);
  // Every row read back gives some text: no total means the script failed.
  return result->vt == VT_I4 && result->lVal > 0 ? seconds : -1;
}

double IsqlOnce(const testsupport::TempDir& dir, const std::string& path, const TWork& work) {
  const std::string script = dir.File("work.sql");
  {
    std::ofstream out(script);
    out << "CONNECT '" << path << "' USER 'SYSDBA';\n" << work.Create() << ";\n";
    if (!work.Seed().empty()) out << work.Seed() << ";\n";
    for (int i = 0; i < kRows; ++i) out << work.Statement(i) << ";\n";
    out << "COMMIT;\nSELECT ID, NAME FROM T;\n";
  }
  const std::string command = "isql-fb -q -i '" + script + "' >/dev/null 2>&1";
  const auto start = Clock::now();
  const int code = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return code == 0 ? seconds : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void SideBySide(benchmark::State& state, const TWork& work) {
  testsupport::TempDir dir;
  int n = 0;
  for (auto _ : state) {
    std::vector<double> ours, isql;
    for (int round = 0; round < Rounds(); ++round) {
      for (int side = 0; side < 2; ++side) {
        const bool oursNow = (side == 0) == (round % 2 == 0);
        const std::string path = FreshDatabase(dir, ++n);
        const double t = oursNow ? OursOnce(path, work) : IsqlOnce(dir, path, work);
        if (t < 0) {
          state.SkipWithError(oursNow ? "the script failed" : "isql-fb failed");
          return;
        }
        (oursNow ? ours : isql).push_back(t);
      }
      std::fprintf(stderr, "  round %d: ours %.3f s, isql %.3f s, our speed / isql's %.2f\n", round + 1,
                   ours.back(), isql.back(), isql.back() / ours.back());
    }
    state.SetIterationTime(Median(ours));
    state.counters["ours_s"] = Median(ours);
    state.counters["isql_s"] = Median(isql);
    state.counters["speed_vs_isql"] = Median(isql) / Median(ours);
  }
}

void BM_DistinctInserts(benchmark::State& state) { SideBySide(state, TWork{false}); }
BENCHMARK(BM_DistinctInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_RepeatedText(benchmark::State& state) { SideBySide(state, TWork{true}); }
BENCHMARK(BM_RepeatedText)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}  // namespace

BENCHMARK_MAIN();
