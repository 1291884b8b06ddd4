// Local servers across processes: this test program is also its own peer
// (started with "--com-peer <mode>"), serving a class or calling ours.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Activation.h"
#include "platform/com/Com.h"
#include "platform/com/Remoting.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Registry.h"
#include "tests/platform/com/ComPeers.h"
#include "tests/support/Support.h"

using comtest::Call;
using comtest::I4;

namespace {
// The started peer process serves this class and the test process calls it. kHostClass goes the
// other way, so the two need different ids: each class has its own socket path, and a shared one
// would make the two directions collide.
const CLSID kPeerClass = com::GuidOf("{5B0E3C1A-7D2F-4E8B-9A61-0C3D5E7F9B21}");
const CLSID kHostClass = com::GuidOf("{6C1F4D2B-8E30-4F9C-AB72-1D4E6F80AC32}");

// The values start at 1 and must keep the order of kNames, because GetIDsOfNames answers the array
// index plus 1. "Add" sits at index 1 and so resolves to 2, which is kAdd.
enum : DISPID { kEcho = 1, kAdd, kTwice, kCallBack, kFail, kMake, kLive, kHold, kQuit, kCallHold };
const char16_t* const kNames[] = {u"Echo", u"Add",  u"Twice", u"CallBack", u"Fail",
                                  u"Make", u"Live", u"Hold",  u"Quit",     u"CallHold"};

// Objects alive in this process. The test program and a started peer each have their own count,
// and kLive lets a test read the peer's.
int g_live = 0;

// The object both sides serve: a few members that exercise the wire.
class PeerObject final : public IDispatch {
 public:
  PeerObject() { ++g_live; }
  // Run by kHold while the remote caller waits for its answer. It may pump messages or call back
  // out; when it is empty, kHold simply succeeds.
  std::function<void()> onHold;
  // Starts at 1 for whoever wrote new, so a fresh object can be handed over without an AddRef.
  ULONG refs = 1;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG n = --refs;
    // The destructor is private, so this is the way an object ends; it must live on the heap, and
    // nothing may touch it after the last Release.
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < n; ++i) {
      ids[i] = DISPID_UNKNOWN;
      // The search goes on after an unknown name, so the others still get their ids. One miss is
      // enough to make the whole call answer DISP_E_UNKNOWNNAME.
      for (DISPID k = 0; k < DISPID(std::size(kNames)); ++k)
        if (std::u16string_view(names[i]) == kNames[k]) ids[i] = k + 1;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) override;

 private:
  ~PeerObject() { --g_live; }
  // Counts Invoke calls on this object, nested ones included; kCallHold takes the difference of
  // two readings.
  int calls_ = 0;
};

