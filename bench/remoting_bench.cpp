// IDispatch calls into a local server of another process beside the same
// calls into an object of this process, and beside a raw Unix-socket
// ping-pong of frames as long as the call's and its answer's, echoed by a
// child process: the floor a call across processes can reach. The program
// starts a copy of itself ("--serve") as the server. Pin it to cores with
// taskset: the server and the echo child inherit the same ones.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Activation.h"
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/com/Remoting.h"
#include "platform/vcl/Application.h"
#include "tests/platform/com/ComPeers.h"

namespace {
// Times IDispatch::Invoke on an Adder in this process and on one in a child process, with two
// integers and with strings of two lengths. Remote starts the child on first use and keeps its
// interface for later benchmarks. The child is this same program run with --serve: it registers a
// Factory under kBenchClass and handles messages until it is killed. CallAdd and CallEcho are the
// same for both cases, so the difference is the cost of crossing processes. main ends the child
// after the last benchmark.
const CLSID kBenchClass = com::GuidOf("{7D2A5E3C-9F41-4A0D-BC83-2E5F7091BD43}");

// Add(a, b) and Echo(text): the shapes of the calls the IDE and the bridge make.
class Adder final : public com::TDispatchObject<com::TPlainCount, com::Answers<IDispatch, IID_IUnknown, IID_IDispatch>> {
 public:
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id == 1) {
      result->vt = VT_I4;
      result->lVal = p->rgvarg[0].lVal + p->rgvarg[1].lVal;
      return S_OK;
    }
    return VariantCopy(result, &p->rgvarg[0]);
  }
};

// The arguments of Add(1, 2), in the order Invoke takes them.
struct AddArgs {
  VARIANT args[2];
  DISPPARAMS dp{args, nullptr, 2, 0};
  AddArgs() {
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = args[1].vt = VT_I4;
    args[0].lVal = 1;
    args[1].lVal = 2;
  }
};

void CallAdd(IDispatch* d, benchmark::State& state) {
  AddArgs add;
  for (auto _ : state) {
    VARIANT r;
    VariantInit(&r);
    if (FAILED(d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &add.dp, &r, nullptr, nullptr))) state.SkipWithError("call failed");
    benchmark::DoNotOptimize(r.lVal);
  }
  state.SetItemsProcessed(state.iterations());
}

void CallEcho(IDispatch* d, benchmark::State& state) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  // One string of the given length is sent in each call, and freed after the loop.
  arg.bstrVal = com::AllocBstr(std::u16string(static_cast<size_t>(state.range(0)), u'x'));
  DISPPARAMS dp;
  dp.cArgs = 1;
  dp.rgvarg = &arg;
  for (auto _ : state) {
    VARIANT r;
    VariantInit(&r);
    if (FAILED(d->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &dp, &r, nullptr, nullptr))) state.SkipWithError("call failed");
    // Each reply holds its own string, so it is freed within the iteration, and that is timed as
    // well.
    VariantClear(&r);
  }
  VariantClear(&arg);
  state.SetItemsProcessed(state.iterations());
}

pid_t g_server = -1;
IDispatch* g_remote = nullptr;
std::string g_folder;

// Called before the timed loop, so starting the server is not measured. Returns null if there is
// no server to talk to, and the benchmark is then skipped.
IDispatch* Remote() {
  if (g_remote) return g_remote;
  char tmpl[] = "/tmp/nrb-XXXXXX";
  if (!mkdtemp(tmpl)) return nullptr;
  g_folder = tmpl;
  ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
  // XDG_RUNTIME_DIR is set before the fork, so the child inherits the private folder and both
  // sides agree on where the socket is.
  g_server = fork();
  if (g_server == 0) {
    execl("/proc/self/exe", "remoting_bench", "--serve", nullptr);
    // Reached only if execl fails. _exit leaves without running the parent's exit handlers in the
    // child.
    _exit(127);
  }
  std::string sock = com::ClassSocketPath(kBenchClass);
  // Waits for the server's socket to appear, at most 500 * 10 ms = 5 seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  CoCreateInstance(kBenchClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&g_remote));
  return g_remote;
}

void AddOnce(IDispatch* d) {
  AddArgs add;
  VARIANT r;
  VariantInit(&r);
  d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &add.dp, &r, nullptr, nullptr);
}

