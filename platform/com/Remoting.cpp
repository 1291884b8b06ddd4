#include "platform/com/Remoting.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

extern char** environ;

namespace com {
namespace {
// The second byte of each frame body, after the version. On the stream a body is preceded by its
// length in four bytes, which the sizes below leave out.
enum : uint8_t { kRequest = 1, kReply = 2, kRelease = 3 };
// 34 bytes. ReadLoop drops the connection on a shorter request, so HandleRequest finds its fixed
// fields complete.
constexpr size_t kRequestHead = 2 + 4 + 8 + 16 + 4;  // version, kind, call, object, iid, method
constexpr size_t kReplyHead = 2 + 4 + 4;               // version, kind, call, hr
constexpr size_t kReleaseSize = 2 + 8 + 4;             // version, kind, object, count
// The class object's id, which both sides assume without exchanging it. Other exports are numbered
// from 2.
constexpr uint64_t kRootObject = 1;
// Limits variants nested through arrays: 16 levels pass, the 17th fails the message instead of
// using up the stack.
constexpr int kMaxDepth = 16;
// Applies to the product of all dimensions, 16,777,216 elements at most.
constexpr uint32_t kMaxArrayElements = 1u << 24;

// ----- the pump: the class library's loop, or the connections alone without it -----

std::mutex& PumpLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

CallPump& PumpSlot() {
  static CallPump* p = new CallPump;
  return *p;
}

void WaitOneOnGui() {
  std::function<void()> wait;
  {
    std::lock_guard g(PumpLock());
    wait = PumpSlot().WaitOne;
  }
  if (wait) return wait();
  if (remoting::Serve(true)) return;
  remoting::Wait(-1, -1);
  remoting::Serve(false);
}

std::mutex& ResolverLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
LocalServerResolver& ResolverSlot() {
  static LocalServerResolver* r = new LocalServerResolver;
  return *r;
}

struct MarshallerTable {
  std::mutex lock;
  std::vector<std::pair<IID, InterfaceMarshaller>> items;
};
MarshallerTable& Marshallers() {
  static MarshallerTable* t = new MarshallerTable;
  return *t;
}
// Returns a copy, so the caller runs the marshaller without holding the table's lock, and a stub
// may itself look up marshallers.
std::optional<InterfaceMarshaller> FindMarshaller(const IID& iid) {
  MarshallerTable& t = Marshallers();
  std::lock_guard g(t.lock);
  for (auto& [i, m] : t.items)
    if (i == iid) return m;
  return std::nullopt;
}

bool PeerIsSameUser(int fd, int* pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  if (pid) *pid = cred.pid;
  return cred.uid == geteuid();
}

// How long a send may wait for a peer that stops reading.
constexpr int kStalledPeerMs = 10000;
// What one visit of a connection reads at most, so that one busy peer
// cannot hold the loop from the others.
constexpr size_t kReadChunk = 65536;
constexpr int kReadRounds = 16;

struct Listener;
void AcceptReady(const std::shared_ptr<Listener>& l);

// The descriptors the GUI thread's wait watches: every connection and every
// listening socket in one epoll set. GUI thread only. Serve answers false
// only when no read frame is left waiting, so a loop that waits (and so
// looks at the sockets) after a Serve that did nothing never sleeps over work.
class Hub {
 public:
  static Hub* Existing() { return instance_.load(std::memory_order_acquire); }
  static Hub& Get() {
    static Hub* h = [] {
      auto* made = new Hub;
      instance_.store(made, std::memory_order_release);
      return made;
    }();
    return *h;
  }
  int Fd() const { return ep_; }

  void Watch(int fd, std::shared_ptr<Connection> c) {
    if (Add(fd)) conns_[fd] = std::move(c);
  }
  void Watch(int fd, std::shared_ptr<Listener> l) {
    if (Add(fd)) listeners_[fd] = std::move(l);
  }
  // No more readiness of fd; a connection's entry stays until Forget.
  void Unwatch(int fd) { ::epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr); }
  void Forget(int fd) {
    conns_.erase(fd);
    listeners_.erase(fd);
  }
  void Queue(std::shared_ptr<Connection> c);
  bool Serve(bool waitFollows);
  // Waits for the sockets and for extra (a descriptor of the caller's, watched
  // from now on), at most timeoutMs; what the sockets said is kept for the
  // next Serve. True when extra was ready.
  bool Wait(int extra, int timeoutMs);

 private:
  Hub() : ep_(::epoll_create1(EPOLL_CLOEXEC)) {}
  bool Add(int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    return ::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) == 0;
  }

  void Take(const epoll_event* ev, int n);

  static inline std::atomic<Hub*> instance_{nullptr};
  int ep_;
  int extra_ = -1;
  // Readiness the last Wait found; and whether the next Serve before a wait
  // may skip its own look, as that Wait's news was just taken: the wait looks.
  std::vector<epoll_event> found_;
  bool looked_ = false;
  std::map<int, std::shared_ptr<Connection>> conns_;
  std::map<int, std::shared_ptr<Listener>> listeners_;
  std::deque<std::shared_ptr<Connection>> ready_;
};
}  // namespace

// ----- one connection between two processes -----