HRESULT PeerObject::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO* excep,
                           UINT* argErr) {
  ++calls_;
  // COM passes arguments in reverse: for Add(2, 40), a[0] holds 40 and a[1] holds 2.
  VARIANT* a = p->rgvarg;  // last argument first
  switch (id) {
    case kEcho:
      // VariantCopyInd follows a by-reference argument, so the caller gets a value of its own and
      // no pointer into the arguments.
      return result ? VariantCopyInd(result, &a[0]) : S_OK;
    case kAdd:
      if (p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
      if (a[0].vt != VT_I4 || a[1].vt != VT_I4) {
        // With two arguments 7 is no real index, so a test that reads 7 knows the number travelled
        // from here and was not made up by the proxy.
        if (argErr) *argErr = 7;
        return DISP_E_TYPEMISMATCH;
      }
      result->vt = VT_I4;
      result->lVal = a[0].lVal + a[1].lVal;
      return S_OK;
    // Works in place through the caller's pointers and returns no result, so the change shows on
    // the far side only if the by-reference values are sent back. A plain value is a type
    // mismatch.
    case kTwice: {
      VARIANT& r = a[0];
      if (r.vt == (VT_BYREF | VT_I4)) *r.plVal *= 2;
      else if (r.vt == (VT_BYREF | VT_BSTR)) {
        // The text is copied before its BSTR is freed, because the doubled string is built from
        // it: "ab" becomes "abab" in a new allocation that the caller then owns.
        std::u16string s(com::BstrView(*r.pbstrVal));
        SysFreeString(*r.pbstrVal);
        *r.pbstrVal = com::AllocBstr(s + s);
      } else if (r.vt == (VT_BYREF | VT_VARIANT)) {
        // Clear first, so whatever the slot held is released before its type changes from, say,
        // VT_I4 to VT_BSTR.
        VariantClear(r.pvarVal);
        r.pvarVal->vt = VT_BSTR;
        r.pvarVal->bstrVal = SysAllocString(u"set");
      } else {
        return DISP_E_TYPEMISMATCH;
      }
      return S_OK;
    }
    case kCallBack: {
      // Calls back into the caller while its call waits here.
      IDispatch* back = a[1].pdispVal;
      DISPPARAMS dp;
      dp.cArgs = 1;
      // The value to echo is already the last argument, so its slot serves as the one-element
      // argument array of the inner call.
      dp.rgvarg = &a[0];
      com::Variant got;
      HRESULT hr = back->Invoke(kEcho, IID_NULL, 0, DISPATCH_METHOD, &dp, got.get(), nullptr, nullptr);
      if (FAILED(hr)) return hr;
      result->vt = VT_I4;
      // The added 1 proves that the answer passed through this method: 70 is echoed as 70 and
      // comes back as 71. An echo of another type gives -999.
      result->lVal = (got->vt == VT_I4 ? got->lVal : -1000) + 1;
      return S_OK;
    }
    case kFail: {
      // Reports the failure by two routes with different texts, the thread's error object and the
      // EXCEPINFO, so a test can tell which of them arrived.
      com::ComPtr<ICreateErrorInfo> create;
      CreateErrorInfo(create.ReleaseAndGetAddressOf());
      create->SetSource(u"peer");
      create->SetDescription(u"it failed");
      com::ComPtr<IErrorInfo> info;
      create.As(IID_IErrorInfo, &info);
      SetErrorInfo(0, info.Get());
      if (excep) {
        excep->scode = E_FAIL;
        excep->bstrSource = SysAllocString(u"peer");
        excep->bstrDescription = SysAllocString(u"\u041e\u0448\u0438\u0431\u043a\u0430");
      }
      return DISP_E_EXCEPTION;
    }
    case kMake:
      result->vt = VT_DISPATCH;
      // The new object's first reference goes to the result, and whoever clears that variant
      // releases it.
      result->pdispVal = new PeerObject;
      return S_OK;
    case kLive:
      result->vt = VT_I4;
      result->lVal = g_live;
      return S_OK;
    case kHold:
      if (onHold) onHold();
      return S_OK;
    case kQuit:
      // Ends the Run loop in RunPeer's "serve" mode, which then revokes the class and lets the
      // process exit.
      vcl::Application()->Terminate();
      return S_OK;
    case kCallHold: {
      // Calls the given object's Hold while the caller's call waits here; the
      // number of this object's calls that arrived meanwhile comes back.
      int before = calls_;
      DISPPARAMS none{};
      HRESULT hr = a[0].pdispVal->Invoke(kHold, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
      if (FAILED(hr)) return hr;
      result->vt = VT_I4;
      result->lVal = calls_ - before;
      return S_OK;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

class PeerFactory final : public IClassFactory {
 public:
  // The factory's own reference. Tests compare this count to see whether a connection or a table
  // still holds the factory.
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Counts down but does not delete, so the factory must outlive its registration; it is a static
  // or a fixture member.
  ULONG Release() override { return --refs; }  // static lifetime
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* o = new PeerObject;
    // The callback is copied when the object is made. Changing hold later affects objects created
    // afterwards, not those already handed out.
    o->onHold = hold;
    HRESULT hr = o->QueryInterface(riid, ppv);
    // Drops the creation reference. After a successful query the caller's one remains; after a
    // failed query the count reaches 0 and the object deletes itself.
    o->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  std::function<void()> hold;
};

DISPID IdOf(IDispatch* d, const char16_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR n = const_cast<LPOLESTR>(name);
  // The HRESULT is ignored, since an unknown name or a failed call shows as DISPID_UNKNOWN in id.
  d->GetIDsOfNames(IID_NULL, &n, 1, 0, &id);
  return id;
}

// ----- the peer side -----

int RunPeer(const std::string& mode) {
  vcl::UseRealClock();
  if (mode == "serve") {
    static PeerFactory factory;
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(kPeerClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
      return 3;
    // Serves calls until a client invokes Quit or the test kills the process.
    vcl::Application()->Run();
    CoRevokeClassObject(cookie);
    return 0;
  }
  if (mode == "as-nobody") {
    // Registers as another user in the environment the test gave; the exit
    // code says how it went: 0 served, 5 refused with a path that cannot fit.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    static PeerFactory factory;
    DWORD cookie = 0;
    HRESULT hr = CoRegisterClassObject(kPeerClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (hr == S_OK) {
      std::string folder = com::LocalServerFolder();
      struct stat st{};
      // lstat does not follow links, so a symbolic link in the folder's place fails the directory
      // test. The folder must also belong to this user and be closed to all others.
      if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 65534 ||
          (st.st_mode & 0777) != 0700)
        return 11;
      std::string sock = com::ClassSocketPath(kPeerClass);
      // rfind with position 0 is a prefix test: the socket must lie inside the folder just
      // examined and must really be a socket.
      if (sock.rfind(folder + "/", 0) != 0 || stat(sock.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return 12;
      std::printf("%s\n", folder.c_str());
      // The process leaves through _exit, which does not flush stdio; without this the text would
      // be lost in a pipe.
      std::fflush(stdout);
      CoRevokeClassObject(cookie);
      return 0;
    }
    com::ComPtr<IErrorInfo> info;
    GetErrorInfo(0, info.ReleaseAndGetAddressOf());
    BSTR text = nullptr;
    if (info) info->GetDescription(&text);
    std::string why = text ? text::Utf16ToUtf8(com::BstrView(text)) : "";
    SysFreeString(text);
    std::printf("%s\n", why.c_str());
    std::fflush(stdout);
    // Exit code 5 needs both the right error code and the explanation in the error object; one
    // without the other ends as 13.
    if (hr == MakeHResult(0x800700CEu) && why.find("too long for a socket path") != std::string::npos) return 5;
    return 13;
  }
  if (mode == "call-host") {
    // Calls the test's Add many times, then its Hold; 0 when every answer was right.
    IDispatch* host = nullptr;
    if (FAILED(CoCreateInstance(kHostClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&host))))
      return 4;
    for (LONG k = 0; k < 50; ++k) {
      VARIANT args[2];
      VariantInit(&args[0]);
      VariantInit(&args[1]);
      args[0].vt = args[1].vt = VT_I4;
      // Distinct sums make a mixed-up answer visible: k = 3 must give 1003, and an answer meant
      // for another round would not match.
      args[0].lVal = k;
      args[1].lVal = 1000;
      DISPPARAMS dp{args, nullptr, 2, 0};
      com::Variant sum;
      if (host->Invoke(kAdd, IID_NULL, 0, DISPATCH_METHOD, &dp, sum.get(), nullptr, nullptr) != S_OK ||
          sum->lVal != k + 1000)
        return 20;
    }
    DISPPARAMS none{};
    if (host->Invoke(kHold, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr) != S_OK) return 21;
    host->Release();
    return 0;
  }
  if (mode == "hold") {
    // Calls the test's Hold and is killed while the call waits.
    IDispatch* host = nullptr;
    if (FAILED(CoCreateInstance(kHostClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&host))))
      return 4;
    IDispatch* extra = nullptr;
    // Kept in a variant of this scope, so the client holds two objects of the test when it is
    // killed: host and the one made here.
    com::Variant made;
    Call(host, kMake, {}, made.get());
    (void)extra;
    Call(host, kHold, {});
    return 0;
  }
  return 2;
}

// The peer runs before the tests would.
const bool kPeer = [] {
  // argv is not available before main, so the arguments come from /proc. They are separated by NUL
  // bytes, which is why getline splits on '\0'.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  // _exit skips the global destructors and the test framework, both of which belong to the test
  // process.
  if (args.size() >= 3 && args[1] == "--com-peer") ::_exit(RunPeer(args[2]));
  return false;
}();

std::string SelfPath() {
  char buf[4096];
  // readlink writes no terminator, so the length it returns bounds the string. A failure gives an
  // empty path.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return std::string(buf, n > 0 ? n : 0);
}

// ----- the test side -----

bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // An empty procedure is posted so that each turn has at least one message to process.
    vcl::PostMessageProc([] {});
    vcl::Application()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Gives each test its own socket folder and registry file, and ends the peer it started.
class Remoting : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::UseRealClock();
    // Short: a socket path has at most 107 bytes.
    char tmpl[] = "/tmp/nrt-XXXXXX";
    // The random name keeps runs apart. The environment must be set before a peer starts, because
    // the child inherits it and works out the same socket path from it.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    ::setenv("NUVO_REGISTRY", (folder_ + "/registry.reg").c_str(), 1);
  }
  void TearDown() override {
    // SIGKILL does not depend on the peer's state, and waitpid then removes the zombie. Tests that
    // reap the peer themselves set peer_ to -1, so that no reused process id is hit here.
    if (peer_ > 0) {
      ::kill(peer_, SIGKILL);
      ::waitpid(peer_, nullptr, 0);
    }
    vcl::Application()->ProcessMessages();
    ::unsetenv("NUVO_REGISTRY");
    ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }

  pid_t StartPeer(const std::string& mode) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string self = SelfPath();
      // The child replaces itself at once with a fresh copy of this program, so it inherits the
      // environment but none of the test's objects or loops. A failed exec leaves with 127.
      execl(self.c_str(), self.c_str(), "--com-peer", mode.c_str(), nullptr);
      _exit(127);
    }
    return pid;
  }

  // The peer serving kPeerClass, and a proxy of a new object of it.
  com::ComPtr<IDispatch> ServePeer() {
    peer_ = StartPeer("serve");
    std::string sock = com::ClassSocketPath(kPeerClass);
    // The socket file appears when the peer registers, so its existence is the signal to connect.
    // If the wait times out, the activation below reports the failure.
    PumpUntil([&] { return std::filesystem::exists(sock); });
    com::ComPtr<IDispatch> d;
    EXPECT_EQ(CoCreateInstance(kPeerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
              S_OK);
    return d;
  }

  std::string folder_;
  // The running peer, or -1 when there is none or it has already been reaped.
  pid_t peer_ = -1;
};

TEST_F(Remoting, CallsCrossWithTheirValues) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  // A process id above 0 shows that d is a proxy to another process, not a local object.
  EXPECT_GT(com::ProxyPeerPid(d.Get()), 0);
  EXPECT_EQ(IdOf(d.Get(), u"Add"), kAdd);
  EXPECT_EQ(IdOf(d.Get(), u"Nothing"), DISPID_UNKNOWN);
  com::Variant sum;
  ASSERT_EQ(Call(d.Get(), kAdd, {I4(2), I4(40)}, sum.get()), S_OK);
  EXPECT_EQ(sum->vt, VT_I4);
  EXPECT_EQ(sum->lVal, 42);
  UINT argErr = 0;
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"x");
  // A null result is fine here, because Add rejects the BSTR before it writes the sum.
  EXPECT_EQ(Call(d.Get(), kAdd, {I4(1), text}, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 7u) << "the argument index comes back";
  VariantClear(&text);
}

TEST_F(Remoting, EveryVariantTypeOfTheBridgeComesBackAsItWent) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  // fill runs after the type is set; the copy it returns owns whatever fill allocated.
  auto make = [](VARTYPE vt, auto fill) {
    com::Variant v;
    v->vt = vt;
    fill(*v.get());
    return v;
  };
  std::vector<std::pair<const char*, com::Variant>> cases;
  cases.emplace_back("empty", make(VT_EMPTY, [](VARIANT&) {}));
  cases.emplace_back("null", make(VT_NULL, [](VARIANT&) {}));
  cases.emplace_back("i1", make(VT_I1, [](VARIANT& v) { v.cVal = -5; }));
  cases.emplace_back("ui1", make(VT_UI1, [](VARIANT& v) { v.bVal = 250; }));
  cases.emplace_back("i2", make(VT_I2, [](VARIANT& v) { v.iVal = -30000; }));
  cases.emplace_back("ui2", make(VT_UI2, [](VARIANT& v) { v.uiVal = 60000; }));
  cases.emplace_back("bool", make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }));
  cases.emplace_back("i4", make(VT_I4, [](VARIANT& v) { v.lVal = -2000000000; }));
  cases.emplace_back("ui4", make(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; }));
  cases.emplace_back("int", make(VT_INT, [](VARIANT& v) { v.intVal = 7; }));
  cases.emplace_back("error", make(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; }));
  cases.emplace_back("r4", make(VT_R4, [](VARIANT& v) { v.fltVal = 1.5f; }));
  cases.emplace_back("r8", make(VT_R8, [](VARIANT& v) { v.dblVal = -3.25e100; }));
  cases.emplace_back("i8", make(VT_I8, [](VARIANT& v) { v.llVal = -(1LL << 60); }));
  cases.emplace_back("cy", make(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 123456789; }));
  cases.emplace_back("date", make(VT_DATE, [](VARIANT& v) { v.date = 45000.5; }));
  cases.emplace_back("bstr", make(VT_BSTR, [](VARIANT& v) {
                       const char16_t s[] = u"\u041f\u0440\u0438\u0432\u0435\u0442\0z";
                       // The length is given because the text has a NUL inside: six letters, the
                       // NUL and 'z' make 8 units. SysAllocString would stop after 6.
                       v.bstrVal = SysAllocStringLen(s, 8);
                     }));
  cases.emplace_back("null bstr", make(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }));
  cases.emplace_back("decimal", make(VT_DECIMAL, [](VARIANT& v) {
                       DECIMAL d{};
                       d.scale = 3;
                       d.sign = 0x80;
                       d.Hi32 = 1;
                       d.Lo64 = 99;
                       v.decVal = d;
                       // Set again because a DECIMAL overlays the whole variant, its type field
                       // included, so the assignment above can overwrite it.
                       v.vt = VT_DECIMAL;
                     }));
  for (auto& [what, v] : cases) {
    com::Variant back;
    ASSERT_EQ(Call(d.Get(), kEcho, {*v}, back.get()), S_OK) << what;
    ASSERT_EQ(back->vt, v->vt) << what;
    if (v->vt == VT_BSTR) {
      // Null and empty strings look alike as views, so whether the pointer is null is compared on
      // its own.
      EXPECT_EQ(back->bstrVal == nullptr, v->bstrVal == nullptr) << what;
      EXPECT_EQ(com::BstrView(back->bstrVal), com::BstrView(v->bstrVal)) << what;
    } else if (v->vt == VT_DECIMAL) {
      EXPECT_EQ(back->decVal.scale, 3);
      EXPECT_EQ(back->decVal.sign, 0x80);
      EXPECT_EQ(back->decVal.Hi32, 1u);
      EXPECT_EQ(back->decVal.Lo64, 99u);
    } else {
      // Compares the full 8-byte payload as bits. For the narrower types the bytes beyond the
      // value must match too, and a double is checked without rounding.
      EXPECT_EQ(back->llVal & 0xFFFFFFFFFFFFFFFFull, v->llVal) << what;
    }
  }

  // Arrays: the script bridge's argument array (variants from 1) and a 2-D integer array.
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 1, 3);
  LONG i = 1;
  VARIANT e = I4(5);
  SafeArrayPutElement(args, &i, &e);
  i = 2;
  VARIANT s;
  VariantInit(&s);
  s.vt = VT_BSTR;
  s.bstrVal = SysAllocString(u"two");
  SafeArrayPutElement(args, &i, &s);
  // SafeArrayPutElement stored a copy, so the local string is still ours to free.
  VariantClear(&s);
  com::Variant arr;
  arr->vt = VT_ARRAY | VT_VARIANT;
  // arr owns the array from here on and destroys it at the end of the scope.
  arr->parray = args;
  com::Variant back;
  ASSERT_EQ(Call(d.Get(), kEcho, {*arr}, back.get()), S_OK);
  ASSERT_EQ(back->vt, VT_ARRAY | VT_VARIANT);
  LONG lb = 0, ub = 0;
  SafeArrayGetLBound(back->parray, 1, &lb);
  SafeArrayGetUBound(back->parray, 1, &ub);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 3);
  VARIANT got;
  VariantInit(&got);
  i = 2;
  SafeArrayGetElement(back->parray, &i, &got);
  EXPECT_EQ(com::BstrView(got.bstrVal), u"two");
  VariantClear(&got);

  // Each pair is element count, then lower bound: 0 to 1 in one dimension and -1 to 1 in the
  // other, 6 elements in all. A negative lower bound takes part in the crossing too.
  SAFEARRAYBOUND b[2] = {{2, 0}, {3, -1}};
  com::Variant grid;
  grid->vt = VT_ARRAY | VT_I4;
  grid->parray = SafeArrayCreate(VT_I4, 2, b);
  LONG* data = nullptr;
  SafeArrayAccessData(grid->parray, reinterpret_cast<void**>(&data));
  // Stores 0, 11, 22 up to 55, so the last element at index 5 shows that the whole block arrived.
  for (int k = 0; k < 6; ++k) data[k] = k * 11;
  SafeArrayUnaccessData(grid->parray);
  com::Variant gridBack;
  ASSERT_EQ(Call(d.Get(), kEcho, {*grid}, gridBack.get()), S_OK);
  ASSERT_EQ(gridBack->vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(SafeArrayGetDim(gridBack->parray), 2u);
  SafeArrayAccessData(gridBack->parray, reinterpret_cast<void**>(&data));
  EXPECT_EQ(data[5], 55);
  SafeArrayUnaccessData(gridBack->parray);
}

