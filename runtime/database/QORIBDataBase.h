#pragma once
// The script database object: one Firebird connection with one transaction
// and one query; rows as text, as HTML table rows, and blob fields as blob
// addresses the local blob server answers.
#include <memory>

#include "platform/com/ComPtr.h"
#include "platform/db/IBX.h"
#include "runtime/net/MapBlobs.h"
#include "runtime/objects/ScriptObject.h"

class TQORIBDataBase : public TStrictObject<TQORIBDataBase> {
 public:
  TQORIBDataBase(TMapBlobCollection* blobs, int port);

  // Whether the three components exist (they are made together or not at all).
  bool HasComponents() const { return database_ && transaction_ && query_; }

 protected:
  ~TQORIBDataBase() override;

 private:
  static const Member kMembers[];

  HRESULT RecordCount(TCallContext& call);
  HRESULT RecNo(TCallContext& call);
  HRESULT Connect(TCallContext& call);
  HRESULT Disconnect(TCallContext& call);
  HRESULT FieldByName(TCallContext& call);
  HRESULT GetHTMLRows(TCallContext& call);
  HRESULT SQL(TCallContext& call);

  bool Ready() const { return HasComponents() && database_->Connected() && query_->Active(); }
  AnsiString BlobField(const db::TField& field, int store);
  AnsiString Rows(int first, int last);

  std::unique_ptr<db::TIBDatabase> database_;
  std::unique_ptr<db::TIBTransaction> transaction_;
  std::unique_ptr<db::TIBQuery> query_;
  com::ComPtr<TMapBlobCollection> blobs_;
  int port_;
};
