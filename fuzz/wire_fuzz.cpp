// The cross-process wire from a hostile peer, over real sockets. The first
// byte picks the side:
//   even: frames sent to an object this process serves (the server's decoder
//         and stubs; the object copies, converts and walks what it is given);
//   odd:  answers given to a script's calls on a proxy (the client's decoder
//         and what JScript, or VBScript for bit 1, does with the values).
// The rest is chunks, each a u16 length and a body. A served frame is the
// chunk as it stands; an answer gets its version, kind and call number from
// the request it answers, the chunk being the rest (HRESULT on).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Activation.h"
#include "platform/com/Com.h"
#include "platform/com/Remoting.h"
#include "platform/script/ScriptControl.h"
#include "platform/vcl/Application.h"
#include "tests/platform/com/ComPeers.h"

namespace {
const CLSID kServed = com::GuidOf("{7A3E5C21-94B0-4D6F-8E12-5B7C9D0E1F32}");
const CLSID kAnswered = com::GuidOf("{8B4F6D32-A5C1-4E70-9F23-6C8DAE1F2043}");
constexpr uint8_t kRequest = 1, kReply = 2;
constexpr uint32_t kCreateInstance = com::kMethodFirstCustom;
constexpr size_t kMaxChunks = 64;
constexpr size_t kMaxWalk = 4096;

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, const void* p, size_t n) {
  auto* c = static_cast<const uint8_t*>(p);
  b.insert(b.end(), c, c + n);
}
void PutU32(Bytes& b, uint32_t v) { Put(b, &v, 4); }
void PutGuid(Bytes& b, const GUID& g) {
  PutU32(b, g.Data1);
  Put(b, &g.Data2, 2);
  Put(b, &g.Data3, 2);
  Put(b, g.Data4, 8);
}
Bytes Frame(const Bytes& body) {
  Bytes f;
  PutU32(f, static_cast<uint32_t>(body.size()));
  Put(f, body.data(), body.size());
  return f;
}

std::vector<Bytes> Chunks(const uint8_t* p, size_t n) {
  std::vector<Bytes> out;
  while (n >= 2 && out.size() < kMaxChunks) {
    size_t len = p[0] | size_t{p[1]} << 8;
    p += 2;
    n -= 2;
    len = std::min(len, n);
    out.emplace_back(p, p + len);
    p += len;
    n -= len;
  }
  return out;
}

bool SendAll(int fd, const Bytes& b) {
  size_t at = 0;
  while (at < b.size()) {
    ssize_t k = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
    if (k <= 0) return false;
    at += static_cast<size_t>(k);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

int Connect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) abort();
  return fd;
}

// A plain IDispatch: QueryInterface and reference counting.
class Dispatch : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT n, LCID, DISPID* ids) override {
    for (UINT i = 0; i < n; ++i) ids[i] = static_cast<DISPID>(i + 1);
    return S_OK;
  }

 protected:
  virtual ~Dispatch() = default;
  ULONG refs_ = 1;
};