TEST_F(Remoting, ByReferenceArgumentsAreWrittenBack) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  LONG n = 21;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &n;
  ASSERT_EQ(Call(d.Get(), kTwice, {ref}), S_OK);
  EXPECT_EQ(n, 42);

  // The call may replace the string, so text is read and freed through the same variable
  // afterwards, when it points to the written-back BSTR.
  BSTR text = SysAllocString(u"ab");
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &text;
  ASSERT_EQ(Call(d.Get(), kTwice, {ref}), S_OK);
  EXPECT_EQ(com::BstrView(text), u"abab");
  SysFreeString(text);

  // The slot changes type as well as value, from the integer 1 to the string "set", so the
  // write-back must carry the variant's type.
  com::Variant slot;
  slot->vt = VT_I4;
  slot->lVal = 1;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = slot.get();
  ASSERT_EQ(Call(d.Get(), kTwice, {ref}), S_OK);
  ASSERT_EQ(slot->vt, VT_BSTR);
  EXPECT_EQ(com::BstrView(slot->bstrVal), u"set");
}

TEST_F(Remoting, InterfacesCrossAsProxiesAndComeHomeAsThemselves) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  // Created with one reference, which the test keeps to the end; the refs seen above 1 come from
  // the crossing.
  auto* mine = new PeerObject;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = mine;
  com::Variant back;
  ASSERT_EQ(Call(d.Get(), kEcho, {v}, back.get()), S_OK);
  ASSERT_EQ(back->vt, VT_DISPATCH);
  EXPECT_EQ(back->pdispVal, static_cast<IDispatch*>(mine)) << "our own object, not a proxy of a proxy";

  // The peer calls back into us while our call waits, and we call it again meanwhile.
  com::Variant result;
  // The peer calls Echo on our object before it answers, so this thread must serve that call while
  // it waits: 70 goes out, is echoed and returns as 71.
  ASSERT_EQ(Call(d.Get(), kCallBack, {v, I4(70)}, result.get()), S_OK);
  EXPECT_EQ(result->lVal, 71);
  mine->onHold = [&] {
    com::Variant inner;
    EXPECT_EQ(Call(d.Get(), kAdd, {I4(1), I4(2)}, inner.get()), S_OK);
    EXPECT_EQ(inner->lVal, 3) << "a nested call while the peer waits for us";
  };

  // A made object lives while our proxy holds it.
  com::Variant live0;
  Call(d.Get(), kLive, {}, live0.get());
  com::Variant made;
  ASSERT_EQ(Call(d.Get(), kMake, {}, made.get()), S_OK);
  ASSERT_EQ(made->vt, VT_DISPATCH);
  EXPECT_GT(com::ProxyPeerPid(made->pdispVal), 0);
  com::Variant live1;
  Call(d.Get(), kLive, {}, live1.get());
  EXPECT_EQ(live1->lVal, live0->lVal + 1);
  // Assigning an empty variant drops the proxy. The kLive call after it needs no polling, because
  // it expects the release to be handled before it on the same connection.
  made = com::Variant();
  com::Variant live2;
  Call(d.Get(), kLive, {}, live2.get());
  EXPECT_EQ(live2->lVal, live0->lVal) << "our release reached the peer";
  // back held a local reference to mine, so it has to go before the count can fall to 1.
  back = com::Variant();
  // The peer's releases arrive as messages on this thread, so the loop must turn before they show
  // in refs.
  PumpUntil([&] { return mine->refs == 1; });
  EXPECT_EQ(mine->refs, 1u) << "the peer released what it held of ours";
  mine->Release();
}