// Everything runs on the GUI thread: its wait reads the socket, a request
// is dispatched there and its answer written there; a caller waiting for an
// answer turns the same loop.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(int fd, int peerPid) : fd_(fd), peerPid_(peerPid) {}
  ~Connection() { ::close(fd_); }

  void Start() { Hub::Get().Watch(fd_, shared_from_this()); }

  bool Dead() const { return dead_; }
  int PeerPid() const { return peerPid_; }

  // Shuts the socket: the loop sees the end and the disconnect follows.
  void Close() { ::shutdown(fd_, SHUT_RDWR); }

  // GUI thread: the object is kept (one reference per export) until the peer
  // releases it or goes.
  uint64_t Export(IUnknown* object, const IID& iid) {
    std::lock_guard g(tableLock_);
    // The same pointer under the same IID keeps its id and only counts up: sent twice, it has one
    // id and refs 2, and the peer must give back 2. Under another IID it gets an id of its own.
    for (auto& [id, e] : exports_)
      if (e.object.Get() == object && e.iid == iid) {
        ++e.refs;
        return id;
      }
    uint64_t id = nextExport_++;
    exports_[id] = ExportEntry{ComPtr<IUnknown>(object), iid, 1};
    return id;
  }

  // Must run before the peer's first request is handled, since the peer uses this id without
  // having been sent it.
  void ExportRoot(IUnknown* classObject) {
    std::lock_guard g(tableLock_);
    exports_[kRootObject] = ExportEntry{ComPtr<IUnknown>(classObject), IID_IClassFactory, 1};
    if (nextExport_ <= kRootObject) nextExport_ = kRootObject + 1;
  }

  // The returned pointer holds its own reference, so the object survives a release handled while
  // the caller still uses it. Null means the id was never given out or is already released.
  ComPtr<IUnknown> Exported(uint64_t id, IID* iid = nullptr) {
    std::lock_guard g(tableLock_);
    auto it = exports_.find(id);
    if (it == exports_.end()) return nullptr;
    if (iid) *iid = it->second.iid;
    return it->second.object;
  }

  // A reference of the peer's object id: its proxy, made or found.
  RemoteProxyBase* Import(uint64_t id, const IID& iid) {
    {
      std::lock_guard g(tableLock_);
      auto it = imports_.find(id);
      if (it != imports_.end()) {
        // An id stands for one interface. The peer naming another IID for it is refused, and the
        // reader fails the message.
        if (it->second->Iid() != iid) return nullptr;
        // Matches the ++refs the peer made in Export when it sent the reference again. The AddRef
        // after it is the local reference handed to the caller.
        it->second->AddRemoteRef();
        it->second->Self()->AddRef();
        return it->second;
      }
    }
    std::optional<InterfaceMarshaller> m = FindMarshaller(iid);
    if (!m) return nullptr;
    RemoteProxyBase* p = m->MakeProxy(shared_from_this(), id);
    if (!p) return nullptr;
    std::lock_guard g(tableLock_);
    imports_[id] = p;
    return p;
  }

  RemoteProxyBase* ImportRoot() { return Import(kRootObject, IID_IClassFactory); }

  // Gives back all the peer's references in one message: with remoteRefs 3, the peer's entry goes
  // down by 3. The table entry goes first, so an id that arrives later gets a new proxy and not
  // this dying one.
  void ProxyGone(uint64_t id, uint32_t remoteRefs) {
    {
      std::lock_guard g(tableLock_);
      imports_.erase(id);
    }
    if (!Dead()) {
      WireWriter w(this);
      w.U8(kWireVersion);
      w.U8(kRelease);
      w.U64(id);
      w.U32(remoteRefs);
      Send(w);
    }
    CloseWhenUnused();
  }

  HRESULT Call(uint64_t id, const IID& iid, uint32_t method, const std::function<void(WireWriter&)>& args,
               const std::function<void(WireReader&)>& reply);

  void Disconnected() {
    std::map<uint64_t, ExportEntry> gone;
    {
      std::lock_guard g(tableLock_);
      // The entries are only moved out under the lock. Destroying an object can release proxies of
      // this connection, whose ProxyGone takes tableLock_ again.
      gone.swap(exports_);
    }
    // The peer's references die with it; the objects may go here, on the GUI thread.
    gone.clear();
  }

  // Takes what the socket holds without waiting; its frames wait for WorkOne.
  void Receive();
  bool HasWork() const { return !frames_.empty() || disconnectDue_; }
  // The next frame in the order it came (an answer goes to its call), or
  // the disconnect once the peer is gone.
  void WorkOne();
  bool queued_ = false;

 private:
  struct ExportEntry {
    ComPtr<IUnknown> object;
    IID iid;
    // References the peer holds, not the object's own COM count; the entry itself accounts for one
    // COM reference.
    uint32_t refs = 0;
  };

  bool Send(WireWriter& w);

  // Called after an import or export has gone. Shutting the socket ends the reader on both sides,
  // which drops the thread's hold on the connection.
  void CloseWhenUnused() {
    bool unused;
    {
      std::lock_guard g(tableLock_);
      unused = exports_.empty() && imports_.empty();
    }
    if (unused) Close();
  }

  // The complete frames at the front of what was read; false for a fault of the peer.
  bool Scan();
  void Die();
  void HandleRequest(const std::vector<uint8_t>& body);
  void HandleRelease(const std::vector<uint8_t>& body);

  int fd_;
  int peerPid_;
  bool dead_ = false;
  bool disconnectDue_ = false;
  // What was read and not yet taken: a frame's body grows with the bytes
  // that arrive, so a peer that announces a large frame and sends little holds little.
  std::vector<uint8_t> in_;
  size_t at_ = 0;
  std::deque<std::vector<uint8_t>> frames_;
  // Guards exports_, imports_ and nextExport_. Objects must not be released under it, as their
  // destructors may come back into this class.
  std::mutex tableLock_;
  std::map<uint64_t, ExportEntry> exports_;
  // Not owned. A proxy has to call Gone before it is freed, or Import would hand out a dangling
  // pointer.
  std::map<uint64_t, RemoteProxyBase*> imports_;
  uint64_t nextExport_ = kRootObject + 1;
  std::mutex pendingLock_;
  // An entry without a value is a call still waiting; with a value it holds the whole reply body
  // until Call collects it. Guarded by pendingLock_, as is nextCall_.
  std::map<uint32_t, std::optional<std::vector<uint8_t>>> pending_;
  uint32_t nextCall_ = 0;
};

namespace {
void Hub::Queue(std::shared_ptr<Connection> c) {
  if (c->queued_) return;
  c->queued_ = true;
  ready_.push_back(std::move(c));
}

bool Hub::Wait(int extra, int timeoutMs) {
  if (extra >= 0 && extra != extra_) {
    if (extra_ >= 0) Unwatch(extra_);
    extra_ = Add(extra) ? extra : -1;
  }
  epoll_event ev[32];
  int n = ::epoll_wait(ep_, ev, 32, timeoutMs);
  bool extraReady = false;
  for (int i = 0; i < n; ++i) {
    if (ev[i].data.fd == extra_) extraReady = true;
    else found_.push_back(ev[i]);
  }
  return extraReady;
}

void Hub::Take(const epoll_event* ev, int n) {
  for (int i = 0; i < n; ++i) {
    int fd = ev[i].data.fd;
    if (auto it = conns_.find(fd); it != conns_.end()) {
      std::shared_ptr<Connection> c = it->second;
      c->Receive();
      if (c->HasWork()) Queue(c);
    } else if (auto lt = listeners_.find(fd); lt != listeners_.end()) {
      std::shared_ptr<Listener> l = lt->second;
      AcceptReady(l);
    }
  }
}

bool Hub::Serve(bool waitFollows) {
  bool any = false;
  if (!found_.empty()) {
    std::vector<epoll_event> found;
    found.swap(found_);
    Take(found.data(), static_cast<int>(found.size()));
    looked_ = true;
    any = true;
  } else if (looked_ && waitFollows) {
    looked_ = false;
  } else {
    looked_ = false;
    epoll_event ev[32];
    int n = ::epoll_wait(ep_, ev, 32, 0);
    int mine = 0;
    for (int i = 0; i < n; ++i)
      if (ev[i].data.fd != extra_) ev[mine++] = ev[i];
    Take(ev, mine);
    any = mine > 0;
  }
  if (!ready_.empty()) {
    std::shared_ptr<Connection> c = std::move(ready_.front());
    ready_.pop_front();
    c->queued_ = false;
    c->WorkOne();
    any = true;
  }
  return any;
}
}  // namespace

