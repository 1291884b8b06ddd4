#pragma once
// COM across processes of one user: a class registered for local serving
// listens on a Unix-domain socket of its own; another process's activation
// connects (starting the program the registry names when none listens) and
// gets a proxy. The callee's GUI thread reads its sockets from its own wait
// and runs the calls there; a caller waiting for an answer waits on its
// socket in the same loop and keeps handling the calls that reach it
// meanwhile, so callbacks and nesting work. No other thread is on the way.
//
// Wire: every message is a frame of a little-endian u32 body length and the
// body; the body starts with the version byte and the kind. A frame that is
// too long, of an unknown version or kind, or that does not decode exactly,
// closes its connection and nothing else.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Unknown.h"

struct SAFEARRAY;

constexpr HRESULT RPC_E_DISCONNECTED = MakeHResult(0x80010108u);
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHResult(0x80080005u);

namespace com {
// How a caller waits for its answer: WaitOne handles one message of the GUI
// thread's loop (waiting for one), whose wait watches ServeDescriptor and
// runs Serve. The class library installs it; without it a caller serves the
// connections alone.
struct CallPump {
  std::function<void()> WaitOne;
};
void SetCallPump(CallPump pump);

// The LocalServer32 command of a class (UTF-8), from the registry.
using LocalServerResolver = std::function<std::optional<std::string>(const CLSID& clsid)>;
void SetLocalServerResolver(LocalServerResolver resolver);

// The folder of the class sockets, made 0700 and checked to be the user's
// own: $XDG_RUNTIME_DIR/nuvo-com; where that is unset or too long for a
// socket path, /tmp/nuvo-com-<uid>; where that is not the user's own,
// ~/.nuvo-com. Empty when none serves; why then says what stood in the way.
std::string LocalServerFolder(std::string* why = nullptr);
// The socket of a class: in that folder, named by a short digest of the
// class id (a path of at most 107 bytes); empty when there is no folder.
std::string ClassSocketPath(const CLSID& clsid);
// How long an activation waits for a started program to register its class.
constexpr uint32_t kLocalServerStartMs = 20000;
// The largest frame either side accepts.
constexpr uint32_t kMaxFrame = 16u << 20;
constexpr uint8_t kWireVersion = 1;

// The process at the other end of a proxy; -1 for an object of this process.
int ProxyPeerPid(IUnknown* object);

class Connection;

// Writes values of a message; interface pointers are exported through the
// connection (the other side gets a proxy holding one reference).
class WireWriter {
 public:
  // Room for a usual call up front: a message is written a few bytes at a time.
  explicit WireWriter(Connection* conn) : conn_(conn) { bytes_.reserve(256); }
  ~WireWriter() {
    for (IUnknown* p : kept_) p->Release();
  }
  WireWriter(const WireWriter&) = delete;
  WireWriter& operator=(const WireWriter&) = delete;
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I32(int32_t v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void F64(double v) { Raw(&v, 8); }
  void Guid(const GUID& g);
  // A null string and an empty one stay apart.
  void Str(const OLECHAR* s, bool isNull, size_t len);
  void Bstr(BSTR b);
  void Interface(IUnknown* object, REFIID iid);
  // A by-reference variant is written as the value it points at.
  void Variant(const VARIANT& v);
  void Raw(const void* p, size_t n);
  // False when a value could not be written (a type the wire does not carry).
  bool Ok() const { return ok_; }
  void Fail() { ok_ = false; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  void Array(SAFEARRAY* psa);
  Connection* conn_;
  std::vector<uint8_t> bytes_;
  std::vector<IUnknown*> kept_;
  bool ok_ = true;
  int depth_ = 0;
};

// Reads values; every count is bounded by the bytes left, and any fault
// makes the reader fail (then every further value is zero).
class WireReader {
 public:
  WireReader(Connection* conn, const uint8_t* p, size_t n) : conn_(conn), p_(p), end_(p + n) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64();
  double F64();
  GUID Guid();
  // A new BSTR (null for a null string).
  BSTR Bstr();
  // The interface as iid with one reference for the caller, or null.
  void* Interface(REFIID iid);
  // Into an initialised variant.
  void Variant(VARIANT* out);
  // A count of items of at least minBytes each: failing when more than the rest.
  uint32_t Count(size_t minBytes, uint32_t limit);
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  bool Ok() const { return ok_; }
  void Fail() { ok_ = false; }
  // True when everything was read and nothing is left over.
  bool Finish() {
    if (p_ != end_) ok_ = false;
    return ok_;
  }

 private:
  bool Take(void* out, size_t n);
  // An array whose elements are of the declared type, else a fault.
  SAFEARRAY* Array(VARTYPE declared);
  Connection* conn_;
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
  int depth_ = 0;
};

// The remote half of one object, shared by the proxy built over it.
class RemoteProxyBase {
 public:
  RemoteProxyBase(std::shared_ptr<Connection> conn, uint64_t id, const IID& iid);
  virtual ~RemoteProxyBase();
  RemoteProxyBase(const RemoteProxyBase&) = delete;
  RemoteProxyBase& operator=(const RemoteProxyBase&) = delete;

  // One call of method with the arguments args writes; reply reads the outputs
  // that follow the answer's HRESULT. RPC_E_DISCONNECTED once the peer is gone.
  HRESULT Call(uint32_t method, const std::function<void(WireWriter&)>& args,
               const std::function<void(WireReader&)>& reply);
  HRESULT RemoteQueryInterface(REFIID riid, void** ppv);
  int PeerPid() const;
  const IID& Iid() const { return iid_; }
  uint64_t Id() const { return id_; }
  Connection* Conn() const { return conn_.get(); }
  // A further reference of the same object arrived.
  void AddRemoteRef() { ++remoteRefs_; }
  // The proxy's own interface pointer (the marshalled iid).
  virtual IUnknown* Self() = 0;

 protected:
  ULONG refs_ = 1;
  // The last local reference went: the remote ones go back.
  void Gone();

 private:
  std::shared_ptr<Connection> conn_;
  uint64_t id_;
  IID iid_;
  uint32_t remoteRefs_ = 1;
};

// Proxy of an interface I: IUnknown answered here, the rest by derived classes.
template <class I>
class RemoteProxy : public I, public RemoteProxyBase {
 public:
  using RemoteProxyBase::RemoteProxyBase;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == Iid()) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    return RemoteQueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) {
      Gone();
      delete this;
    }
    return n;
  }
  IUnknown* Self() override { return static_cast<I*>(this); }
};