TEST_F(Remoting, ErrorsComeBackWithTheirInformation) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  EXCEPINFO excep;
  EXPECT_EQ(Call(d.Get(), kFail, {}, nullptr, &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_FAIL);
  EXPECT_EQ(com::BstrView(excep.bstrDescription), u"\u041e\u0448\u0438\u0431\u043a\u0430");
  // Frees the strings that the failed call put into excep.
  ClearExcepInfo(&excep);
  com::ComPtr<IErrorInfo> info;
  // Taking the error object also removes it from the thread, so it must be the one this call left.
  // Its text differs from the EXCEPINFO text, which shows that both routes work.
  ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
  BSTR description = nullptr;
  info->GetDescription(&description);
  EXPECT_EQ(com::BstrView(description), u"it failed");
  SysFreeString(description);
  void* p = nullptr;
  // PeerObject answers IUnknown and IDispatch alone, and the proxy must pass on its refusal.
  EXPECT_EQ(d->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
}

TEST_F(Remoting, TheServersDeathDisconnectsItsProxies) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  ::kill(peer_, SIGKILL);
  ::waitpid(peer_, nullptr, 0);
  // Already reaped, so TearDown must not signal this id again.
  peer_ = -1;
  com::Variant r;
  // Polled because this process may notice the broken connection a little after the kill; earlier
  // attempts may answer something else.
  EXPECT_TRUE(PumpUntil([&] { return Call(d.Get(), kLive, {}, r.get()) == RPC_E_DISCONNECTED; }));
}

TEST_F(Remoting, ActivationStartsTheProgramTheRegistryNames) {
  {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey("\\CLSID\\" + com::FormatGuid(kPeerClass) + "\\LocalServer32", true));
    // The path is quoted, so a space in it does not split the command. The arguments after it
    // start this same program as the serving peer.
    reg.WriteString("", text::Utf8ToAnsi("\"" + SelfPath() + "\" --com-peer serve"));
  }
  com::ComPtr<IDispatch> d;
  ASSERT_EQ(CoCreateInstance(kPeerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
            S_OK);
  // Activation started this process, not StartPeer, so TearDown does not know it and the test ends
  // it through Quit.
  int pid = com::ProxyPeerPid(d.Get());
  ASSERT_GT(pid, 0);
  com::Variant r;
  EXPECT_EQ(Call(d.Get(), kQuit, {}, r.get()), S_OK);
  d = nullptr;
  // Signal 0 only asks whether the process exists. A zombie still counts as existing, so this
  // passes once the server has exited and also been reaped.
  EXPECT_TRUE(PumpUntil([&] { return ::kill(pid, 0) != 0; }));

  // A program that never registers fails the activation within the bound.
  {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey("\\CLSID\\" + com::FormatGuid(kPeerClass) + "\\LocalServer32", true));
    // Starts and exits at once without registering, so the activation has to give up.
    reg.WriteString("", "/bin/true");
  }
  EXPECT_EQ(CoCreateInstance(kPeerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
            CO_E_SERVER_EXEC_FAILURE);
}

// ----- hostile peers -----

int RawConnect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // At most one byte less than the field is copied, and the zeroed structure supplies the
  // terminator.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  // Bounds each recv to 5 seconds, so a peer that neither answers nor closes makes a test fail
  // instead of hanging it.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Builds message bodies field by field; each call appends and returns the same object, so a chain
// reads like the layout on the wire. Numbers go out in this machine's byte order, as both ends run
// on the same machine.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
  Bytes& u16(uint16_t v) { return raw(&v, 2); }
  Bytes& u32(uint32_t v) { return raw(&v, 4); }
  Bytes& u64(uint64_t v) { return raw(&v, 8); }
  Bytes& guid(const GUID& g) { return u32(g.Data1).u16(g.Data2).u16(g.Data3).raw(g.Data4, 8); }
  Bytes& raw(const void* p, size_t n) {
    auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
    return *this;
  }
  // A frame around this body.
  std::vector<uint8_t> Frame() const {
    Bytes f;
    f.u32(static_cast<uint32_t>(b.size()));
    f.raw(b.data(), b.size());
    return f.b;
  }
};

// A request body: version, kind 1, call number, object id, interface, method. That is 1 + 1 + 4 +
// 8 + 16 + 4 = 34 bytes, and a method's arguments are appended by the caller.
Bytes Request(uint64_t object, const GUID& iid, uint32_t method, uint32_t call = 1) {
  Bytes r;
  r.u8(com::kWireVersion).u8(1).u32(call).u64(object).guid(iid).u32(method);
  return r;
}

// True when the peer closed the connection (after answering at most answers frames).
bool ClosedByPeer(int fd, int answers = 0) {
  uint8_t buf[4096];
  for (int k = 0; k <= answers + 1; ++k) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    // A reset also means closed, which happens when the peer closes with bytes of ours unread. A
    // timeout is another error and counts as still open.
    if (n < 0) return errno == ECONNRESET;
  }
  return false;
}

// A raw connection holding one object of the peer: its id.
uint64_t CreateOverRaw(int fd) {
  Bytes create = Request(1, IID_IClassFactory, 16, 99);
  create.guid(IID_IDispatch);
  std::vector<uint8_t> f = create.Frame();
  send(fd, f.data(), f.size(), MSG_NOSIGNAL);
  uint8_t answer[64];
  size_t got = 0;
  // A stream may deliver the answer in pieces. It is 41 bytes: length 4, version 1, kind 1, call
  // 4, HRESULT 4, two flag bytes, id 8, interface 16 and a last byte.
  while (got < 41) {
    ssize_t n = recv(fd, answer + got, 41 - got, 0);
    if (n <= 0) return 0;
    got += static_cast<size_t>(n);
  }
  uint64_t id;
  // The id follows the length, version, kind, call, HRESULT and two flag bytes: 4 + 1 + 1 + 4 + 4
  // + 2 = 16.
  std::memcpy(&id, answer + 16, 8);
  return id;
}

// An Invoke request of one argument whose variant bytes follow.
Bytes InvokeWith(uint64_t object) {
  Bytes r = Request(object, IID_IDispatch, 4);
  // The u32(1) before the last byte is the argument count; the case with more arguments than its
  // frame holds puts 1000 in that place.
  r.u32(1).u32(0).u16(DISPATCH_METHOD).u32(1).u8(0);
  return r;
}