void Connection::Receive() {
  if (dead_) return;
  uint8_t chunk[kReadChunk];
  for (int round = 0; round < kReadRounds; ++round) {
    ssize_t k = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (k <= 0) return Die();
    in_.insert(in_.end(), chunk, chunk + k);
    if (!Scan()) return Die();
    if (static_cast<size_t>(k) < sizeof chunk) break;
  }
}

bool Connection::Scan() {
  while (in_.size() - at_ >= 4) {
    uint32_t n;
    std::memcpy(&n, in_.data() + at_, 4);
    if (n < 2 || n > kMaxFrame) return false;
    if (in_.size() - at_ - 4 < n) break;
    const uint8_t* body = in_.data() + at_ + 4;
    if (body[0] != kWireVersion) return false;
    uint8_t kind = body[1];
    if (kind == kRequest) {
      if (n < kRequestHead) return false;
      frames_.emplace_back(body, body + n);
    } else if (kind == kReply) {
      if (n < kReplyHead) return false;
      uint32_t call;
      std::memcpy(&call, body + 2, 4);
      {
        std::lock_guard g(pendingLock_);
        auto it = pending_.find(call);
        // An answer nobody asked for (or twice) is a fault of the peer.
        if (it == pending_.end() || it->second) return false;
      }
      frames_.emplace_back(body, body + n);
    } else if (kind == kRelease) {
      if (n != kReleaseSize) return false;
      frames_.emplace_back(body, body + n);
    } else {
      return false;
    }
    at_ += 4 + size_t{n};
  }
  if (at_ == in_.size()) {
    in_.clear();
    at_ = 0;
    // A large frame's room goes with it.
    if (in_.capacity() > 4 * kReadChunk) std::vector<uint8_t>().swap(in_);
  } else if (at_ >= kReadChunk) {
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ = 0;
  }
  return true;
}

void Connection::Die() {
  if (dead_) return;
  dead_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  Hub::Get().Unwatch(fd_);
  // Requests not yet run are dropped; the disconnect releases everything the peer held.
  frames_.clear();
  std::vector<uint8_t>().swap(in_);
  at_ = 0;
  disconnectDue_ = true;
  Hub::Get().Queue(shared_from_this());
}

void Connection::WorkOne() {
  std::shared_ptr<Connection> keep = shared_from_this();
  if (!frames_.empty()) {
    std::vector<uint8_t> body = std::move(frames_.front());
    frames_.pop_front();
    // Queued again before the frame runs: a nested loop inside it takes the next.
    if (HasWork()) Hub::Get().Queue(keep);
    if (body[1] == kRequest) {
      HandleRequest(body);
    } else if (body[1] == kReply) {
      // Its call decodes it before the next frame runs: a release that
      // follows cannot take an object the answer hands back.
      uint32_t call;
      std::memcpy(&call, body.data() + 2, 4);
      std::unique_lock g(pendingLock_);
      auto it = pending_.find(call);
      if (it == pending_.end() || it->second) {
        g.unlock();
        return Close();  // a second answer to one call
      }
      it->second = std::move(body);
    } else {
      HandleRelease(body);
    }
  } else if (disconnectDue_) {
    disconnectDue_ = false;
    Hub::Get().Forget(fd_);
    Disconnected();
  }
}

bool Connection::Send(WireWriter& w) {
  std::vector<uint8_t>& body = w.Bytes();
  if (dead_ || body.size() > kMaxFrame) return false;
  uint32_t n = static_cast<uint32_t>(body.size());
  uint8_t head[4];
  std::memcpy(head, &n, 4);
  size_t total = 4 + body.size(), done = 0;
  auto last = std::chrono::steady_clock::now();
  while (done < total) {
    iovec iov[2];
    int parts = 0;
    if (done < 4) iov[parts++] = iovec{head + done, 4 - done};
    size_t from = done < 4 ? 0 : done - 4;
    if (from < body.size()) iov[parts++] = iovec{body.data() + from, body.size() - from};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = static_cast<size_t>(parts);
    ssize_t k = ::sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
      done += static_cast<size_t>(k);
      last = std::chrono::steady_clock::now();
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last);
      int left = kStalledPeerMs - static_cast<int>(waited.count());
      if (left > 0) {
        // The peer may be sending to us meanwhile: its bytes are taken, so
        // that neither side waits for the other, up to a frame's worth.
        bool take = in_.size() - at_ <= size_t{kMaxFrame} + kReadChunk;
        pollfd p{fd_, static_cast<short>(POLLOUT | (take ? POLLIN : 0)), 0};
        if (::poll(&p, 1, left) > 0 && (p.revents & POLLIN) && !(p.revents & POLLOUT)) {
          Receive();
          // Its frames wait for the loop, which finds no news on the drained socket.
          if (HasWork()) Hub::Get().Queue(shared_from_this());
        }
        if (!dead_) continue;
      }
    }
    Close();
    return false;
  }
  return true;
}
void Connection::HandleRelease(const std::vector<uint8_t>& body) {
  uint64_t id;
  uint32_t count;
  std::memcpy(&id, body.data() + 2, 8);
  std::memcpy(&count, body.data() + 10, 4);
  ComPtr<IUnknown> released;
  {
    std::lock_guard g(tableLock_);
    auto it = exports_.find(id);
    if (it == exports_.end() || count == 0 || count > it->second.refs) {
      // More than the peer was given: a fault of the peer.
      Close();
      return;
    }
    it->second.refs -= count;
    if (it->second.refs == 0) {
      released = std::move(it->second.object);
      exports_.erase(it);
    }
  }
  released = nullptr;
  CloseWhenUnused();
}