// Uses what arrives as its type says: copies it, reads strings and objects, walks
// every element of an array, and answers the first argument back.
class Served final : public Dispatch {
 public:
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (!p || (p->cArgs && !p->rgvarg)) abort();
    for (UINT i = 0; i < p->cArgs; ++i) Use(p->rgvarg[i]);
    if (result && p->cArgs) VariantCopyInd(result, &p->rgvarg[p->cArgs - 1]);
    return S_OK;
  }

 private:
  static void Use(const VARIANT& arg) {
    com::Variant copy;
    VariantCopyInd(copy.get(), &arg);
    if (copy->vt == VT_BSTR && copy->bstrVal) length_ += SysStringLen(copy->bstrVal);
    if ((copy->vt == VT_DISPATCH || copy->vt == VT_UNKNOWN) && copy->punkVal) {
      void* p = nullptr;
      if (SUCCEEDED(copy->punkVal->QueryInterface(IID_IUnknown, &p))) static_cast<IUnknown*>(p)->Release();
    }
    if ((copy->vt & VT_ARRAY) && copy->parray) Walk(copy->vt & VT_TYPEMASK, copy->parray);
  }

  // Every element used as the variant's type declares it, as a receiver does:
  // strings measured, objects called, variants used in turn.
  static void Walk(VARTYPE declared, SAFEARRAY* psa) {
    uint64_t count = 1;
    for (UINT d = 0; d < SafeArrayGetDim(psa); ++d) count *= psa->rgsabound[d].cElements;
    auto* base = static_cast<unsigned char*>(psa->pvData);
    for (uint64_t i = 0; i < count && i < kMaxWalk; ++i) {
      void* slot = base + i * psa->cbElements;
      switch (declared) {
        case VT_VARIANT: Use(*static_cast<VARIANT*>(slot)); break;
        case VT_BSTR:
          if (BSTR b = *static_cast<BSTR*>(slot)) length_ += SysStringLen(b);
          break;
        case VT_DISPATCH: case VT_UNKNOWN:
          if (auto* u = *static_cast<IUnknown**>(slot)) {
            u->AddRef();
            u->Release();
          }
          break;
        default: length_ += *static_cast<unsigned char*>(slot); break;
      }
    }
  }
  ~Served() override = default;
  static inline size_t length_ = 0;
};

// Plays the server of kAnswered: every request it reads is answered with
// the next chunk of the current input; with none left it closes.
class AnsweringPeer {
 public:
  AnsweringPeer() {
    std::string path = com::ClassSocketPath(kAnswered);
    ::unlink(path.c_str());
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0) abort();
    std::thread([this] { Serve(); }).detach();
  }

  void Begin(std::vector<Bytes> answers) {
    std::lock_guard g(lock_);
    answers_.assign(answers.begin(), answers.end());
    done_ = false;
  }
  // Waits until the connection of this input has ended.
  void End() {
    std::unique_lock g(lock_);
    if (!cv_.wait_for(g, std::chrono::seconds(20), [this] { return done_; })) abort();
  }

 private:
  void Serve() {
    for (;;) {
      int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      Answer(c);
      ::close(c);
      {
        std::lock_guard g(lock_);
        done_ = true;
      }
      cv_.notify_all();
    }
  }

  void Answer(int c) {
    bool created = false;
    for (;;) {
      uint32_t n = 0;
      if (!ReadAll(c, reinterpret_cast<uint8_t*>(&n), 4) || n < 2 || n > com::kMaxFrame) return;
      Bytes body(n);
      if (!ReadAll(c, body.data(), n)) return;
      if (body[1] != kRequest || n < 6) continue;
      Bytes reply{com::kWireVersion, kReply};
      Put(reply, body.data() + 2, 4);  // the call it answers
      if (!created) {
        // The object the script gets: its class object's first answer.
        created = true;
        PutU32(reply, S_OK);
        reply.push_back(1);
        reply.push_back(1);
        uint64_t id = 2;
        Put(reply, &id, 8);
        PutGuid(reply, IID_IDispatch);
        reply.push_back(0);
      } else {
        std::lock_guard g(lock_);
        if (answers_.empty()) return;
        Put(reply, answers_.front().data(), answers_.front().size());
        answers_.pop_front();
      }
      if (!SendAll(c, Frame(reply))) return;
    }
  }

  int listen_ = -1;
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<Bytes> answers_;
  bool done_ = false;
};