// Each case opens its own raw connection, creates an object there and sends one bad frame. The
// server must close that connection, free its object and go on serving the proxy d.
TEST_F(Remoting, AMalformedMessageClosesItsConnectionAndNothingElse) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  std::string sock = com::ClassSocketPath(kPeerClass);
  struct Case {
    const char* what;
    // Receives the id of the object created on the same connection, so a case can get past the
    // object lookup and fail on the detail it is about.
    std::function<std::vector<uint8_t>(uint64_t object)> frame;
  };
  // A well-formed id for which no proxy is known, so it tests the interface type and not the
  // parsing.
  const GUID unknownIid = com::GuidOf("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  std::vector<Case> cases = {
      {"an empty frame", [](uint64_t) { return Bytes().Frame(); }},
      {"a length beyond the bound", [](uint64_t) { return Bytes().u32(0xFFFFFFF0u).u8(1).u8(1).b; }},
      {"another version", [](uint64_t) { return Bytes().u8(9).u8(1).u32(1).u64(1).guid(IID_IClassFactory).u32(0).Frame(); }},
      {"an unknown kind", [](uint64_t) { return Bytes().u8(com::kWireVersion).u8(77).u32(1).Frame(); }},
      {"a request cut short", [](uint64_t) { return Bytes().u8(com::kWireVersion).u8(1).u32(1).Frame(); }},
      {"an answer nobody asked for",
       [](uint64_t) { return Bytes().u8(com::kWireVersion).u8(2).u32(5).u32(0).u8(0).u8(0).Frame(); }},
      {"a release of an object never given",
       [](uint64_t) { return Bytes().u8(com::kWireVersion).u8(3).u64(99).u32(1).Frame(); }},
      {"a release of more than was given",
       [](uint64_t o) { return Bytes().u8(com::kWireVersion).u8(3).u64(o).u32(5).Frame(); }},
      {"a release of the wrong size", [](uint64_t) { return Bytes().u8(com::kWireVersion).u8(3).u64(1).Frame(); }},
      {"trailing bytes after a query",
       [](uint64_t) { return Request(1, IID_IClassFactory, 0).guid(IID_IUnknown).u8(0).Frame(); }},
      {"a query cut short", [](uint64_t) { return Request(1, IID_IClassFactory, 0).u32(1).Frame(); }},
      {"a create cut short", [](uint64_t) { return Request(1, IID_IClassFactory, 16).u16(3).Frame(); }},
      {"more arguments than the frame holds",
       [](uint64_t o) { return Request(o, IID_IDispatch, 4).u32(1).u32(0).u16(1).u32(1000).Frame(); }},
      {"variants nested too deep",
       [](uint64_t o) {
         Bytes r = InvokeWith(o);
         // Each round opens an array of variants with one element, and the next round is that
         // element: 20 levels from about 300 bytes. The reader needs a depth limit, or a long
         // frame could exhaust its stack.
         for (int k = 0; k < 20; ++k) r.u16(VT_ARRAY | VT_VARIANT).u8(1).u16(VT_VARIANT).u16(1).u32(1).u32(0);
         return r.u16(VT_EMPTY).u32(0).u8(0).Frame();
       }},
      {"an array of too many dimensions",
       [](uint64_t o) { return InvokeWith(o).u16(VT_ARRAY | VT_I4).u8(1).u16(VT_I4).u16(0xFFFF).Frame(); }},
      {"an array of more elements than bytes",
       [](uint64_t o) {
         // Claims over two thousand million elements and sends none, so the count has to be
         // compared with the bytes left before memory is reserved.
         return InvokeWith(o).u16(VT_ARRAY | VT_I4).u8(1).u16(VT_I4).u16(1).u32(0x7FFFFFFF).u32(0).Frame();
       }},
      {"a string longer than its frame", [](uint64_t o) { return InvokeWith(o).u16(VT_BSTR).u32(0x10000000).Frame(); }},
      {"an unknown variant type", [](uint64_t o) { return InvokeWith(o).u16(0x0FFF).u32(0).u8(0).Frame(); }},
      // Arrays whose elements are not what the variant declares: the receiver
      // would use integers as interface pointers, strings or variants.
      {"a dispatch array holding integers",
       [](uint64_t o) {
         // Two 4-byte integers take as much room as one 64-bit pointer, so comparing sizes alone
         // would not reveal the mismatch.
         return InvokeWith(o).u16(VT_ARRAY | VT_DISPATCH).u8(1).u16(VT_I4).u16(1).u32(2).u32(0)
             .u32(0x41414141).u32(0x41414141).u32(0).u8(0).Frame();
       }},
      {"a variant array over 4-byte integers",
       [](uint64_t o) {
         return InvokeWith(o).u16(VT_ARRAY | VT_VARIANT).u8(1).u16(VT_I4).u16(1).u32(3).u32(0)
             .u32(1).u32(2).u32(3).u32(0).u8(0).Frame();
       }},
      {"a string array holding 8-byte integers",
       [](uint64_t o) {
         // One 8-byte integer is exactly as large as a 64-bit string pointer, so the element type
         // itself must be compared with the declared one.
         return InvokeWith(o).u16(VT_ARRAY | VT_BSTR).u8(1).u16(VT_I8).u16(1).u32(1).u32(0)
             .u64(0x4141414141414141ull).u32(0).u8(0).Frame();
       }},
      {"an integer array holding strings",
       [](uint64_t o) {
         // The reverse mismatch: the element is a valid string, length 1 and then 'x', but the
         // variant declares integers.
         return InvokeWith(o).u16(VT_ARRAY | VT_I4).u8(1).u16(VT_BSTR).u16(1).u32(1).u32(0)
             .u32(1).u16('x').u32(0).u8(0).Frame();
       }},
      {"an array whose upper bound is no LONG",
       [](uint64_t o) {
         // Two elements starting at 2147483647 would end at 2147483648, one more than a LONG can
         // hold. The bytes for both elements are present, so the bound is what must fail.
         return InvokeWith(o).u16(VT_ARRAY | VT_I4).u8(1).u16(VT_I4).u16(1).u32(2).u32(0x7FFFFFFF)
             .u32(1).u32(2).u32(0).u8(0).Frame();
       }},
      {"an integer array with fewer bytes than its elements",
       [](uint64_t o) {
         // Four integers need 16 bytes, but just 9 are left in the frame, and part of those belong
         // to the fields after the array.
         return InvokeWith(o).u16(VT_ARRAY | VT_I4).u8(1).u16(VT_I4).u16(1).u32(4).u32(0).u32(1).u32(0).u8(0).Frame();
       }},
      {"an array of an element type that does not cross",
       [](uint64_t o) {
         // The 16 bytes of the one element are supplied, so the type is the reason for the
         // refusal, not missing data.
         return InvokeWith(o).u16(VT_ARRAY | VT_DECIMAL).u8(1).u16(VT_DECIMAL).u16(1).u32(1).u32(0)
             .u64(0).u64(0).u32(0).u8(0).Frame();
       }},
      {"an array of a by-reference type",
       [](uint64_t o) {
         return InvokeWith(o).u16(VT_ARRAY | VT_BYREF | VT_I4).u8(1).u16(VT_I4).u16(1).u32(1).u32(0)
             .u32(1).u32(0).u8(0).Frame();
       }},
      {"an interface of an unknown tag",
       [](uint64_t o) { return InvokeWith(o).u16(VT_DISPATCH).u8(7).u32(0).u8(0).Frame(); }},
      {"an interface of a type that cannot cross",
       [&](uint64_t o) { return InvokeWith(o).u16(VT_DISPATCH).u8(1).u64(5).guid(unknownIid).u32(0).u8(0).Frame(); }},
  };
  // Taken while d's object is alive, so it is the count to return to after all the cases.
  com::Variant live0;
  Call(d.Get(), kLive, {}, live0.get());
  for (const Case& c : cases) {
    int fd = RawConnect(sock);
    ASSERT_GE(fd, 0) << c.what;
    uint64_t object = CreateOverRaw(fd);
    ASSERT_GT(object, 1u) << c.what;
    std::vector<uint8_t> frame = c.frame(object);
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size())) << c.what;
    EXPECT_TRUE(ClosedByPeer(fd)) << c.what;
    close(fd);
  }
  // The server frees a closed connection's object on its own loop, maybe after our next call.
  com::Variant live1;
  // live1 also feeds the message below. Each failed turn asks again, so a connection that the
  // server is still cleaning up gets time.
  EXPECT_TRUE(PumpUntil([&] { return Call(d.Get(), kLive, {}, live1.get()) == S_OK && live1->lVal == live0->lVal; }, 5000))
      << "each closed connection's object went with it: " << live1->lVal << " live, " << live0->lVal << " before";
  // A request for an object that is not there is answered, not a fault.
  int fd = RawConnect(sock);
  // The frame is well formed but its id was not given to this connection. That calls for an error
  // answer rather than a close, because a proxy can outlive its object.
  std::vector<uint8_t> f = Request(42, IID_IDispatch, 4).Frame();
  send(fd, f.data(), f.size(), MSG_NOSIGNAL);
  uint8_t answer[64];
  // These 14 bytes reach just past the HRESULT: length 4, version 1, kind 1, call 4, HRESULT 4.
  ssize_t n = recv(fd, answer, 14, MSG_WAITALL);
  ASSERT_GE(n, 14);
  HRESULT hr;
  std::memcpy(&hr, answer + 4 + 6, 4);
  EXPECT_EQ(hr, RPC_E_DISCONNECTED);
  close(fd);

  com::Variant sum;
  ASSERT_EQ(Call(d.Get(), kAdd, {I4(1), I4(1)}, sum.get()), S_OK) << "the server still serves";
  EXPECT_EQ(sum->lVal, 2);
}

