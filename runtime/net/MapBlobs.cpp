/*
 * Holds byte streams in stores and stores in a collection, names each stream by two zero-based
 * positions, and turns such a pair into a local URL and back. One mutex, made by the collection
 * and shared with its stores, guards changes to both kinds of list against ShareStream, which
 * connection threads call. Streams are handed out as shared pointers, so clearing a list drops
 * only that list's hold on them. GetItem, IndexOf, GetStream and the counts read without the lock,
 * so they belong on the thread that changes the lists.
 */
#include "runtime/net/MapBlobs.h"

#include <algorithm>

AnsiString BlobAddress(int port, int store, int stream) {
  return "http://127.0.0.1:" + std::to_string(port) + "/blob?" + std::to_string(store) + "&" +
         std::to_string(stream);
}

bool ParseBlobAddress(std::string_view text, int& store, int& stream) {
  constexpr std::string_view kHost = "http://127.0.0.1", kBlob = "blob?";
  if (text.substr(0, kHost.size()) != kHost) return false;
  size_t blob = text.find(kBlob, kHost.size());
  if (blob == std::string_view::npos) return false;
  std::string_view rest = text.substr(blob + kBlob.size());
  size_t amp = rest.find('&');
  if (amp == std::string_view::npos) return false;
  store = LenientInt(rest.substr(0, amp));
  stream = LenientInt(rest.substr(amp + 1));
  return true;
}

int LenientInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t value = 0;
  // The cap is applied at each digit, so a long run of digits cannot overflow the 64-bit value. It
  // lies one above INT32_MAX to let a negative number reach its own limit: "-2147483649" is capped
  // at 2147483648 and gives -2147483648, while the same digits without the sign give 2147483647.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    value = std::min<int64_t>(value * 10 + (s[i] - '0'), int64_t(INT32_MAX) + 1);
  if (negative) return static_cast<int>(-value);
  return static_cast<int>(std::min<int64_t>(value, INT32_MAX));
}

// --- TMapBlobData -----------------------------------------------------------

const TMapBlobData::Member TMapBlobData::kMembers[] = {
    {"AddFromFile", DISPATCH_METHOD, 1, &TMapBlobData::AddFromFile},
    {"Clear", DISPATCH_METHOD, 0, &TMapBlobData::ClearMember},
};

TMapBlobData::TMapBlobData(TMapBlobCollection* owner, std::shared_ptr<std::shared_mutex> lock)
    : TStrictObject(kMembers), owner_(owner), lock_(std::move(lock)) {}

TMapBlobData::~TMapBlobData() = default;

int TMapBlobData::AddStream() { return AppendStream(std::make_unique<vcl::TMemoryStream>()); }

int TMapBlobData::AppendStream(std::unique_ptr<vcl::TMemoryStream> stream) {
  // Wrapped before the lock is taken, so readers wait only for the push. The index is worked out
  // under the same lock and is therefore this stream's own position.
  auto content = std::make_shared<const net::TIdHTTPContent>(std::move(stream));
  std::unique_lock<std::shared_mutex> guard(*lock_);
  streams_.push_back(std::move(content));
  return static_cast<int>(streams_.size()) - 1;
}

void TMapBlobData::Clear() {
  // Declared outside the locked block so that the buffers are freed after the lock is released and
  // a large store does not hold up the connection threads.
  std::vector<std::shared_ptr<const net::TIdHTTPContent>> gone;
  {
    std::unique_lock<std::shared_mutex> guard(*lock_);
    gone.swap(streams_);
  }
}

const vcl::TMemoryStream* TMapBlobData::GetStream(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &streams_[static_cast<size_t>(index)]->Stream();
}

HRESULT TMapBlobData::AddFromFile(TCallContext& call) {
  if (!call.IsString(0)) return call.TypeMismatch();
  auto stream = std::make_unique<vcl::TMemoryStream>();
  try {
    vcl::TFileStream file(call.Text(0), vcl::fmOpenRead);
    stream->CopyFrom(file, 0);
  } catch (const vcl::Exception&) {
    // Cannot be opened or read: no stream is added.
    SetVariantString(call.Result, AnsiString());
    return S_OK;
  }
  int index = AppendStream(std::move(stream));
  // A store that has left its collection still takes the file, but its address carries port 0 and
  // store -1, which ShareStream finds nothing for.
  int port = owner_ ? owner_->HttpPort() : 0;
  int store = owner_ ? owner_->IndexOf(this) : -1;
  SetVariantString(call.Result, BlobAddress(port, store, index));
  return S_OK;
}

