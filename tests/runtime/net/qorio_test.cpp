// The "IO" object: its two fixed names, a new HTTP client on every read, and
// automation objects of local servers by ProgID.
#include <gtest/gtest.h>

#include "runtime/QORHTTPConnection.h"
#include "runtime/QORIO.h"
#include "tests/support/Invoke.h"

namespace {
using testsupport::CountingProbe;
using testsupport::Describe;
using testsupport::InvokeAs;
using testsupport::ScriptArg;
using testsupport::Shape;

TEST(QORIO, NamesAreFixedAndExact) {
  auto io = com::MakeCom<TQORIO>(nullptr, 0);
  struct {
    const char* name;
    DISPID id;
  } cases[] = {{"HTTPConnection", 1}, {"OLEObject", 4}, {"httpconnection", -1}, {"Get", -1}, {"", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testsupport::NameToId(io.Get(), c.name), c.id);
  }
  for (DISPID id : {2, 3, -1, 0}) {
    SCOPED_TRACE(id);
    auto out = InvokeAs(io.Get(), Shape::JsGet, id);
    EXPECT_EQ(out.Hr, S_OK);
    EXPECT_EQ(Describe(*out.Result), "<null>");
  }
}

TEST(QORIO, EveryReadOfHTTPConnectionGivesANewClient) {
  auto blobs = com::MakeCom<TMapBlobCollection>();
  auto io = com::MakeCom<TQORIO>(blobs.Get(), 7785);
  auto a = testsupport::Get(io.Get(), "HTTPConnection");
  auto b = testsupport::Get(io.Get(), "HTTPConnection");
  ASSERT_EQ(a.Result->vt, VT_DISPATCH);
  ASSERT_EQ(b.Result->vt, VT_DISPATCH);
  EXPECT_NE(a.Result->pdispVal, b.Result->pdispVal);
  // The result holds the one reference there is.
  a.Result->pdispVal->AddRef();
  EXPECT_EQ(a.Result->pdispVal->Release(), 1u);
  // Made with the object's blobs and port.
  blobs->Add();
  auto address = testsupport::Call(a.Result->pdispVal, "ReadBlob", {0});
  EXPECT_EQ(Describe(*address.Result), "'http://127.0.0.1:7785/blob?0&0'");
}

TEST(QORIO, ArgumentsCountsAndKinds) {
  auto io = com::MakeCom<TQORIO>(nullptr, 0);
  const auto untouched = testsupport::kArgErrUntouched;
  struct {
    const char* label;
    Shape shape;
    const char* member;
    std::vector<ScriptArg> args;
    HRESULT hr;
    UINT argErr;
  } cases[] = {
      {"HTTPConnection with an argument", Shape::JsCall, "HTTPConnection", {1}, DISP_E_BADPARAMCOUNT, 1},
      {"HTTPConnection assigned", Shape::JsPut, "HTTPConnection", {1}, DISP_E_BADPARAMCOUNT, 1},
      {"HTTPConnection as a statement", Shape::JsStatement, "HTTPConnection", {}, DISP_E_BADPARAMCOUNT, 0},
      {"OLEObject of a number", Shape::JsCall, "OLEObject", {5}, DISP_E_TYPEMISMATCH, untouched},
      {"OLEObject without a ProgID", Shape::JsCall, "OLEObject", {}, DISP_E_BADPARAMCOUNT, 0},
      {"OLEObject with two", Shape::JsCall, "OLEObject", {"a", "b"}, DISP_E_BADPARAMCOUNT, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto out = InvokeAs(io.Get(), c.shape, c.member, c.args);
    EXPECT_EQ(out.Hr, c.hr);
    EXPECT_EQ(out.ArgErr, c.argErr);
  }
}

TEST(QORIO, OLEObjectHandsOverWhatTheLocalServerCreates) {
  CountingProbe probe;
  std::vector<AnsiString> asked;
  auto io = com::MakeCom<TQORIO>(nullptr, 0, [&](const AnsiString& progId) -> IDispatch* {
    asked.push_back(progId);
    if (progId != "Nuvo.ZarnNuvo") return nullptr;
    probe.AddRef();
    return &probe;
  });
  {
    auto out = InvokeAs(io.Get(), Shape::JsCall, "OLEObject", {"Nuvo.ZarnNuvo"});
    EXPECT_EQ(out.Hr, S_OK);
    ASSERT_EQ(out.Result->vt, VT_DISPATCH);
    EXPECT_EQ(out.Result->pdispVal, &probe);
    EXPECT_EQ(probe.Outstanding(), 1);
  }
  EXPECT_EQ(probe.Outstanding(), 0);
  // Unregistered, or served in-process only: a null object, not an error.
  auto none = InvokeAs(io.Get(), Shape::JsCall, "OLEObject", {"No.Such"});
  EXPECT_EQ(none.Hr, S_OK);
  EXPECT_EQ(none.Result->vt, VT_DISPATCH);
  EXPECT_EQ(none.Result->pdispVal, nullptr);
  // Without a result variant the object is made and let go again.
  auto unused = testsupport::InvokeRaw(io.Get(), "OLEObject", DISPATCH_PROPERTYGET, {"Nuvo.ZarnNuvo"}, false);
  EXPECT_EQ(unused.Hr, S_OK);
  EXPECT_EQ(probe.Outstanding(), 0);
  // A statement is no property read.
  EXPECT_EQ(InvokeAs(io.Get(), Shape::JsStatement, "OLEObject", {"Nuvo.ZarnNuvo"}).Hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(asked, (std::vector<AnsiString>{"Nuvo.ZarnNuvo", "No.Such", "Nuvo.ZarnNuvo"}));

  auto bare = com::MakeCom<TQORIO>(nullptr, 0);
  auto out = InvokeAs(bare.Get(), Shape::JsCall, "OLEObject", {"Nuvo.ZarnNuvo"});
  EXPECT_EQ(out.Hr, S_OK);
  EXPECT_EQ(Describe(*out.Result), "<null dispatch>");
}
}  // namespace