// GUI thread. The results are collected in outs first and framed afterwards, because whether they
// are sent at all depends on the outcome. A malformed request gets no answer: the connection is
// shut instead.
void Connection::HandleRequest(const std::vector<uint8_t>& body) {
  if (Dead()) return;
  WireReader in(this, body.data() + 2, body.size() - 2);
  uint32_t call = in.U32();
  uint64_t id = in.U64();
  IID iid = in.Guid();
  uint32_t method = in.U32();
  IID served{};
  // This reference holds the object for the whole call. The stub may run the pump, where a release
  // from the peer can remove the export.
  ComPtr<IUnknown> object = Exported(id, &served);
  WireWriter outs(this);
  HRESULT hr;
  bool ran = false;
  if (!object) {
    hr = RPC_E_DISCONNECTED;
  } else if (method == kMethodQueryInterface) {
    IID wanted = in.Guid();
    if (!in.Finish()) return Close();
    void* p = nullptr;
    ran = true;
    hr = object->QueryInterface(wanted, &p);
    // An interface that cannot be marshalled would fail the message, so it is reported as not
    // supported. p is still released below.
    if (SUCCEEDED(hr) && p && !HasInterfaceMarshaller(wanted)) hr = E_NOINTERFACE;
    // Written on failure too, as a single 0 byte: ran is set, so the caller's reader expects it.
    outs.Interface(SUCCEEDED(hr) ? static_cast<IUnknown*>(p) : nullptr, wanted);
    if (p) static_cast<IUnknown*>(p)->Release();
  } else if (iid != served) {
    hr = E_NOINTERFACE;
  } else if (std::optional<InterfaceMarshaller> m = FindMarshaller(served)) {
    // Clears what an earlier call left on this thread, so that the error info fetched below
    // belongs to this one.
    SetErrorInfo(0, nullptr);
    ran = true;
    hr = m->Stub(object.Get(), method, in, outs);
  } else {
    hr = E_NOINTERFACE;
  }
  if (!in.Ok()) return Close();
  // A result that cannot be sent turns the answer into an error without outputs; the connection
  // stays up.
  if (!outs.Ok()) {
    ran = false;
    hr = DISP_E_BADVARTYPE;
  }
  WireWriter w(this);
  w.U8(kWireVersion);
  w.U8(kReply);
  w.U32(call);
  w.I32(hr);
  // Tells the caller whether outputs follow. It is separate from hr, since a method that ran and
  // failed still sends what it wrote.
  w.U8(ran ? 1 : 0);
  if (ran) w.Raw(outs.Bytes().data(), outs.Bytes().size());
  ComPtr<IErrorInfo> info;
  if (FAILED(hr)) GetErrorInfo(0, info.ReleaseAndGetAddressOf());
  if (info) {
    BSTR source = nullptr, description = nullptr;
    info->GetSource(&source);
    info->GetDescription(&description);
    w.U8(1);
    w.Bstr(source);
    w.Bstr(description);
    SysFreeString(source);
    SysFreeString(description);
  } else {
    w.U8(0);
  }
  // outs is still in scope, so the proxies it keeps are not released before the reply is out.
  Send(w);
}

// Blocks by running pump items, so other requests, including callbacks from the peer, run inside
// this call and may change the caller's state. Calls may nest: if call 5 waits and a callback
// makes call 6, a reply to 5 that comes first stays in pending_ until 6 has returned.
HRESULT Connection::Call(uint64_t id, const IID& iid, uint32_t method, const std::function<void(WireWriter&)>& args,
                         const std::function<void(WireReader&)>& reply) {
  if (Dead()) return RPC_E_DISCONNECTED;
  uint32_t call;
  {
    std::lock_guard g(pendingLock_);
    call = ++nextCall_;
    // Registered before sending. The reply may arrive at once, and ReadLoop ends the connection on
    // a reply it finds no entry for.
    pending_[call] = std::nullopt;
  }
  auto forget = [&] {
    std::lock_guard g(pendingLock_);
    pending_.erase(call);
  };
  WireWriter w(this);
  w.U8(kWireVersion);
  w.U8(kRequest);
  w.U32(call);
  w.U64(id);
  w.Guid(iid);
  w.U32(method);
  if (args) args(w);
  if (!w.Ok()) {
    forget();
    return DISP_E_BADVARTYPE;
  }
  if (!Send(w)) {
    forget();
    return RPC_E_DISCONNECTED;
  }
  // Keep the connection while waiting: a callback may release the last proxy.
  std::shared_ptr<Connection> keep = shared_from_this();
  std::vector<uint8_t> body;
  for (;;) {
    {
      std::lock_guard g(pendingLock_);
      auto it = pending_.find(call);
      // Looked at before Dead(), so a reply already stored is still taken when the connection has
      // ended since.
      if (it != pending_.end() && it->second) {
        body = std::move(*it->second);
        pending_.erase(it);
        break;
      }
    }
    if (Dead()) {
      forget();
      return RPC_E_DISCONNECTED;
    }
    // The item run may have nothing to do with this call, so both conditions are tested again
    // after each one.
    WaitOneOnGui();
  }
  // Skips version, kind and call number (2 + 4 bytes). ReadLoop has made sure that hr is there.
  WireReader r(this, body.data() + 6, body.size() - 6);
  HRESULT hr = r.I32();
  uint8_t ran = r.U8();
  // The error info that follows is found by position alone, so reply must read exactly what the
  // peer's stub wrote.
  if (ran == 1 && reply) reply(r);
  else if (ran > 1) r.Fail();
  // Success without outputs would leave the caller with results that were never set, so it counts
  // as a broken reply.
  if (ran == 0 && SUCCEEDED(hr)) r.Fail();
  uint8_t hasInfo = r.U8();
  BSTR source = nullptr, description = nullptr;
  if (hasInfo == 1) {
    source = r.Bstr();
    description = r.Bstr();
  } else if (hasInfo != 0) {
    r.Fail();
  }
  if (!r.Finish()) {
    SysFreeString(source);
    SysFreeString(description);
    Close();
    return RPC_E_DISCONNECTED;
  }
  // Puts the peer's error text on this thread, where the caller's GetErrorInfo finds it as after a
  // local call.
  if (hasInfo == 1) {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.ReleaseAndGetAddressOf()))) {
      create->SetSource(source ? source : u"");
      create->SetDescription(description ? description : u"");
      ComPtr<IErrorInfo> info;
      create.As(IID_IErrorInfo, &info);
      SetErrorInfo(0, info.Get());
    }
  }
  SysFreeString(source);
  SysFreeString(description);
  return hr;
}

// ----- writer and reader -----

namespace {
size_t ScalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    default: return 0;
  }
}

// Element types an array may cross with: the slot size, the feature flag
// it carries, and the fewest message bytes one element takes; false for any other.
struct ElementKind {
  size_t slot = 0;
  uint16_t feature = 0;
  size_t wireBytes = 0;
};
bool KindOf(VARTYPE elt, ElementKind& kind) {
  switch (elt) {
    case VT_VARIANT: kind = {sizeof(VARIANT), FADF_VARIANT, 2}; return true;
    case VT_BSTR: kind = {sizeof(BSTR), FADF_BSTR, 4}; return true;
    case VT_DISPATCH: kind = {sizeof(IDispatch*), FADF_DISPATCH, 1}; return true;
    case VT_UNKNOWN: kind = {sizeof(IUnknown*), FADF_UNKNOWN, 1}; return true;
    default: break;
  }
  size_t n = ScalarSize(elt);
  if (n == 0) return false;
  kind = {n, 0, n};
  return true;
}

// Whether an array is what a variant of type vt (VT_ARRAY and an element
// type) says it is: its element type, element size, features, bounds and
// count. The receiver uses the elements as vt declares, so a mismatch never crosses.
bool ArrayMatches(VARTYPE vt, SAFEARRAY* psa) {
  if (!psa) return true;
  VARTYPE elt = VT_EMPTY;
  ElementKind kind;
  if (FAILED(SafeArrayGetVartype(psa, &elt)) || elt != (vt & VT_TYPEMASK) || !KindOf(elt, kind)) return false;
  if (psa->cbElements != kind.slot || psa->cDims == 0 || psa->cDims > 8) return false;
  constexpr uint16_t kTypeFeatures = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;
  if ((psa->fFeatures & kTypeFeatures) != kind.feature) return false;
  uint64_t count = 1;
  for (UINT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = psa->rgsabound[d];
    // The upper bound must be a LONG too.
    if (b.cElements > 0 && static_cast<int64_t>(b.lLbound) + b.cElements - 1 > INT32_MAX) return false;
    count *= b.cElements;
    if (count > kMaxArrayElements) return false;
  }
  return count == 0 || psa->pvData;
}
}  // namespace

