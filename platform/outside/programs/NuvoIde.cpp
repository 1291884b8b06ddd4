// A stand-in of the family's script IDE, to try the debug path by hand and
// in tests: it serves its callback class, activates the program's local
// server (starting it when none runs), starts a debug run of a project and
// prints every error report it receives, then lets the program go.
//
//   NuvoIde <project> [--stay <ms>]
//   NuvoIde pack <folder> <project>
//   NuvoIde unpack <project> <folder>
//
// --stay keeps the session (and the loop) open that long after the start,
// for errors of event procedures. Output is UTF-8, one report a line.
// pack and unpack turn a project folder (ProjectPack.h) into a project file
// and back; unpack makes a new folder and checks it packs to the same bytes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/imports/QORApplication.h"
#include "common/imports/ScriptIde.h"
#include "platform/com/ComObject.h"
#include "platform/com/Activation.h"
#include "platform/com/Remoting.h"
#include "platform/outside/programs/ProjectPack.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"

namespace {
// The program's class, as the IDE knows it from the program's registration.
const CLSID kNuvoClass = com::GuidOf("{E632E0AF-B7BB-41F1-AE2B-D9B1773814D9}");

std::string Utf8(BSTR b) { return text::Utf16ToUtf8(com::BstrView(b)); }

class Sink final
    : public com::TDispatchObject<com::TPlainCount, com::Answers<IScriptDebugSink, IID_IUnknown, IID_IScriptDebugSink>> {
 public:
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ReportError(BSTR Source, BSTR Description, BSTR Text, LONG Line, LONG Column, BSTR Context) override {
    std::printf("error: source=%s; description=%s; text=%s; line=%d; column=%d; context=%s\n", Utf8(Source).c_str(),
                Utf8(Description).c_str(), Utf8(Text).c_str(), Line, Column, Utf8(Context).c_str());
    std::fflush(stdout);
    return S_OK;
  }
};

class SinkFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives as long as the program
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* sink = new Sink;
    HRESULT hr = sink->QueryInterface(riid, ppv);
    sink->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ULONG refs_ = 1;
};

bool Alive(int pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0) return false;
  // A zombie nobody reaped is no running program.
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return false;
  char state = 0;
  int got = std::fscanf(f, "%*d %*s %c", &state);
  std::fclose(f);
  return got == 1 && state != 'Z';
}

void RunLoopFor(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    vcl::Application()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: NuvoIde <project> [--stay <ms>] | pack <folder> <project> | unpack <project> <folder>\n");
    return 1;
  }
  std::string command = argv[1];
  if (command == "pack" || command == "unpack") {
    if (argc != 4) {
      std::fprintf(stderr, "usage: NuvoIde %s %s\n", argv[1], command == "pack" ? "<folder> <project>" : "<project> <folder>");
      return 1;
    }
    std::string why;
    bool ok = command == "pack" ? projectpack::PackFolder(argv[2], argv[3], why)
                                : projectpack::UnpackFile(argv[2], argv[3], why);
    if (!ok) {
      std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
      return 5;
    }
    return 0;
  }
  std::string project = argv[1];
  int stay = 0;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--stay") stay = std::atoi(argv[i + 1]);

  static SinkFactory factory;
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(IID_IScriptDebugSink, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(hr)) {
    std::fprintf(stderr, "cannot serve the callback class: 0x%08X\n", static_cast<unsigned>(hr));
    return 2;
  }
  IQORApplication* app = nullptr;
  hr = CoCreateInstance(kNuvoClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IQORApplication, reinterpret_cast<void**>(&app));
  if (FAILED(hr) || !app) {
    std::fprintf(stderr, "cannot reach the program: 0x%08X\n", static_cast<unsigned>(hr));
    CoRevokeClassObject(cookie);
    return 3;
  }
  int pid = com::ProxyPeerPid(app);
  std::printf("server: %d\n", pid);
  std::fflush(stdout);

  BSTR path = text::AnsiToBstr(text::Utf8ToAnsi(project));
  VARIANT unused;
  VariantInit(&unused);
  hr = app->DebugScript(path, unused);
  SysFreeString(path);
  std::printf("debug start: 0x%08X\n", static_cast<unsigned>(hr));
  std::fflush(stdout);
  RunLoopFor(stay);

  // Letting go of the last reference ends the program.
  app->Release();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (Alive(pid) && std::chrono::steady_clock::now() < end) RunLoopFor(20);
  std::printf(Alive(pid) ? "server still running\n" : "server ended\n");
  std::fflush(stdout);
  CoRevokeClassObject(cookie);
  return SUCCEEDED(hr) ? 0 : 4;
}