// The socket bytes of one Add(1, 2) and of its answer, frame heads
// included, as strace shows our sendmsg calls: a 67-byte request body and a
// 28-byte answer body, each after its 4-byte length.
constexpr size_t kAddRequestBytes = 4 + 67;
constexpr size_t kAddReplyBytes = 4 + 28;

bool ReadFull(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::read(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}
bool WriteFull(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// A child process that answers every frame of request bytes with one of reply bytes.
class RawEcho {
 public:
  RawEcho(size_t request, size_t reply) : request_(request), reply_(reply), out_(request, 1), in_(reply, 0) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(sv[0]);
      std::vector<uint8_t> got(request), answer(reply, 2);
      while (ReadFull(sv[1], got.data(), got.size()) && WriteFull(sv[1], answer.data(), answer.size())) {
      }
      _exit(0);
    }
    ::close(sv[1]);
    fd_ = sv[0];
  }
  ~RawEcho() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool Ok() const { return fd_ >= 0 && pid_ > 0; }
  bool RoundTrip() { return WriteFull(fd_, out_.data(), request_) && ReadFull(fd_, in_.data(), reply_); }

 private:
  size_t request_, reply_;
  std::vector<uint8_t> out_, in_;
  int fd_ = -1;
  pid_t pid_ = -1;
};

void BM_InProcessAdd(benchmark::State& state) {
  Adder* a = new Adder;
  CallAdd(a, state);
  a->Release();
}
void BM_CrossProcessAdd(benchmark::State& state) {
  if (IDispatch* d = Remote()) CallAdd(d, state);
  else state.SkipWithError("no server");
}
void BM_InProcessEcho(benchmark::State& state) {
  Adder* a = new Adder;
  CallEcho(a, state);
  a->Release();
}
void BM_CrossProcessEcho(benchmark::State& state) {
  if (IDispatch* d = Remote()) CallEcho(d, state);
  else state.SkipWithError("no server");
}
void BM_RawPingPong(benchmark::State& state) {
  RawEcho echo(kAddRequestBytes, kAddReplyBytes);
  if (!echo.Ok()) return state.SkipWithError("no echo child");
  for (auto _ : state)
    if (!echo.RoundTrip()) state.SkipWithError("echo failed");
  state.SetItemsProcessed(state.iterations());
}

// Ours and the raw ping-pong in alternating rounds of one run, so that a
// change of the machine's load meets both alike.
void BM_AddAgainstRawPingPong(benchmark::State& state) {
  IDispatch* d = Remote();
  if (!d) return state.SkipWithError("no server");
  RawEcho echo(kAddRequestBytes, kAddReplyBytes);
  if (!echo.Ok()) return state.SkipWithError("no echo child");
  constexpr int kRound = 500;
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, raw{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kRound; ++i) AddOnce(d);
    auto t1 = Clock::now();
    for (int i = 0; i < kRound; ++i)
      if (!echo.RoundTrip()) state.SkipWithError("echo failed");
    auto t2 = Clock::now();
    ours += t1 - t0;
    raw += t2 - t1;
  }
  double calls = static_cast<double>(state.iterations()) * kRound;
  double oursPerS = calls / std::chrono::duration<double>(ours).count();
  double rawPerS = calls / std::chrono::duration<double>(raw).count();
  state.counters["ours_per_s"] = oursPerS;
  state.counters["raw_per_s"] = rawPerS;
  state.counters["ratio"] = oursPerS / rawPerS;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

BENCHMARK(BM_InProcessAdd);
BENCHMARK(BM_CrossProcessAdd)->UseRealTime();
BENCHMARK(BM_InProcessEcho)->Arg(16)->Arg(4096);
BENCHMARK(BM_CrossProcessEcho)->Arg(16)->Arg(4096)->UseRealTime();
BENCHMARK(BM_RawPingPong)->UseRealTime();
BENCHMARK(BM_AddAgainstRawPingPong)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
  vcl::UseRealClock();
  if (argc == 2 && std::string(argv[1]) == "--serve") {
    static comtest::StaticFactory<Adder> factory;
    DWORD cookie = 0;
    CoRegisterClassObject(kBenchClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    vcl::Application()->Run();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("load_before", LoadAverage());
  benchmark::RunSpecifiedBenchmarks();
  std::fprintf(stderr, "load after: %s\n", LoadAverage().c_str());
  if (g_remote) g_remote->Release();
  if (g_server > 0) {
    ::kill(g_server, SIGTERM);
    ::waitpid(g_server, nullptr, 0);
  }
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
  return 0;
}
