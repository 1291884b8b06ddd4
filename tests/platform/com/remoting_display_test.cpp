// A local server whose GUI thread waits on a real display (a private Xvfb):
// its loop watches the X connection and the COM sockets in one wait, so
// calls, callbacks and the display's input all reach it. This test program
// is also the server (started with "--display-peer").
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/Activation.h"
#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Remoting.h"
#include "platform/com/Variant.h"
#include "platform/display/Display.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "tests/platform/com/ComPeers.h"
#include "tests/platform/com/Counted.h"
#include "tests/platform/display/XSession.h"

namespace {
using comtest::Call;
using comtest::I4;
const CLSID kDisplayClass = com::GuidOf("{3E8A1C57-6B2D-4F90-A1C3-7D5E9B0F2A64}");
enum : DISPID { kAdd = 1, kWindows, kCallBack, kEcho };

// Add(a, b), the number of real windows, CallBack(object, v): object's Echo(v) + 1, Echo(v).
class Served final : public comtest::Counted {
 public:
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override {
    VARIANT* a = p->rgvarg;  // last argument first
    switch (id) {
      case kAdd:
        result->vt = VT_I4;
        result->lVal = a[0].lVal + a[1].lVal;
        return S_OK;
      case kWindows:
        result->vt = VT_I4;
        result->lVal = display::NativeWindowCount();
        return S_OK;
      case kCallBack: {
        DISPPARAMS dp{&a[0], nullptr, 1, 0};
        com::Variant got;
        HRESULT hr = a[1].pdispVal->Invoke(kEcho, IID_NULL, 0, DISPATCH_METHOD, &dp, got.get(), nullptr, nullptr);
        if (FAILED(hr)) return hr;
        result->vt = VT_I4;
        result->lVal = got->lVal + 1;
        return S_OK;
      }
      case kEcho:
        return VariantCopy(result, &a[0]);
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};

// The server: a form shown on the display, the class served, the loop run.
const bool kPeer = [] {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  if (args.size() < 2 || args[1] != "--display-peer") return false;
  vcl::UseRealClock();
  vcl::Application()->Initialize();
  vcl::TForm form(nullptr);
  form.SetBounds(40, 40, 200, 120);
  form.Show();
  static comtest::StaticFactory<Served> factory;
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(kDisplayClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
    ::_exit(3);
  vcl::Application()->Run();
  ::_exit(0);
}();

TEST(RemotingOnADisplay, TheServersDisplayWaitServesCallsAndCallbacks) {
  if (!xsession::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup-deps installs it)";
  char tmpl[] = "/tmp/nrd-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string folder = tmpl;
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  xsession::Xvfb x("640x480x24");
  ASSERT_TRUE(x.Running()) << "Xvfb did not start";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  xsession::Process server({std::string(self, static_cast<size_t>(n)), "--display-peer"},
                           {x.Env(), "NUVO_DISPLAY=sdl", "XDG_RUNTIME_DIR=" + folder}, false);
  ASSERT_TRUE(server.Started());
  std::string sock = com::ClassSocketPath(kDisplayClass);
  auto end = xsession::Clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(sock) && xsession::Clock::now() < end && !server.Wait(xsession::milliseconds(20))) {
  }
  ASSERT_TRUE(std::filesystem::exists(sock)) << "the server never served its class";

  com::ComPtr<IDispatch> d;
  ASSERT_EQ(CoCreateInstance(kDisplayClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
            S_OK);
  com::Variant windows;
  ASSERT_EQ(Call(d.Get(), kWindows, {}, windows.get()), S_OK);
  EXPECT_GE(windows->lVal, 1) << "the server shows its form in a real window";
  for (LONG k = 0; k < 300; ++k) {
    com::Variant sum;
    ASSERT_EQ(Call(d.Get(), kAdd, {I4(k), I4(7)}, sum.get()), S_OK) << k;
    ASSERT_EQ(sum->lVal, k + 7) << k;
  }
  // The server calls back into us while our call waits on its display loop.
  com::ComPtr<IDispatch> mine;
  comtest::StaticFactory<Served>().CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(mine.ReleaseAndGetAddressOf()));
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = mine.Get();
  com::Variant back;
  ASSERT_EQ(Call(d.Get(), kCallBack, {object, I4(41)}, back.get()), S_OK);
  EXPECT_EQ(back->lVal, 42);
  d = nullptr;
  vcl::Application()->ProcessMessages();
  server.Stop();
  ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(folder);
}
}  // namespace