// Turns the roles around: the test process serves kHostClass from its own message loop, so a test
// must keep that loop turning while peers call.
class HostFixture : public Remoting {
 protected:
  void SetUp() override {
    Remoting::SetUp();
    factory_.hold = [this] {
      holding_ = true;
      // Wait here, turning the loop, while the client is killed.
      PumpUntil([this] { return released_(); }, 15000);
    };
    // Comes after the base SetUp, because the socket path depends on the environment set there.
    ASSERT_EQ(CoRegisterClassObject(kHostClass, &factory_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_), S_OK);
  }
  void TearDown() override {
    // Revoked first, while the socket folder still exists and factory_ is still alive.
    CoRevokeClassObject(cookie_);
    Remoting::TearDown();
  }
  PeerFactory factory_;
  DWORD cookie_ = 0;
  bool holding_ = false;
  // By default Hold returns at once.
  std::function<bool()> released_ = [] { return true; };
};

TEST_F(HostFixture, KillingTheClientMidCallFreesItsReferences) {
  // The client makes two objects, so the count rises to live + 2. The wait inside Hold ends when
  // it has dropped to live + 1; the object whose Hold is running can go after that, which brings
  // the count back to live.
  int live = g_live;
  released_ = [&] {
    if (holding_ && peer_ > 0) {
      ::kill(peer_, SIGKILL);
      ::waitpid(peer_, nullptr, 0);
      // Makes the kill happen once, since this condition runs again on each turn of the loop.
      peer_ = -1;
    }
    // The object of the call and the one made before it are still ours while Hold runs.
    return g_live == live + 1;
  };
  peer_ = StartPeer("hold");
  ASSERT_TRUE(PumpUntil([&] { return holding_; }));
  // The loop must turn for this, because the last references go after Hold has returned.
  EXPECT_TRUE(PumpUntil([&] { return g_live == live; })) << "every object the client held is gone";
  EXPECT_EQ(factory_.refs, 3u) << "ours, the table's and the listener's: no connection holds it";

  // The server goes on serving.
  com::ComPtr<IDispatch> d;
  ASSERT_EQ(CoCreateInstance(kHostClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
            S_OK);
}

TEST_F(HostFixture, AnotherUsersConnectionIsClosedAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  std::string sock = com::ClassSocketPath(kHostClass);
  // Open the folder and socket as a careless setup might: the credential check still holds.
  chmod(com::LocalServerFolder().c_str(), 0755);
  // mkdtemp makes the folder with mode 0700, which would stop the second user before the
  // connection; the test needs it to get as far as the server.
  chmod(folder_.c_str(), 0755);
  chmod(sock.c_str(), 0666);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int fd = RawConnect(sock);
    if (fd < 0) _exit(11);
    // A valid first request: what is refused is the sender, not the message.
    std::vector<uint8_t> f = Request(1, IID_IClassFactory, 0).guid(IID_IUnknown).Frame();
    send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    _exit(ClosedByPeer(fd) ? 0 : 12);
  }
  int status = -1;
  // The server runs in this process's loop, so a blocking waitpid would stop it and leave the
  // child waiting. Exit code 10 means the user was not changed, 11 no connection, 12 not closed.
  ASSERT_TRUE(PumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(factory_.refs, 3u) << "nothing was exported to it";
}

TEST(RemotingFolder, AFolderOfAnotherUserIsNeverUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  char tmpl[] = "/tmp/nrf-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string folder = std::string(tmpl) + "/nuvo-com";
  // A folder in the expected place but owned by user 65534. The running user is root and could
  // write to it, so the refusal must come from an ownership check.
  mkdir(folder.c_str(), 0777);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
  static PeerFactory factory;
  DWORD cookie = 0;
  EXPECT_EQ(CoRegisterClassObject(kHostClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            E_ACCESSDENIED);
  ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(tmpl);
}
}  // namespace

namespace {
// A server that answers the first requests with the bytes given, one answer each.
class FakeServer {
 public:
  FakeServer(const std::string& path, std::vector<uint8_t> answer)
      : FakeServer(path, std::vector<std::vector<uint8_t>>{std::move(answer)}) {}
  FakeServer(const std::string& path, std::vector<std::vector<uint8_t>> answers) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    // bind fails when the path exists, and the cases of a test reuse one path.
    unlink(path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Bound and listening before the constructor returns, so the client can connect at once even
    // if the thread has not reached accept.
    listen(fd_, 4);
    thread_ = std::thread([this, answers] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      for (const std::vector<uint8_t>& answer : answers) {
        uint32_t n = 0;
        // Reads the length and then the body, so that one whole request is consumed per answer. A
        // length of 4096 or more ends the exchange instead of being allocated.
        if (recv(c, &n, 4, MSG_WAITALL) != 4 || n >= 4096) break;
        std::vector<uint8_t> body(n);
        recv(c, body.data(), n, MSG_WAITALL);
        send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      uint8_t rest[256];
      // Keeps the connection open until the client closes it, so a failed call cannot be put down
      // to this side hanging up.
      while (recv(c, rest, sizeof rest, 0) > 0) {
      }
      close(c);
    });
  }
  ~FakeServer() {
    // Wakes an accept that is still waiting when no client came; without it the join could block
    // for good. The descriptor is closed after the thread has finished using it.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }

 private:
  int fd_;
  std::thread thread_;
};

TEST_F(Remoting, AMalformedAnswerFailsTheCallAndClosesTheConnection) {
  // No real server runs here to create the folder, so the test makes it, with the private mode.
  mkdir(com::LocalServerFolder().c_str(), 0700);
  std::string path = com::ClassSocketPath(kPeerClass);
  auto answer = [](Bytes body) { return body.Frame(); };
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  };
  // An answer is version, kind 2, call number, HRESULT, a byte telling whether outputs follow, and
  // the outputs. The first call on a connection has number 1, so 77 answers nothing that was
  // asked.
  const Case cases[] = {
      {"an answer to another call", answer(Bytes().u8(com::kWireVersion).u8(2).u32(77).u32(0).u8(0).u8(0))},
      {"success without outputs", answer(Bytes().u8(com::kWireVersion).u8(2).u32(1).u32(0).u8(0).u8(0))},
      {"an interface cut short", answer(Bytes().u8(com::kWireVersion).u8(2).u32(1).u32(0).u8(1).u8(1).u32(3))},
      {"bytes after the answer",
       answer(Bytes().u8(com::kWireVersion).u8(2).u32(1).u32(0x80004002u).u8(1).u8(0).u8(0).u8(9))},
      {"a frame beyond the bound", Bytes().u32(0x7FFFFFFF).u8(1).b},
  };
  for (const Case& c : cases) {
    // A new server for each case, since a refused answer ends the connection.
    FakeServer server(path, c.frame);
    com::ComPtr<IDispatch> d;
    EXPECT_EQ(CoCreateInstance(kPeerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
              RPC_E_DISCONNECTED)
        << c.what;
    EXPECT_FALSE(d) << c.what;
    // Lets this side finish with the closed connection before the next case reuses the path.
    vcl::Application()->ProcessMessages();
  }
}

TEST_F(Remoting, AnAnswerWhoseArrayIsNotItsDeclaredTypeIsRefused) {
  mkdir(com::LocalServerFolder().c_str(), 0700);
  std::string path = com::ClassSocketPath(kPeerClass);
  // The object made by the first answer, then the crafted result of its Invoke.
  std::vector<uint8_t> created =
      Bytes().u8(com::kWireVersion).u8(2).u32(1).u32(0).u8(1).u8(1).u64(2).guid(IID_IDispatch).u8(0).Frame();
  struct Case {
    const char* what;
    Bytes result;
  };
  const Case cases[] = {
      {"a dispatch array of integers",
       Bytes().u16(VT_ARRAY | VT_DISPATCH).u8(1).u16(VT_I4).u16(1).u32(2).u32(0).u32(0x41414141).u32(0x41414141)},
      {"a variant array of integers", Bytes().u16(VT_ARRAY | VT_VARIANT).u8(1).u16(VT_I4).u16(1).u32(1).u32(0).u32(7)},
      {"a string array of integers", Bytes().u16(VT_ARRAY | VT_BSTR).u8(1).u16(VT_I8).u16(1).u32(1).u32(0).u64(~0ull)},
  };
  for (const Case& c : cases) {
    // Call number 2, because creating the object was call 1 on the same connection.
    Bytes answer = Bytes().u8(com::kWireVersion).u8(2).u32(2).u32(0).u8(1).u8(1);
    answer.raw(c.result.b.data(), c.result.b.size());
    // Completes the answer after the crafted result, so the array's element type is what is wrong
    // and not the frame's length.
    answer.u8(0).u32(0).u32(0).u8(0);
    FakeServer server(path, std::vector<std::vector<uint8_t>>{created, answer.Frame()});
    com::ComPtr<IDispatch> d;
    ASSERT_EQ(CoCreateInstance(kPeerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
              S_OK)
        << c.what;
    com::Variant result;
    EXPECT_EQ(Call(d.Get(), kEcho, {I4(1)}, result.get()), RPC_E_DISCONNECTED) << c.what;
    // The refused array must not reach the caller even in part; clearing it as pointers would use
    // integers as addresses.
    EXPECT_EQ(result->vt, VT_EMPTY) << c.what;
    // Releases the proxy while the server still reads, so its loop can see the connection end and
    // its destructor can join.
    d = nullptr;
    vcl::Application()->ProcessMessages();
  }
}

// The resident set of this process, in KiB.
long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST_F(HostFixture, PeersAnnouncingHugeFramesHoldOnlyWhatTheySent) {
  std::string sock = com::ClassSocketPath(kHostClass);
  constexpr int kPeers = 100;
  long before = ResidentKiB();
  ASSERT_GT(before, 0);
  std::vector<int> fds;
  for (int k = 0; k < kPeers; ++k) {
    int fd = RawConnect(sock);
    ASSERT_GE(fd, 0) << k;
    // Ten bytes are sent: the length field with the largest size allowed, then the first six bytes
    // of a body that does not follow.
    std::vector<uint8_t> start = Bytes().u32(com::kMaxFrame).u8(com::kWireVersion).u8(1).u32(1).b;
    ASSERT_EQ(send(fd, start.data(), start.size(), MSG_NOSIGNAL), ssize_t(start.size()));
    fds.push_back(fd);
  }
  // Give every connection's reader the time to take its bytes.
  PumpUntil([] { return false; }, 1500);
  long during = ResidentKiB();
  // Reserving the announced size would take 100 times 16 MiB, or 1600 MiB. The limit of 200 MiB
  // leaves room for ordinary buffers and still catches that.
  EXPECT_LT(during - before, 200L * 1024) << "KiB more while " << kPeers << " frames of 16 MiB were announced";
  for (int fd : fds) close(fd);
  com::ComPtr<IDispatch> d;
  ASSERT_EQ(CoCreateInstance(kHostClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
            S_OK)
      << "the server still serves";
}

// ----- the socket folder -----

TEST_F(Remoting, ALongRuntimeFolderFallsBackToAShortOne) {
  // The folder name alone is 15 + 1 + 100 = 116 bytes, already past the 107 that a socket path may
  // have.
  std::string runtime = folder_ + "/" + std::string(100, 'r');
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string sock = com::ClassSocketPath(kPeerClass);
  EXPECT_LE(sock.size(), 107u) << sock;
  EXPECT_EQ(sock.find(runtime), std::string::npos) << sock;
  // The short folder is shared: a socket left by a killed peer of an earlier run goes first.
  unlink(sock.c_str());
  // The peer inherits the long folder from the environment and must choose the same fallback by
  // itself, or the two would not meet.
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d) << "served through " << sock;
  com::Variant sum;
  ASSERT_EQ(Call(d.Get(), kAdd, {I4(2), I4(3)}, sum.get()), S_OK);
  EXPECT_EQ(sum->lVal, 5);
}

TEST(RemotingFolder, SocketsAreNamedByAShortDigestOfTheClass) {
  std::string a = com::ClassSocketPath(kPeerClass), b = com::ClassSocketPath(kHostClass);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  // The name has to be stable, because server and client each compute it in their own process.
  EXPECT_EQ(a, com::ClassSocketPath(kPeerClass));
  std::string name = a.substr(a.rfind('/') + 1);
  // A fixed 16 characters keep the path short whatever the class is, which leaves more of the 107
  // bytes for the folder.
  EXPECT_EQ(name.size(), 16u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
}

// Runs this program as the peer of that mode in the environment given, and
// answers its exit code and what it printed.
std::pair<int, std::string> RunPeerIn(const std::string& mode, std::vector<std::string> env) {
  std::string self = SelfPath();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execle(self.c_str(), self.c_str(), "--com-peer", mode.c_str(), nullptr, envp.data());
    _exit(127);
  }
  // The parent's copy of the write end must go, or the read below would never see the end of the
  // output.
  close(out[1]);
  std::string text;
  char buf[512];
  // Reads to the end before waiting, so a peer that fills the pipe cannot block while we wait for
  // its exit.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 means that the peer was ended by a signal or that no pipe could be made.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(RemotingFolder, AnotherUsersFolderInTheSharedTempSendsUsToOurHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  // "Another user" (root here) made the shared folder of user 65534 first.
  const std::string shared = "/tmp/nuvo-com-65534";
  std::filesystem::remove_all(shared);
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  // mkdir's mode is cut down by the umask, so the open mode is set again explicitly.
  chmod(shared.c_str(), 0777);
  char tmpl[] = "/tmp/nrh-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string home = tmpl;
  ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
  // A folder of ours left open by a careless setup is made private again.
  std::string own = home + "/.nuvo-com";
  // Starts as 0755 on purpose. The peer itself checks for 0700 and leaves with 11 otherwise, so
  // code 0 shows that the mode was corrected.
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);

  // No XDG_RUNTIME_DIR is given, so the choice falls between the shared folder, which root owns,
  // and the peer's home.
  auto [code, said] = RunPeerIn("as-nobody", {"HOME=" + home, "NUVO_DISPLAY=headless"});
  EXPECT_EQ(code, 0) << said;
  EXPECT_EQ(said, own + "\n");

  // No folder that leaves room for a socket: a refusal that says why.
  std::string deep = home + "/" + std::string(100, 'h');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  ASSERT_EQ(chown(deep.c_str(), 65534, 65534), 0);
  auto [code2, said2] = RunPeerIn("as-nobody", {"HOME=" + deep, "XDG_RUNTIME_DIR=" + deep, "NUVO_DISPLAY=headless"});
  EXPECT_EQ(code2, 5) << said2;
  // The explanation must name the folder, so a user can see which setting is too long.
  EXPECT_NE(said2.find(deep), std::string::npos) << said2;
  std::filesystem::remove_all(home);
  std::filesystem::remove_all(shared);
}

// ----- the GUI thread serves its sockets from its own wait -----

TEST_F(Remoting, NestedCallsGoBothWaysWhileEachSideWaits) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  // We call the peer's CallHold, it calls our Hold, and our Hold calls the
  // peer's Add (twice) while both outer calls wait.
  auto* mine = new PeerObject;
  int inner = 0;
  // Runs on this thread while it waits inside CallHold, three calls deep; the answers must be
  // matched to the right waiting call.
  mine->onHold = [&] {
    for (LONG k = 0; k < 2; ++k) {
      com::Variant sum;
      EXPECT_EQ(Call(d.Get(), kAdd, {I4(k), I4(10)}, sum.get()), S_OK);
      EXPECT_EQ(sum->lVal, k + 10);
      ++inner;
    }
  };
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = mine;
  com::Variant during;
  ASSERT_EQ(Call(d.Get(), kCallHold, {v}, during.get()), S_OK);
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(during->lVal, 2) << "the peer served our nested calls while its own call to us waited";
  com::Variant sum;
  // An ordinary call afterwards would fail if a nested answer had been mistaken for an outer one
  // or left unread.
  ASSERT_EQ(Call(d.Get(), kAdd, {I4(1), I4(1)}, sum.get()), S_OK) << "the connection is still in step";
  EXPECT_EQ(sum->lVal, 2);
  // The peer's reference to mine is released by a message, so the loop turns before the last one
  // is dropped.
  PumpUntil([&] { return mine->refs == 1; });
  mine->Release();
}

TEST_F(Remoting, ValuesLargerThanTheSocketBufferCrossBothWays) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  // At two bytes a character these are 2 MiB and 6 MiB, both under the 16 MiB frame limit. Each
  // side has to go on after a partial write.
  for (size_t length : {size_t{1} << 20, size_t{3} << 20}) {
    std::u16string text(length, u'a');
    // Changes a letter every 4099 characters, so a lost, repeated or shifted block shows: index 0
    // becomes 'A' and index 4099 becomes 'R', as 4099 % 26 is 17.
    for (size_t i = 0; i < length; i += 4099) text[i] = static_cast<char16_t>(u'A' + i % 26);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = com::AllocBstr(text);
    com::Variant back;
    ASSERT_EQ(Call(d.Get(), kEcho, {arg}, back.get()), S_OK) << length;
    VariantClear(&arg);
    ASSERT_EQ(back->vt, VT_BSTR);
    // Compared inside EXPECT_TRUE so that a failure does not print millions of characters.
    EXPECT_TRUE(com::BstrView(back->bstrVal) == text) << length;
  }
}

TEST_F(Remoting, FramesArrivingInPiecesOverManyConnectionsAreEachPutTogether) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  std::string sock = com::ClassSocketPath(kPeerClass);
  constexpr int kConnections = 40;
  Bytes create = Request(1, IID_IClassFactory, 16, 5);
  create.guid(IID_IDispatch);
  std::vector<uint8_t> f = create.Frame();
  // Cut inside the head, inside the body, and the rest: every connection
  // has half a frame while the others' pieces arrive.
  const size_t cuts[] = {0, 3, 20, f.size()};
  std::vector<int> fds;
  for (int k = 0; k < kConnections; ++k) {
    int fd = RawConnect(sock);
    ASSERT_GE(fd, 0) << k;
    fds.push_back(fd);
  }
  // The outer loop goes over the pieces, so all 40 connections have an unfinished frame at the
  // same time and the server must keep a separate buffer for each.
  for (size_t piece = 0; piece + 1 < std::size(cuts); ++piece) {
    for (int fd : fds)
      ASSERT_EQ(send(fd, f.data() + cuts[piece], cuts[piece + 1] - cuts[piece], MSG_NOSIGNAL),
                ssize_t(cuts[piece + 1] - cuts[piece]));
    // Gives the server time to read this piece by itself before the next one arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int k = 0; k < kConnections; ++k) {
    uint8_t answer[41];
    ASSERT_EQ(recv(fds[k], answer, sizeof answer, MSG_WAITALL), ssize_t(sizeof answer)) << k;
    uint32_t call;
    HRESULT hr;
    // The call number sits after the length, version and kind, at 4 + 1 + 1 = 6, and the HRESULT
    // follows it at 10.
    std::memcpy(&call, answer + 6, 4);
    std::memcpy(&hr, answer + 10, 4);
    EXPECT_EQ(call, 5u) << k;
    EXPECT_EQ(hr, S_OK) << k;
    close(fds[k]);
  }
}