void WireWriter::Raw(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  bytes_.insert(bytes_.end(), b, b + n);
}

void WireWriter::Guid(const GUID& g) {
  U32(g.Data1);
  U16(g.Data2);
  U16(g.Data3);
  Raw(g.Data4, 8);
}

// The length counts 16-bit units, and 0xFFFFFFFF marks null, which keeps null apart from empty. A
// text of 3 units takes 4 + 6 = 10 bytes.
void WireWriter::Str(const OLECHAR* s, bool isNull, size_t len) {
  if (isNull) return U32(0xFFFFFFFFu);
  U32(static_cast<uint32_t>(len));
  Raw(s, len * 2);
}

void WireWriter::Bstr(BSTR b) { Str(b, b == nullptr, b ? SysStringLen(b) : 0); }

// Starts with a tag: 0 for null, 1 for an object of this process (export id and IID follow), 2 for
// an object of the receiver (its id follows).
void WireWriter::Interface(IUnknown* object, REFIID iid) {
  if (!object) return U8(0);
  // Ids are valid on one connection and for one IID. Any other proxy is exported like a local
  // object, and calls to it pass through this process.
  if (auto* proxy = dynamic_cast<RemoteProxyBase*>(object); proxy && proxy->Conn() == conn_ && proxy->Iid() == iid) {
    // The peer's own object goes back as itself; the proxy is kept until the
    // message is sent, so that its release cannot overtake it.
    object->AddRef();
    kept_.push_back(object);
    U8(2);
    return U64(proxy->Id());
  }
  if (!HasInterfaceMarshaller(iid) || !conn_) {
    Fail();
    return U8(0);
  }
  U8(1);
  // Each send counts one more reference, which the peer returns when its proxy goes.
  U64(conn_->Export(object, iid));
  Guid(iid);
}

