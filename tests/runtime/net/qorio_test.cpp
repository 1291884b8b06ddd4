// The "IO" object: its two fixed names, a new HTTP client on every read, and
// automation objects of local servers by ProgID.
#include <gtest/gtest.h>

#include "platform/com/Activation.h"
#include "runtime/net/QORHTTPConnection.h"
#include "runtime/net/QORIO.h"
#include "tests/support/Invoke.h"

namespace {
using testsupport::CountingProbe;
using testsupport::Describe;
using testsupport::InvokeAs;
using testsupport::ScriptArg;
using testsupport::Shape;

// Names match by exact case, so "httpconnection" finds nothing. A failed lookup gives the id -1,
// and reading that id is still allowed.
TEST(QORIO, NamesAreFixedAndExact) {
  auto io = com::MakeCom<TQORIO>(nullptr, 0, nullptr);
  struct {
    const char* name;
    DISPID id;
  } cases[] = {{"HTTPConnection", 1}, {"OLEObject", 4}, {"httpconnection", -1}, {"Get", -1}, {"", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testsupport::NameToId(io.Get(), c.name), c.id);
  }
  // The ids 2 and 3 lie between the two real ones, 1 and 4, so a plain range test from 1 to 4
  // would wrongly take them for members. A read of any id listed here succeeds with null.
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
  // Both results are still held at this point, so different addresses prove two objects. Had the
  // first client been released, the second could have been put at the same address.
  EXPECT_NE(a.Result->pdispVal, b.Result->pdispVal);
  // The result holds the one reference there is.
  a.Result->pdispVal->AddRef();
  // Release returns the count that is left: the AddRef before it makes 2, this makes 1. A higher
  // number would mean a reference nobody gives back.
  EXPECT_EQ(a.Result->pdispVal->Release(), 1u);
  // Made with the object's blobs and port.
  blobs->Add();
  // The blob was added after the client had been read, and the port 7785 from the constructor
  // comes back in the address.
  auto address = testsupport::Call(a.Result->pdispVal, "ReadBlob", {0});
  EXPECT_EQ(Describe(*address.Result), "'http://127.0.0.1:7785/blob?0&0'");
}

// A wrong count or call kind reports the number of arguments passed as the argument error: 1 for
// the assignment, 0 for the bare statement, 2 for two ProgIDs. The type mismatch leaves it
// untouched, unlike in the strict skeleton's own tests, where a mismatch reports the count too.
TEST(QORIO, ArgumentsCountsAndKinds) {
  auto io = com::MakeCom<TQORIO>(nullptr, 0, nullptr);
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

// The third constructor argument takes the place of real object creation, so the test can see
// which ProgIDs are asked for and follow each reference.
TEST(QORIO, OLEObjectHandsOverWhatTheLocalServerCreates) {
  CountingProbe probe;
  std::vector<AnsiString> asked;
  auto io = com::MakeCom<TQORIO>(nullptr, 0, [&](const AnsiString& progId) -> IDispatch* {
    // Recorded before the name is tested, so refused ProgIDs are listed too and the last check can
    // tell how often creation was tried.
    asked.push_back(progId);
    if (progId != "Nuvo.ZarnNuvo") return nullptr;
    // The reference counted here belongs to whoever receives the pointer. The result must take it
    // over as it is: a further AddRef would make Outstanding 2 inside the block and leave 1 after
    // it.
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
  // Creation did run here, as the third entry in the list shows. With no variant to own the new
  // reference, the member itself has to release it.
  EXPECT_EQ(probe.Outstanding(), 0);
  // A statement is no property read.
  EXPECT_EQ(InvokeAs(io.Get(), Shape::JsStatement, "OLEObject", {"Nuvo.ZarnNuvo"}).Hr, DISP_E_BADPARAMCOUNT);
  // Four calls named a ProgID but three reached the creator: the statement was refused before
  // anything was made.
  EXPECT_EQ(asked, (std::vector<AnsiString>{"Nuvo.ZarnNuvo", "No.Such", "Nuvo.ZarnNuvo"}));

}

// Hands out the probe for every instance it is asked to create.
class ProbeFactory final : public IClassFactory {
 public:
  // Only a C++ reference is kept, so the probe must outlive the factory.
  explicit ProbeFactory(CountingProbe& probe) : probe_(probe) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  // Counts without ever deleting, because the factory lives on the test's stack.
  ULONG Release() override { return --refs_; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    // QueryInterface counts the reference the caller receives, so each object made shows up in the
    // probe until it is released.
    return probe_.QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  CountingProbe& probe_;
  ULONG refs_ = 1;
};

// The two class ids differ in their last byte and share one factory. Only the context they are
// registered for can therefore explain why one ProgID gives an object and the other a null one.
TEST(QORIO, OLEObjectCreatesRegisteredLocalServerClassesOnly) {
  const CLSID local = {0x6A0F5B31, 0x2C4E, 0x4D7B, {0x9E, 0x11, 0x30, 0x52, 0x7A, 0x01, 0xC2, 0x11}};
  const CLSID inproc = {0x6A0F5B31, 0x2C4E, 0x4D7B, {0x9E, 0x11, 0x30, 0x52, 0x7A, 0x01, 0xC2, 0x12}};
  CountingProbe probe;
  ProbeFactory factory(probe);
  DWORD localCookie = 0, inprocCookie = 0;
  // A registration stays in force until it is revoked with its cookie, so both cookies are kept
  // for the end of the test.
  ASSERT_EQ(CoRegisterClassObject(local, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &localCookie), S_OK);
  ASSERT_EQ(CoRegisterClassObject(inproc, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &inprocCookie), S_OK);
  com::RegisterProgID(u"NuvoTest.Local", local);
  com::RegisterProgID(u"NuvoTest.InProc", inproc);

  // No creator is passed this time, so the ProgIDs registered above go through the object's
  // default way of creating.
  auto io = com::MakeCom<TQORIO>(nullptr, 0);
  struct {
    const char* progId;
    const char* answer;
  } cases[] = {
      {"NuvoTest.Local", "<dispatch>"},
      {"NuvoTest.InProc", "<null dispatch>"},  // served in-process only
      {"NuvoTest.Missing", "<null dispatch>"},
      {"", "<null dispatch>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progId);
    auto out = InvokeAs(io.Get(), Shape::JsCall, "OLEObject", {c.progId});
    EXPECT_EQ(out.Hr, S_OK);
    EXPECT_EQ(Describe(*out.Result), c.answer);
  }
  // Each result went out of scope at the end of its round, so nothing may be outstanding by now.
  EXPECT_EQ(probe.Outstanding(), 0);
  // Revoked while the factory and the probe still exist: a registration refers to the factory,
  // which vanishes with this function.
  CoRevokeClassObject(localCookie);
  CoRevokeClassObject(inprocCookie);
  com::UnregisterProgID(u"NuvoTest.Local");
  com::UnregisterProgID(u"NuvoTest.InProc");
}
}  // namespace