struct World {
  World() {
    char tmpl[] = "/tmp/nwf-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
    vcl::UseRealClock();
    if (FAILED(CoRegisterClassObject(kServed, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
      abort();
    peer = new AnsweringPeer;
  }
  comtest::StaticFactory<Served> factory;
  DWORD cookie = 0;
  AnsweringPeer* peer = nullptr;
};

World& TheWorld() {
  static World* w = new World;
  return *w;
}

void Pump() { vcl::Application()->ProcessMessages(); }

// Frames to the served object, after a valid request that makes object 2.
void FeedServer(const std::vector<Bytes>& frames) {
  int fd = Connect(com::ClassSocketPath(kServed));
  Bytes create{com::kWireVersion, kRequest};
  PutU32(create, 1);
  uint64_t root = 1;
  Put(create, &root, 8);
  PutGuid(create, IID_IClassFactory);
  PutU32(create, kCreateInstance);
  PutGuid(create, IID_IDispatch);
  Bytes all = Frame(create);
  size_t requests = 1;
  for (const Bytes& f : frames) {
    Bytes framed = Frame(f);
    all.insert(all.end(), framed.begin(), framed.end());
    if (f.size() >= 2 && f[1] == kRequest) ++requests;
  }
  // Every request is answered, or the connection is closed; releases are not.
  // The server reads on this thread's loop: the frames go in as it takes them.
  Bytes got;
  size_t answers = 0, sent = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (answers < requests && std::chrono::steady_clock::now() < end) {
    if (sent < all.size()) {
      ssize_t k = ::send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (k > 0) sent += static_cast<size_t>(k);
      else if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    }
    Pump();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1) <= 0) continue;
    uint8_t buf[65536];
    ssize_t k = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (k == 0) break;
    if (k < 0) continue;
    got.insert(got.end(), buf, buf + k);
    size_t at = 0;
    answers = 0;
    while (got.size() - at >= 4) {
      uint32_t n;
      std::memcpy(&n, got.data() + at, 4);
      if (got.size() - at - 4 < n) break;
      at += 4 + n;
      ++answers;
    }
  }
  ::close(fd);
  Pump();
}

const char16_t* const kJScript = uR"(
function Main() {
  var s = "";
  try { var v = o.Value; s += typeof v; s += String(v); } catch (e) { s += e.number; }
  try { var a = new VBArray(o.Items); var t = a.toArray(); for (var i = 0; i < t.length; ++i) s += t[i]; s += a.ubound(1); } catch (e) {}
  try { for (var en = new Enumerator(o.Items); !en.atEnd(); en.moveNext()) s += en.item(); } catch (e) {}
  try { var c = o.Child; s += c.Value; c.Put(s); } catch (e) {}
  try { o.Put(o.Value, "t", 3); } catch (e) {}
  return s;
})";

const char16_t* const kVBScript = uR"(
Function Main()
  On Error Resume Next
  Dim v, e, s, c
  v = o.Value
  s = TypeName(v) & CStr(v)
  For Each e In o.Items
    s = s & e
  Next
  s = s & UBound(o.Items) & LBound(o.Items, 1)
  Set c = o.Child
  s = s & c.Value
  c.Put s
  o.Put v, "t", 3
  Main = s
End Function
)";

// A proxy of the answering peer's object, handed to a script.
void FeedScript(std::vector<Bytes> answers, bool vbscript) {
  World& w = TheWorld();
  w.peer->Begin(std::move(answers));
  {
    com::ComPtr<IClassFactory> factory;
    if (FAILED(com::remoting::GetRemoteClassObject(kAnswered, IID_IClassFactory,
                                                   reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()))))
      abort();
    com::ComPtr<IDispatch> object;
    factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
    factory = nullptr;
    if (object) {
      script::ScriptControl control;
      control.OnError = [](script::ScriptControl& c) { (void)c.Error().Description(); };
      if (control.SetLanguage(vbscript ? u"VBScript" : u"JScript") != S_OK) abort();
      control.SetTimeout(2000);
      control.AddObject(u"o", object.Get());
      if (SUCCEEDED(control.AddCode(vbscript ? kVBScript : kJScript))) {
        SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 0);
        com::Variant result;
        control.Run(u"Main", args, result.get());
        SafeArrayDestroy(args);
      }
    }
  }
  Pump();
  w.peer->End();
  Pump();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TheWorld();
  if (size < 1) return 0;
  std::vector<Bytes> chunks = Chunks(data + 1, size - 1);
  if (data[0] & 1)
    FeedScript(std::move(chunks), data[0] & 2);
  else
    FeedServer(chunks);
  return 0;
}