void WireWriter::Variant(const VARIANT& src) {
  if (src.vt & VT_BYREF) {
    // The value a reference points at crosses; the caller's slot stays its own.
    VARIANT value;
    VariantInit(&value);
    if (src.vt == (VT_BYREF | VT_VARIANT) && src.pvarVal) {
      Variant(*src.pvarVal);
      return;
    }
    if (!src.byref || FAILED(VariantCopyInd(&value, &src))) return Fail();
    Variant(value);
    VariantClear(&value);
    return;
  }
  const VARIANT& v = src;
  VARTYPE vt = v.vt;
  if (++depth_ > kMaxDepth) {
    Fail();
    --depth_;
    return;
  }
  U16(vt);
  if (vt & VT_ARRAY) {
    if ((vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0 || !ArrayMatches(vt, v.parray)) Fail();
    else Array(v.parray);
    --depth_;
    return;
  }
  switch (vt) {
    case VT_EMPTY: case VT_NULL: break;
    case VT_I1: case VT_UI1: Raw(&v.bVal, 1); break;
    case VT_I2: case VT_UI2: case VT_BOOL: Raw(&v.iVal, 2); break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: Raw(&v.lVal, 4); break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: Raw(&v.llVal, 8); break;
    case VT_DECIMAL:
      U8(v.decVal.scale);
      U8(v.decVal.sign);
      U32(v.decVal.Hi32);
      U64(v.decVal.Lo64);
      break;
    case VT_BSTR: Bstr(v.bstrVal); break;
    case VT_DISPATCH: Interface(v.pdispVal, IID_IDispatch); break;
    case VT_UNKNOWN: Interface(v.punkVal, IID_IUnknown); break;
    default: Fail(); break;
  }
  --depth_;
}


// Writes a presence byte, the element type, the dimensions with their bounds, then the elements.
void WireWriter::Array(SAFEARRAY* psa) {
  if (!psa) return U8(0);
  VARTYPE elt = VT_EMPTY;
  SafeArrayGetVartype(psa, &elt);
  U8(1);
  U16(elt);
  U16(psa->cDims);
  uint64_t count = 1;
  for (UINT d = 0; d < psa->cDims; ++d) {
    U32(psa->rgsabound[d].cElements);
    I32(psa->rgsabound[d].lLbound);
    count *= psa->rgsabound[d].cElements;
  }
  if (count > kMaxArrayElements) return Fail();
  const char* base = static_cast<const char*>(psa->pvData);
  for (uint64_t i = 0; i < count && ok_; ++i) {
    // Elements are taken in storage order without working out indices; the reader fills its array
    // the same way. Bounds of 3 and 4 give 12 slots in a row.
    const void* slot = base + i * psa->cbElements;
    switch (elt) {
      case VT_VARIANT: Variant(*static_cast<const VARIANT*>(slot)); break;
      case VT_BSTR: Bstr(*static_cast<const BSTR*>(slot)); break;
      case VT_DISPATCH: Interface(*static_cast<IDispatch* const*>(slot), IID_IDispatch); break;
      case VT_UNKNOWN: Interface(*static_cast<IUnknown* const*>(slot), IID_IUnknown); break;
      default:
        if (size_t n = ScalarSize(elt)) Raw(slot, n);
        else Fail();
        break;
    }
  }
}

// Takes all n bytes or none. On failure out is zeroed, so the readers below return 0 and not
// garbage, and ok_ stays false for good. That lets a caller read several fields and check once.
bool WireReader::Take(void* out, size_t n) {
  if (!ok_ || Left() < n) {
    ok_ = false;
    std::memset(out, 0, n);
    return false;
  }
  std::memcpy(out, p_, n);
  p_ += n;
  return true;
}

uint8_t WireReader::U8() {
  uint8_t v;
  Take(&v, 1);
  return v;
}
uint16_t WireReader::U16() {
  uint16_t v;
  Take(&v, 2);
  return v;
}
uint32_t WireReader::U32() {
  uint32_t v;
  Take(&v, 4);
  return v;
}
uint64_t WireReader::U64() {
  uint64_t v;
  Take(&v, 8);
  return v;
}
double WireReader::F64() {
  double v;
  Take(&v, 8);
  return v;
}

GUID WireReader::Guid() {
  GUID g;
  g.Data1 = U32();
  g.Data2 = U16();
  g.Data3 = U16();
  Take(g.Data4, 8);
  return g;
}

// For a count of items that follow. Tested against the bytes left before anything is allocated:
// 1000 items of at least 4 bytes with 100 bytes left fail and give 0.
uint32_t WireReader::Count(size_t minBytes, uint32_t limit) {
  uint32_t n = U32();
  if (n > limit || (minBytes && static_cast<uint64_t>(n) * minBytes > Left())) {
    ok_ = false;
    return 0;
  }
  return n;
}

// Null is returned both for a null string and for a fault; ok_ tells them apart. The caller frees
// the result.
BSTR WireReader::Bstr() {
  uint32_t n = U32();
  if (!ok_ || n == 0xFFFFFFFFu) return nullptr;
  // Compared in 64 bits: a length of 0x80000000 doubled in 32 bits would wrap to 0 and pass.
  if (static_cast<uint64_t>(n) * 2 > Left()) {
    ok_ = false;
    return nullptr;
  }
  std::u16string s(n, u'\0');
  Take(s.data(), static_cast<size_t>(n) * 2);
  BSTR b = SysAllocStringLen(s.data(), n);
  if (!b) ok_ = false;
  return b;
}

// Returns a reference the caller must release, or null. Null alone is no fault; a broken message
// shows in ok_.
void* WireReader::Interface(REFIID iid) {
  uint8_t tag = U8();
  if (!ok_ || tag == 0) return nullptr;
  if (tag == 2) {
    uint64_t id = U64();
    if (!ok_ || !conn_) return nullptr;
    IID served{};
    // The peer has sent back one of this process's own objects, so the real object is used and
    // calls to it do not cross the connection.
    ComPtr<IUnknown> own = conn_->Exported(id, &served);
    // Released by the peer meanwhile: the reference is gone, not a fault.
    if (!own) return nullptr;
    void* p = nullptr;
    if (FAILED(own->QueryInterface(iid, &p))) return nullptr;
    return p;
  }
  if (tag != 1) {
    ok_ = false;
    return nullptr;
  }
  uint64_t id = U64();
  IID sent = Guid();
  if (!ok_ || !conn_ || id < kRootObject) {
    ok_ = false;
    return nullptr;
  }
  RemoteProxyBase* proxy = conn_->Import(id, sent);
  if (!proxy) {
    ok_ = false;
    return nullptr;
  }
  // Import gave one reference. It goes to the caller as it is when the IIDs match; otherwise the
  // query takes its own and this one is released.
  IUnknown* self = proxy->Self();
  if (sent == iid) return self;
  void* p = nullptr;
  self->QueryInterface(iid, &p);
  self->Release();
  return p;
}

void WireReader::Variant(VARIANT* out) {
  VariantClear(out);
  if (++depth_ > kMaxDepth) {
    ok_ = false;
    --depth_;
    return;
  }
  VARTYPE vt = U16();
  if (!ok_) {
    --depth_;
    return;
  }
  if (vt & VT_ARRAY) {
    if ((vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0) ok_ = false;
    SAFEARRAY* psa = ok_ ? Array(vt & VT_TYPEMASK) : nullptr;
    if (ok_ && !ArrayMatches(vt, psa)) ok_ = false;
    if (ok_) {
      out->vt = vt;
      out->parray = psa;
    } else if (psa) {
      SafeArrayDestroy(psa);
    }
    --depth_;
    return;
  }
  switch (vt) {
    case VT_EMPTY: case VT_NULL: break;
    case VT_I1: case VT_UI1: Take(&out->bVal, 1); break;
    case VT_I2: case VT_UI2: case VT_BOOL: Take(&out->iVal, 2); break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: Take(&out->lVal, 4); break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: Take(&out->llVal, 8); break;
    case VT_DECIMAL: {
      DECIMAL d{};
      d.scale = U8();
      d.sign = U8();
      d.Hi32 = U32();
      d.Lo64 = U64();
      out->decVal = d;
      break;
    }
    case VT_BSTR: out->bstrVal = Bstr(); break;
    case VT_DISPATCH: out->pdispVal = static_cast<IDispatch*>(Interface(IID_IDispatch)); break;
    case VT_UNKNOWN: out->punkVal = static_cast<IUnknown*>(Interface(IID_IUnknown)); break;
    default: ok_ = false; break;
  }
  if (ok_) {
    out->vt = vt;
  } else {
    if (vt == VT_BSTR) SysFreeString(out->bstrVal);
    if ((vt == VT_DISPATCH || vt == VT_UNKNOWN) && out->punkVal) out->punkVal->Release();
    VariantInit(out);
  }
  --depth_;
}

SAFEARRAY* WireReader::Array(VARTYPE declared) {
  uint8_t present = U8();
  if (!ok_ || present == 0) return nullptr;
  if (present != 1) {
    ok_ = false;
    return nullptr;
  }
  VARTYPE elt = U16();
  uint16_t dims = U16();
  if (!ok_ || dims == 0 || dims > 8) {
    ok_ = false;
    return nullptr;
  }
  std::vector<SAFEARRAYBOUND> bounds(dims);
  uint64_t count = 1;
  for (auto& b : bounds) {
    b.cElements = U32();
    b.lLbound = I32();
    if (b.cElements > 0 && static_cast<int64_t>(b.lLbound) + b.cElements - 1 > INT32_MAX) ok_ = false;
    count *= b.cElements;
    if (count > kMaxArrayElements) ok_ = false;
  }
  // The elements are of the variant's own type, and each takes its bytes of the message.
  ElementKind kind;
  if (!ok_ || elt != declared || !KindOf(elt, kind) || count * kind.wireBytes > Left()) {
    ok_ = false;
    return nullptr;
  }
  SAFEARRAY* psa = SafeArrayCreate(elt, dims, bounds.data());
  if (!psa) {
    ok_ = false;
    return nullptr;
  }
  char* base = static_cast<char*>(psa->pvData);
  for (uint64_t i = 0; i < count && ok_; ++i) {
    void* slot = base + i * psa->cbElements;
    switch (elt) {
      case VT_VARIANT: Variant(static_cast<VARIANT*>(slot)); break;
      case VT_BSTR: *static_cast<BSTR*>(slot) = Bstr(); break;
      case VT_DISPATCH: *static_cast<IDispatch**>(slot) = static_cast<IDispatch*>(Interface(IID_IDispatch)); break;
      case VT_UNKNOWN: *static_cast<IUnknown**>(slot) = static_cast<IUnknown*>(Interface(IID_IUnknown)); break;
      default: Take(slot, ScalarSize(elt)); break;
    }
  }
  if (!ok_) {
    SafeArrayDestroy(psa);
    return nullptr;
  }
  return psa;
}

// ----- proxies -----

RemoteProxyBase::RemoteProxyBase(std::shared_ptr<Connection> conn, uint64_t id, const IID& iid)
    : conn_(std::move(conn)), id_(id), iid_(iid) {}

RemoteProxyBase::~RemoteProxyBase() = default;

// Has to run before the proxy is freed: it takes the raw pointer out of the connection's table and
// returns the peer's references.
void RemoteProxyBase::Gone() { conn_->ProxyGone(id_, remoteRefs_); }

int RemoteProxyBase::PeerPid() const { return conn_->PeerPid(); }

HRESULT RemoteProxyBase::Call(uint32_t method, const std::function<void(WireWriter&)>& args,
                              const std::function<void(WireReader&)>& reply) {
  return conn_->Call(id_, iid_, method, args, reply);
}

HRESULT RemoteProxyBase::RemoteQueryInterface(REFIID riid, void** ppv) {
  *ppv = nullptr;
  // Refused here without a round trip, as this side could not make a proxy for the answer.
  if (!HasInterfaceMarshaller(riid)) return E_NOINTERFACE;
  void* got = nullptr;
  HRESULT hr = Call(
      kMethodQueryInterface, [&](WireWriter& w) { w.Guid(riid); }, [&](WireReader& r) { got = r.Interface(riid); });
  if (FAILED(hr)) {
    // The reply may have brought an interface before the call turned out to have failed, for
    // example through a fault later in the message.
    if (got) static_cast<IUnknown*>(got)->Release();
    return hr;
  }
  if (!got) return E_NOINTERFACE;
  *ppv = got;
  return S_OK;
}

// Gives -1 for null and for an object that is not a proxy.
int ProxyPeerPid(IUnknown* object) {
  auto* p = dynamic_cast<RemoteProxyBase*>(object);
  return p ? p->PeerPid() : -1;
}

// Set both hooks or neither: with Post alone, WaitOne would wait on the fallback queue, which then
// gets no items. Items already in that queue are not moved to the new pump.
void SetCallPump(CallPump pump) {
  std::lock_guard g(PumpLock());
  PumpSlot() = std::move(pump);
}

void SetLocalServerResolver(LocalServerResolver resolver) {
  std::lock_guard g(ResolverLock());
  ResolverSlot() = std::move(resolver);
}

void RegisterInterfaceMarshaller(const IID& iid, InterfaceMarshaller marshaller) {
  MarshallerTable& t = Marshallers();
  std::lock_guard g(t.lock);
  // Registering an IID again replaces its marshaller, so the table holds each IID once.
  for (auto& [i, m] : t.items)
    if (i == iid) {
      m = std::move(marshaller);
      return;
    }
  t.items.emplace_back(iid, std::move(marshaller));
}

bool HasInterfaceMarshaller(const IID& iid) { return FindMarshaller(iid).has_value(); }

// ----- sockets, listening and activation -----

namespace {
bool MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  // A folder someone else made (or a link to one) is never used.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  // Takes away rights of group and others: 0755 & 0077 is 0055, so the folder is set to 0700.
  if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path must leave room for the closing zero, which the memset supplies. With Linux's
  // 108-byte sun_path the longest path is 107 bytes.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Gives a descriptor the caller owns, or -1. Success also shows that some process is listening,
// which Listen uses as a test.
int ConnectTo(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Listener {
  CLSID clsid;
  DWORD cookie = 0;
  int fd = -1;
  std::string path;
  ino_t inode = 0;
  ComPtr<IUnknown> classObject;  // touched on the GUI thread only
  bool singleUse = false;
  bool stopped = false;
  // Closed when both the loop and the table have let go.
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

std::mutex& ListenLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<DWORD, std::shared_ptr<Listener>>& Listeners() {
  static auto* m = new std::map<DWORD, std::shared_ptr<Listener>>;
  return *m;
}

// The connections waiting on a listening socket, taken on the GUI thread.
void AcceptReady(const std::shared_ptr<Listener>& l) {
  for (int taken = 0; taken < 16; ++taken) {
    int fd = ::accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    int pid = -1;
    if (!PeerIsSameUser(fd, &pid)) {
      // Another user's process: closed before a byte is read.
      ::close(fd);
      continue;
    }
    if (l->stopped || !l->classObject) {
      ::close(fd);
      continue;
    }
    auto conn = std::make_shared<Connection>(fd, pid);
    conn->ExportRoot(l->classObject.Get());
    conn->Start();
    if (l->singleUse) {
      struct stat st{};
      if (::stat(l->path.c_str(), &st) == 0 && st.st_ino == l->inode) ::unlink(l->path.c_str());
      Hub::Get().Unwatch(l->fd);
      Hub::Get().Forget(l->fd);
      return;
    }
  }
}

// Splits at spaces; a quote at the start of an argument keeps its spaces, and there are no
// escapes. "/opt/my app/srv" -x, with the quotes, gives /opt/my app/srv and -x. An unclosed quote
// takes the rest.
std::vector<std::string> SplitCommand(const std::string& command) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && command[i] == ' ') ++i;
    if (i >= command.size()) break;
    std::string arg;
    if (command[i] == '"') {
      size_t close = command.find('"', i + 1);
      if (close == std::string::npos) close = command.size();
      arg = command.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = command.find(' ', i);
      if (end == std::string::npos) end = command.size();
      arg = command.substr(i, end - i);
      i = end;
    }
    args.push_back(arg);
  }
  return args;
}

// Starts the program; its end is noted so that a failed start is seen early.
bool StartServer(const std::string& command, std::shared_ptr<std::atomic<bool>> ended) {
  std::vector<std::string> args = SplitCommand(command);
  // posix_spawn does not search PATH, and a relative name would depend on the current folder, so
  // only an absolute path is accepted.
  if (args.empty() || args[0].empty() || args[0][0] != '/') return false;
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  // waitpid also collects the ended child, so no zombie stays behind. The flag is shared because
  // this thread may outlive the caller.
  std::thread([pid, ended] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *ended = true;
  }).detach();
  return true;
}

HRESULT ClassObjectOver(int fd, REFIID riid, void** ppv) {
  int pid = -1;
  if (!PeerIsSameUser(fd, &pid)) {
    ::close(fd);
    return E_ACCESSDENIED;
  }
  auto conn = std::make_shared<Connection>(fd, pid);
  conn->Start();
  RemoteProxyBase* root = conn->ImportRoot();
  if (!root) {
    conn->Close();
    return REGDB_E_CLASSNOTREG;
  }
  IUnknown* self = root->Self();
  HRESULT hr = self->QueryInterface(riid, ppv);
  self->Release();
  return hr;
}
}  // namespace