// IDispatch's four methods as remote calls; IID_IDispatch and interfaces derived from it.
enum : uint32_t {
  kMethodQueryInterface = 0,
  kMethodGetTypeInfoCount = 1,
  kMethodGetIDsOfNames = 3,
  kMethodInvoke = 4,
  kMethodFirstCustom = 16,
};
HRESULT ProxyGetIDsOfNames(RemoteProxyBase& p, LPOLESTR* names, UINT cNames, LCID lcid, DISPID* ids);
HRESULT ProxyInvoke(RemoteProxyBase& p, DISPID id, LCID lcid, WORD flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excep, UINT* argErr);
HRESULT ProxyGetTypeInfoCount(RemoteProxyBase& p, UINT* count);
// The callee's side of them; E_NOTIMPL for another method number.
HRESULT StubDispatch(IDispatch* object, uint32_t method, WireReader& in, WireWriter& out);

template <class I>
class DispatchProxy : public RemoteProxy<I> {
 public:
  using RemoteProxy<I>::RemoteProxy;
  HRESULT GetTypeInfoCount(UINT* n) override { return ProxyGetTypeInfoCount(*this, n); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    // Type information never crosses: no object of the system offers it.
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT cNames, LCID lcid, DISPID* ids) override {
    return ProxyGetIDsOfNames(*this, names, cNames, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override {
    return ProxyInvoke(*this, id, lcid, flags, params, result, excep, argErr);
  }
};

// How one interface crosses: its proxy and its stub. The stub reads the
// arguments, and calls the object only when in.Finish() holds.
struct InterfaceMarshaller {
  // A new proxy with one local reference, as its IUnknown.
  std::function<RemoteProxyBase*(std::shared_ptr<Connection> conn, uint64_t id)> MakeProxy;
  std::function<HRESULT(IUnknown* object, uint32_t method, WireReader& in, WireWriter& out)> Stub;
};
void RegisterInterfaceMarshaller(const IID& iid, InterfaceMarshaller marshaller);
bool HasInterfaceMarshaller(const IID& iid);

namespace remoting {
// The GUI thread's loop: a descriptor that becomes readable when Serve has
// work (-1 while no socket was ever opened), and Serve, which reads what the
// sockets hold and runs at most one call or release, without waiting; false
// only when nothing is left to do. With waitFollows (the loop waits next
// when there is nothing) it may leave the sockets' news to that wait.
int ServeDescriptor();
bool Serve(bool waitFollows = false);
// Waits for the sockets and for extra (the loop's own wake descriptor, or
// -1), at most timeoutMs; true when extra was ready.
bool Wait(int extra, int timeoutMs);
// Used by activation: the class object is served on its socket until revoked.
// A single-use class serves one connection, then stops listening.
HRESULT Listen(const CLSID& clsid, DWORD cookie, IUnknown* classObject, bool singleUse = false);
void StopListening(DWORD cookie);
// The class object of a local server in another process (starting it when needed).
HRESULT GetRemoteClassObject(const CLSID& clsid, REFIID riid, void** ppv);
}  // namespace remoting
}  // namespace com
