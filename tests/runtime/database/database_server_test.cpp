// The same object against a Firebird server, reached through a network path.
// Runs where a server is at hand: NUVO_FIREBIRD_SERVER names a database on it
// ("host/port:/path/file.fdb", the file made beforehand), NUVO_FIREBIRD_USER
// (default SYSDBA) and NUVO_FIREBIRD_PASSWORD the login.
#include <cstdlib>

#include "tests/runtime/window/WindowFixture.h"

namespace {
using namespace wintest;

std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

TEST_F(WindowTest, AServerNamedByItsNetworkPathChecksTheLogin) {
  const std::string server = Env("NUVO_FIREBIRD_SERVER"), password = Env("NUVO_FIREBIRD_PASSWORD");
  if (server.empty() || password.empty()) GTEST_SKIP() << "no Firebird server named (NUVO_FIREBIRD_SERVER)";
  const std::string user = Env("NUVO_FIREBIRD_USER", "SYSDBA");
  auto params = [&](const std::string& pass) { return "user_name=" + user + "\\r\\npassword=" + pass; };
  RunMain("var d = window.IBDataBase;\r\n"
          "log.Add(d.Connect('" + server + "', '" + params(password + "-wrong") + "'));\r\n"
          "log.Add(d.Connect('" + server + "', '" + params(password) + "'));\r\n"
          "log.Add(d.SQL('SELECT 5 AS N FROM RDB$DATABASE') + ':' + d.FieldByName('N', 0));\r\n"
          "d.Disconnect();\r\n");
  const std::vector<std::string> expected = {"false", "true", "true:5"};
  EXPECT_EQ(log, expected);
}
}  // namespace
