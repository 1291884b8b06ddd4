#pragma once
// Blobs: a collection of stores, each a list of byte streams, served to the
// local machine by the blob server. The collection is the one structure the
// GUI thread shares with the server's connection threads: everything the
// server reads is changed under the collection's lock. A stream never
// changes once stored, so the server sends its bytes without a copy, holding
// them until the send ends, and never touches a script object's reference count.
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "platform/net/HttpServer.h"
#include "platform/vcl/Classes.h"
#include "runtime/objects/ScriptObject.h"

class TMapBlobCollection;

// "http://127.0.0.1:" port "/blob?" store "&" stream.
AnsiString BlobAddress(int port, int store, int stream);
// A text that begins with "http://127.0.0.1" and holds "blob?" after it, with
// an "&" after that: the two indexes around the first "&", read leniently.
// The port and path are not looked at.
bool ParseBlobAddress(std::string_view text, int& store, int& stream);
// Leading white space and a sign, then decimal digits up to the first other
// character; no digits give 0. Values beyond 32 bits stop at the limit.
int LenientInt(std::string_view s);

class TMapBlobData : public TStrictObject<TMapBlobData> {
 public:
  // The collection that holds the store; null once the store left it.
  TMapBlobCollection* Owner() const { return owner_; }

  // Appends a new empty stream; its index.
  int AddStream();
  // Appends a stream that is complete already: a stream the server can see
  // never changes afterwards. Its index.
  int AppendStream(std::unique_ptr<vcl::TMemoryStream> stream);
  void Clear();
  // Null outside the list. Read-only: the server may be copying it.
  const vcl::TMemoryStream* GetStream(int index) const;
  int Count() const { return static_cast<int>(streams_.size()); }

 protected:
  ~TMapBlobData() override;

 private:
  friend class TMapBlobCollection;
  TMapBlobData(TMapBlobCollection* owner, std::shared_ptr<std::shared_mutex> lock);
  static const Member kMembers[];

  HRESULT AddFromFile(TCallContext& call);
  HRESULT ClearMember(TCallContext& call);

  TMapBlobCollection* owner_;
  std::shared_ptr<std::shared_mutex> lock_;
  std::vector<std::shared_ptr<const net::TIdHTTPContent>> streams_;
};

class TMapBlobCollection : public TStrictObject<TMapBlobCollection> {
 public:
  TMapBlobCollection();

  // A new empty store owned by this collection; its index.
  int Add();
  // Releases every store; stores a script still holds leave the collection.
  void Clear();
  // Borrowed; null outside 0..Count()-1.
  TMapBlobData* GetItem(int index) const;
  int IndexOf(const TMapBlobData* store) const;
  int Count() const { return static_cast<int>(stores_.size()); }

  // The blob server's port for the addresses built from this collection; 0 while none runs.
  int HttpPort() const { return httpPort_; }
  void SetHttpPort(int port) { httpPort_ = port; }

  // Any thread: copies all bytes of stream b of store a; false when either is missing.
  bool CopyStream(int a, int b, vcl::TMemoryStream& out) const;
  // Any thread: the bytes of stream b of store a, held for as long as the
  // caller keeps them even when the store lets them go; null when missing.
  std::shared_ptr<const net::TIdHTTPContent> ShareStream(int a, int b) const;

 protected:
  ~TMapBlobCollection() override;

 private:
  static const Member kMembers[];
  HRESULT AddMember(TCallContext& call);
  HRESULT ClearMember(TCallContext& call);
  HRESULT Items(TCallContext& call);
  // Takes the stores out under the lock; the caller releases them.
  std::vector<com::ComPtr<TMapBlobData>> TakeStores();

  std::shared_ptr<std::shared_mutex> lock_;
  // The stores hold no reference back, so releasing the collection frees them.
  std::vector<com::ComPtr<TMapBlobData>> stores_;
  int httpPort_ = 0;
};