HRESULT TMapBlobData::ClearMember(TCallContext& call) {
  Clear();
  ClearVariant(call.Result);
  return S_OK;
}

// --- TMapBlobCollection -----------------------------------------------------

const TMapBlobCollection::Member TMapBlobCollection::kMembers[] = {
    {"Add", DISPATCH_METHOD, 0, &TMapBlobCollection::AddMember},
    {"Clear", DISPATCH_METHOD, 0, &TMapBlobCollection::ClearMember},
    {"Items", DISPATCH_PROPERTYGET, 1, &TMapBlobCollection::Items},
};

TMapBlobCollection::TMapBlobCollection()
    : TStrictObject(kMembers), lock_(std::make_shared<std::shared_mutex>()) {}

TMapBlobCollection::~TMapBlobCollection() { TakeStores(); }

// The index is a position and not a lasting identity: after Clear the next store is number 0
// again, so an old address can then reach a new store.
int TMapBlobCollection::Add() {
  auto store = com::ComPtr<TMapBlobData>::Adopt(new TMapBlobData(this, lock_));
  std::unique_lock<std::shared_mutex> guard(*lock_);
  stores_.push_back(std::move(store));
  return static_cast<int>(stores_.size()) - 1;
}

std::vector<com::ComPtr<TMapBlobData>> TMapBlobCollection::TakeStores() {
  std::vector<com::ComPtr<TMapBlobData>> gone;
  {
    std::unique_lock<std::shared_mutex> guard(*lock_);
    gone.swap(stores_);
  }
  // Scripts may keep a store after this, so its pointer back must not outlive the collection. It
  // is cleared while the local list still holds the stores; no lock is needed because ShareStream
  // does not read owner_.
  for (auto& store : gone) store->owner_ = nullptr;
  return gone;
}

void TMapBlobCollection::Clear() {
  // Released outside the lock: a store freed here frees its streams.
  TakeStores();
}

TMapBlobData* TMapBlobCollection::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return stores_[static_cast<size_t>(index)].Get();
}

int TMapBlobCollection::IndexOf(const TMapBlobData* store) const {
  for (size_t i = 0; i < stores_.size(); ++i)
    if (stores_[i].Get() == store) return static_cast<int>(i);
  return -1;
}

bool TMapBlobCollection::CopyStream(int a, int b, vcl::TMemoryStream& out) const {
  // The bytes never change and stay alive while held: the copy needs no lock.
  std::shared_ptr<const net::TIdHTTPContent> content = ShareStream(a, b);
  if (!content) return false;
  // Emptied first, or a shorter stream would leave the tail of the old contents behind it.
  out.SetSize(0);
  out.WriteBuffer(content->Data(), static_cast<int64_t>(content->Size()));
  out.SetPosition(0);
  return true;
}

std::shared_ptr<const net::TIdHTTPContent> TMapBlobCollection::ShareStream(int a, int b) const {
  // A shared lock lets several connections look up streams at once. The bounds tests and the copy
  // of the pointer happen under the same lock, so neither list can shrink between them.
  std::shared_lock<std::shared_mutex> guard(*lock_);
  if (a < 0 || static_cast<size_t>(a) >= stores_.size()) return nullptr;
  const TMapBlobData& store = *stores_[static_cast<size_t>(a)];
  if (b < 0 || static_cast<size_t>(b) >= store.streams_.size()) return nullptr;
  return store.streams_[static_cast<size_t>(b)];
}

HRESULT TMapBlobCollection::AddMember(TCallContext& call) {
  SetVariantInt(call.Result, Add());
  return S_OK;
}

HRESULT TMapBlobCollection::ClearMember(TCallContext& call) {
  Clear();
  ClearVariant(call.Result);
  return S_OK;
}

HRESULT TMapBlobCollection::Items(TCallContext& call) {
  int32_t index = 0;
  if (!call.Int(0, index)) return call.TypeMismatch();
  TMapBlobData* store = GetItem(index);
  if (!store) {
    ClearVariant(call.Result);
    return S_OK;
  }
  // The result takes over one reference, but GetItem only lends the store, hence the AddRef.
  // Without a result nobody would release it, so none is added.
  if (call.Result) {
    store->AddRef();
    SetVariantDispatch(call.Result, store);
  }
  return S_OK;
}