TEST_F(Remoting, APeerClosingMidFrameReleasesWhatItHeld) {
  com::ComPtr<IDispatch> d = ServePeer();
  ASSERT_TRUE(d);
  std::string sock = com::ClassSocketPath(kPeerClass);
  com::Variant live0;
  Call(d.Get(), kLive, {}, live0.get());
  // The frame is never sent whole, so the object id 0 in it is not looked up. It has 64 bytes,
  // which puts the cut inside the body at 32.
  std::vector<uint8_t> frame = InvokeWith(0).u16(VT_I4).u32(7).u32(0).u8(0).Frame();
  struct Case {
    const char* what;
    size_t sent;
  };
  const Case cases[] = {{"inside the head", 2}, {"after the head", 4}, {"inside the body", frame.size() / 2}};
  for (const Case& c : cases) {
    int fd = RawConnect(sock);
    ASSERT_GE(fd, 0) << c.what;
    // The object gives the connection something to lose; without it an incomplete cleanup would
    // not show in the live count.
    ASSERT_GT(CreateOverRaw(fd), 1u) << c.what;
    ASSERT_EQ(send(fd, frame.data(), c.sent, MSG_NOSIGNAL), ssize_t(c.sent)) << c.what;
    close(fd);
  }
  com::Variant live1;
  EXPECT_TRUE(PumpUntil([&] { return Call(d.Get(), kLive, {}, live1.get()) == S_OK && live1->lVal == live0->lVal; }, 5000))
      << live1->lVal << " live, " << live0->lVal << " before";
}