namespace {
// Socket names are this long, so that any folder that leaves room for one fits every class.
constexpr size_t kSocketNameLength = 16;
constexpr size_t kSocketPathMax = sizeof(sockaddr_un{}.sun_path) - 1;
constexpr HRESULT kPathTooLong = MakeHResult(0x800700CEu);  // the file name is too long

// The socket is made as its name and "~", then renamed.
bool LeavesRoomForSocket(const std::string& folder) {
  return folder.size() + 1 + kSocketNameLength + 1 <= kSocketPathMax;
}

std::string TooLong(const std::string& folder) {
  return folder + " is too long for a socket path (" + std::to_string(folder.size() + 1 + kSocketNameLength + 1) +
         " bytes, at most " + std::to_string(kSocketPathMax) + ")";
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

struct FolderChoice {
  std::string folder;  // empty when none serves
  HRESULT hr = S_OK;
  std::string why;
};

// The user's runtime folder is private to the user: a fault there is
// reported, not worked around. The shared temporary folder is anyone's, so
// a folder made there by someone else sends us to one under the home.
FolderChoice ChooseFolder() {
  FolderChoice c;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string notes;
  if (runtime && *runtime) {
    std::string xdg = std::string(runtime) + "/nuvo-com";
    if (LeavesRoomForSocket(xdg)) {
      if (MakePrivateFolder(xdg)) {
        c.folder = xdg;
        return c;
      }
      c.hr = E_ACCESSDENIED;
      c.why = xdg + " is not a private folder of this user";
      return c;
    }
    notes = TooLong(xdg) + "; ";
  }
  std::string shared = "/tmp/nuvo-com-" + std::to_string(geteuid());
  if (MakePrivateFolder(shared)) {
    c.folder = shared;
    return c;
  }
  notes += shared + " is not a private folder of this user; ";
  std::string home = HomeFolder();
  if (home.empty()) {
    c.hr = E_ACCESSDENIED;
    c.why = notes + "and the user has no home folder";
    return c;
  }
  std::string own = home + "/.nuvo-com";
  if (!LeavesRoomForSocket(own)) {
    c.hr = kPathTooLong;
    c.why = notes + "and " + TooLong(own);
    return c;
  }
  if (!MakePrivateFolder(own)) {
    c.hr = E_ACCESSDENIED;
    c.why = notes + "and " + own + " is not a private folder of this user";
    return c;
  }
  c.folder = own;
  return c;
}

// A 64-bit FNV-1a digest of the class id's text, in hex.
std::string SocketName(const CLSID& clsid) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char ch : FormatGuid(clsid)) {
    h ^= ch;
    h *= 1099511628211ull;
  }
  static const char digits[] = "0123456789abcdef";
  std::string name(kSocketNameLength, '0');
  for (size_t i = 0; i < kSocketNameLength; ++i) name[kSocketNameLength - 1 - i] = digits[(h >> (4 * i)) & 15];
  return name;
}

