// 100,000 rows inserted and read back through the script database object from
// JScript, beside the same statements run by Firebird's own isql on a file of
// the same kind.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/db/IBX.h"
#include "platform/script/ScriptControl.h"
#include "runtime/database/QORIBDataBase.h"
#include "tests/support/Support.h"

namespace {
// Times one workload two ways: a JScript function driving a TQORIBDataBase object, and isql-fb
// running a generated SQL script. Each iteration gets a newly created database file, so CREATE
// TABLE does not meet a table left by an earlier one. Creating the database and preparing the
// script happen with the timer paused. Both count kRows items per iteration, so their items per
// second can be compared directly.
constexpr int kRows = 100000;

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

void BM_ScriptObject(benchmark::State& state) {
  testsupport::TempDir dir;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = FreshDatabase(dir, ++n);
    auto blobs = com::MakeCom<TMapBlobCollection>();
    script::ScriptControl control;
    control.SetLanguage(u"JScript");
    // -1 is the script control's value for no timeout, as one run makes 100,000 inserts.
    control.SetTimeout(-1);
    auto object = com::MakeCom<TQORIBDataBase>(blobs.Get(), 0);
    // The script text below reaches the object under this name.
    control.AddObject(u"d", object.Get());
    // The path is pasted into a quoted JScript string, so it must hold no quote or backslash.
    // RecNo counts from 1, hence the loop up to and including count.
    control.AddCode(text::AnsiToWide(
        "function work(rows) {\r\n"
        "  d.Connect('" + path + "', 'user_name=SYSDBA');\r\n"
        "  d.SQL('CREATE TABLE T (ID INTEGER, NAME VARCHAR(40))');\r\n"
        "  for (var i = 0; i < rows; i++) d.SQL(\"INSERT INTO T VALUES (\" + i + \", 'row \" + i + \"')\");\r\n"
        "  d.SQL('SELECT ID, NAME FROM T');\r\n"
        "  var total = 0, count = d.RecordCount;\r\n"
        "  for (var r = 1; r <= count; r++) { d.RecNo = r; total += d.FieldByName('NAME', 0).length; }\r\n"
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
    state.ResumeTiming();
    com::Variant result;
    control.Run(u"work", args, result.get());
    benchmark::DoNotOptimize(result.get());
    state.PauseTiming();
    SafeArrayDestroy(args);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ScriptObject)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Isql(benchmark::State& state) {
  testsupport::TempDir dir;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = FreshDatabase(dir, ++n);
    const std::string script = dir.File("work.sql");
    {
      // The inner scope closes the stream, so the whole script is on disk before isql reads it.
      std::ofstream out(script);
      out << "CONNECT '" << path << "' USER 'SYSDBA';\n";
      out << "CREATE TABLE T (ID INTEGER, NAME VARCHAR(40));\n";
      for (int i = 0; i < kRows; ++i) out << "INSERT INTO T VALUES (" << i << ", 'row " << i << "');\n";
      out << "SELECT ID, NAME FROM T;\nCOMMIT;\n";
    }
    // Output is discarded, but isql still has to fetch the rows.
    const std::string command = "isql-fb -q -i '" + script + "' >/dev/null 2>&1";
    state.ResumeTiming();
    // The timing includes starting the shell and isql, not only the statements.
    if (std::system(command.c_str()) != 0) state.SkipWithError("isql-fb failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Isql)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