// A server that answers the first request with the bytes given and closes.
class CutShortServer {
 public:
  CutShortServer(const std::string& path, std::vector<uint8_t> bytes) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    unlink(path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    thread_ = std::thread([this, bytes] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      uint32_t n = 0;
      // The request is read whole before closing, because closing with unread bytes could reset
      // the connection and lose the part just sent.
      if (recv(c, &n, 4, MSG_WAITALL) == 4 && n < 4096) {
        std::vector<uint8_t> body(n);
        recv(c, body.data(), n, MSG_WAITALL);
        send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      }
      close(c);
    });
  }
  ~CutShortServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }

 private:
  int fd_;
  std::thread thread_;
};

TEST_F(Remoting, AnAnswerCutShortByTheServersCloseFailsTheCall) {
  mkdir(com::LocalServerFolder().c_str(), 0700);
  std::string path = com::ClassSocketPath(kPeerClass);
  std::vector<uint8_t> whole =
      Bytes().u8(com::kWireVersion).u8(2).u32(1).u32(0).u8(1).u8(1).u64(2).guid(IID_IDispatch).u8(0).Frame();
  struct Case {
    const char* what;
    size_t sent;
  };
  // The whole answer has 41 bytes, so the last case stops after 36, when the length is known and
  // most of the body has arrived.
  const Case cases[] = {{"nothing", 0}, {"inside the head", 3}, {"inside the body", whole.size() - 5}};
  for (const Case& c : cases) {
    CutShortServer server(path, std::vector<uint8_t>(whole.begin(), whole.begin() + c.sent));
    com::ComPtr<IDispatch> d;
    EXPECT_EQ(CoCreateInstance(kPeerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
              RPC_E_DISCONNECTED)
        << c.what;
    vcl::Application()->ProcessMessages();
  }
}

TEST_F(HostFixture, CallsAreServedWhileAModalFormWaits) {
  // The peer's calls arrive while our GUI thread sits in the form's modal
  // loop; its last call closes the form.
  vcl::TForm dialog(nullptr);
  // Replaced before the peer starts, because the factory copies it into each object at creation.
  // It refers to the local dialog, so the peer must have ended before this test returns.
  factory_.hold = [&] { dialog.SetModalResult(vcl::mrOk); };
  vcl::TTimer giveUp(nullptr);
  // If the last call does not arrive, the form closes after 20 seconds with mrCancel and the test
  // fails instead of hanging.
  giveUp.SetInterval(20000);
  giveUp.OnTimer = [&](vcl::TObject*) { dialog.SetModalResult(vcl::mrCancel); };
  peer_ = StartPeer("call-host");
  EXPECT_EQ(dialog.ShowModal(), vcl::mrOk);
  int status = -1;
  ASSERT_TRUE(PumpUntil([&] { return waitpid(peer_, &status, WNOHANG) == peer_; }));
  // The wait above has reaped the peer, so TearDown must leave this id alone.
  peer_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(HostFixture, ManyPeersCallingAtOnceAreAllServed) {
  constexpr int kPeers = 8;
  int held = 0;
  // A plain counter is enough, because the calls are served on this thread's loop.
  factory_.hold = [&] { ++held; };
  std::vector<pid_t> peers;
  for (int k = 0; k < kPeers; ++k) peers.push_back(StartPeer("call-host"));
  // -1 stands for a peer that has not ended and -2 for one ended by a signal, so both differ from
  // the peers' own exit codes.
  std::vector<int> codes(kPeers, -1);
  int ended = 0;
  EXPECT_TRUE(PumpUntil([&] {
    for (int k = 0; k < kPeers; ++k) {
      int status = 0;
      if (peers[k] > 0 && waitpid(peers[k], &status, WNOHANG) == peers[k]) {
        codes[k] = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        // Marks the peer as reaped, so that it is neither waited for twice nor killed below.
        peers[k] = -1;
        ++ended;
      }
    }
    return ended == kPeers;
  }, 30000));
  for (pid_t p : peers)
    if (p > 0) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  EXPECT_EQ(codes, std::vector<int>(kPeers, 0)) << "every peer's 50 sums were right";
  // Each peer calls Hold once, after its 50 sums, so eight peers give 8.
  EXPECT_EQ(held, kPeers);
}
}  // namespace