// Why a class cannot be served, for the caller (error information) and the log.
HRESULT CannotServe(const CLSID& clsid, HRESULT hr, const std::string& why) {
  std::string text = "The class " + FormatGuid(clsid) + " cannot be served to other processes: " + why;
  std::fprintf(stderr, "[com] %s\n", text.c_str());
  ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(create.ReleaseAndGetAddressOf()))) {
    std::u16string wide(text.begin(), text.end());
    create->SetSource(u"COM");
    create->SetDescription(wide.c_str());
    ComPtr<IErrorInfo> info;
    create.As(IID_IErrorInfo, &info);
    SetErrorInfo(0, info.Get());
  }
  return hr;
}
}  // namespace

std::string LocalServerFolder(std::string* why) {
  FolderChoice c = ChooseFolder();
  if (why) *why = c.why;
  return c.folder;
}

std::string ClassSocketPath(const CLSID& clsid) {
  std::string folder = LocalServerFolder();
  return folder.empty() ? std::string() : folder + "/" + SocketName(clsid);
}

namespace remoting {
int ServeDescriptor() {
  Hub* h = Hub::Existing();
  return h ? h->Fd() : -1;
}

bool Serve(bool waitFollows) {
  Hub* h = Hub::Existing();
  return h && h->Serve(waitFollows);
}

bool Wait(int extra, int timeoutMs) {
  if (Hub* h = Hub::Existing()) return h->Wait(extra, timeoutMs);
  pollfd p{extra, POLLIN, 0};
  return ::poll(&p, extra >= 0 ? 1 : 0, timeoutMs) > 0;
}

HRESULT Listen(const CLSID& clsid, DWORD cookie, IUnknown* classObject, bool singleUse) {
  FolderChoice choice = ChooseFolder();
  if (choice.folder.empty()) return CannotServe(clsid, choice.hr, choice.why);
  std::string path = choice.folder + "/" + SocketName(clsid);
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return CannotServe(clsid, E_INVALIDARG, TooLong(choice.folder));
  int probe = ConnectTo(path);
  if (probe >= 0) {
    // A running program serves the class already: it goes on serving it.
    ::close(probe);
    return S_FALSE;
  }
  // Made under a name of its own and put in place once it listens, so that
  // a client never meets the socket before it can be connected to.
  std::string fresh = path + "~";
  sockaddr_un freshAddr;
  if (!FillAddress(fresh, freshAddr)) return CannotServe(clsid, E_INVALIDARG, TooLong(choice.folder));
  ::unlink(fresh.c_str());
  // Accepted on the GUI thread when the loop finds it ready: it never blocks
  // there, and a long backlog keeps clients waiting while the loop is busy.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return E_FAIL;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&freshAddr), sizeof freshAddr) != 0 ||
      ::chmod(fresh.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
    ::unlink(fresh.c_str());
    ::close(fd);
    return E_FAIL;
  }
  struct stat st{};
  ::stat(path.c_str(), &st);
  auto l = std::make_shared<Listener>();
  l->clsid = clsid;
  l->cookie = cookie;
  l->fd = fd;
  l->path = path;
  l->inode = st.st_ino;
  l->classObject = classObject;
  l->singleUse = singleUse;
  {
    std::lock_guard g(ListenLock());
    Listeners()[cookie] = l;
  }
  Hub::Get().Watch(fd, l);
  return S_OK;
}

void StopListening(DWORD cookie) {
  std::shared_ptr<Listener> l;
  {
    std::lock_guard g(ListenLock());
    auto it = Listeners().find(cookie);
    if (it == Listeners().end()) return;
    l = it->second;
    Listeners().erase(it);
  }
  l->stopped = true;
  l->classObject = nullptr;
  struct stat st{};
  // Only our own socket file goes: a later program may have made a new one.
  if (::stat(l->path.c_str(), &st) == 0 && st.st_ino == l->inode) ::unlink(l->path.c_str());
  Hub::Get().Unwatch(l->fd);
  Hub::Get().Forget(l->fd);
}

HRESULT GetRemoteClassObject(const CLSID& clsid, REFIID riid, void** ppv) {
  *ppv = nullptr;
  FolderChoice choice = ChooseFolder();
  std::string path = choice.folder.empty() ? std::string() : choice.folder + "/" + SocketName(clsid);
  if (int fd = ConnectTo(path); fd >= 0) return ClassObjectOver(fd, riid, ppv);
  LocalServerResolver resolver;
  {
    std::lock_guard g(ResolverLock());
    resolver = ResolverSlot();
  }
  std::optional<std::string> command = resolver ? resolver(clsid) : std::nullopt;
  if (!command) return REGDB_E_CLASSNOTREG;
  // No folder: a program started now could not be reached either.
  if (choice.folder.empty()) return choice.hr;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  if (!StartServer(*command, ended)) return CO_E_SERVER_EXEC_FAILURE;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLocalServerStartMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (int fd = ConnectTo(path); fd >= 0) return ClassObjectOver(fd, riid, ppv);
    if (*ended) return CO_E_SERVER_EXEC_FAILURE;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return CO_E_SERVER_EXEC_FAILURE;
}
}  // namespace remoting
}  // namespace com
