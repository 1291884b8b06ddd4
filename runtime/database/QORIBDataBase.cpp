/*
 * Gives scripts one Firebird connection with one query, and hands its rows out as text, table
 * markup or blob addresses. The member table leads script names to the methods; Connect opens the
 * database and starts a transaction, SQL then replaces the open query, and the reading methods
 * work on that query's current row. Methods that walk the rows put the cursor back afterwards,
 * since scripts depend on its position. Database errors caught here become an empty, zero or false
 * answer with S_OK, while arguments of the wrong type give an error result.
 */
#include "runtime/database/QORIBDataBase.h"

#include <algorithm>
#include <limits>

namespace {
// Field text goes into pages whose links call scripts: it must stay text.
AnsiString EscapeHtml(const AnsiString& s) {
  // Each source character is replaced once in a single pass, so the ampersand of a finished
  // replacement is not escaped again.
  AnsiString out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Lines of name=value, as a parameter list holds them.
std::vector<AnsiString> Lines(const AnsiString& text) {
  // CR and LF each end a line and empty pieces are dropped, so CRLF needs no special case:
  // "a=1\r\nb=2" gives "a=1" from 0 to 3, nothing between CR and LF, then "b=2" from 5 to 8.
  std::vector<AnsiString> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == AnsiString::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}
}  // namespace

// The number after the flags is how many arguments the method uses. RecNo has -1 because it is
// read with none and written with one, and counts them itself.
const TQORIBDataBase::Member TQORIBDataBase::kMembers[] = {
    {"RecordCount", DISPATCH_PROPERTYGET, 0, &TQORIBDataBase::RecordCount},
    {"RecNo", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, -1, &TQORIBDataBase::RecNo},
    {"Connect", DISPATCH_METHOD, 2, &TQORIBDataBase::Connect},
    {"Disconnect", DISPATCH_METHOD, 0, &TQORIBDataBase::Disconnect},
    {"FieldByName", DISPATCH_METHOD, 2, &TQORIBDataBase::FieldByName},
    {"GetHTMLRows", DISPATCH_METHOD, 3, &TQORIBDataBase::GetHTMLRows},
    {"SQL", DISPATCH_METHOD, 1, &TQORIBDataBase::SQL},
};

// The parts are wired through locals and moved into the members last, so an exception on the way
// leaves all three null. Moving a unique_ptr keeps the object's address, so the raw pointers
// between them stay valid.
TQORIBDataBase::TQORIBDataBase(TMapBlobCollection* blobs, int port)
    : TStrictObject(kMembers), blobs_(blobs), port_(port) {
  try {
    auto database = std::make_unique<db::TIBDatabase>();
    auto transaction = std::make_unique<db::TIBTransaction>();
    auto query = std::make_unique<db::TIBQuery>();
    database->DefaultTransaction = transaction.get();
    database->LoginPrompt = false;
    transaction->DefaultDatabase = database.get();
    query->Database = database.get();
    query->Transaction = transaction.get();
    database_ = std::move(database);
    transaction_ = std::move(transaction);
    query_ = std::move(query);
  } catch (const std::exception&) {
    // Without components every member answers as for a closed database.
  }
}

TQORIBDataBase::~TQORIBDataBase() {
  // The work of the transaction is kept: closing the database commits it.
  try {
    if (query_) query_->Close();
    if (database_) database_->Close();
  } catch (const std::exception&) {
  }
  // The query goes first because it holds plain pointers to the other two.
  query_.reset();
  database_.reset();
  transaction_.reset();
}

HRESULT TQORIBDataBase::RecordCount(TCallContext& call) {
  int count = 0;
  try {
    if (HasComponents() && query_->Active()) {
      // The row is remembered and set again so that counting does not move the script's position;
      // 0 means there is no row to return to.
      const int at = query_->RecNo();
      count = query_->RecordCount();
      if (at > 0) query_->SetRecNo(at);
    }
  } catch (const db::EIBError&) {
    count = 0;
  }
  if (call.Result) SetVariantInt(call.Result, count);
  return S_OK;
}

HRESULT TQORIBDataBase::RecNo(TCallContext& call) {
  if (call.Flags & DISPATCH_PROPERTYPUT) {
    if (call.Count() != 1) return call.BadParamCount();
    int32_t n = 0;
    if (!call.Int(0, n)) return call.TypeMismatch();
    // A move that fails, or one without an open query, is ignored and still answered with S_OK.
    try {
      if (HasComponents() && query_->Active()) query_->SetRecNo(n);
    } catch (const db::EIBError&) {
    }
    return S_OK;
  }
  if (call.Count() != 0) return call.BadParamCount();
  if (call.Result) SetVariantInt(call.Result, HasComponents() ? query_->RecNo() : 0);
  return S_OK;
}

HRESULT TQORIBDataBase::Connect(TCallContext& call) {
  if (!call.IsString(0) || !call.IsString(1)) return DISP_E_TYPEMISMATCH;
  bool ok = false;
  if (HasComponents()) {
    try {
      // The old connection is closed before the name and parameters change, so a failed Connect
      // leaves the object disconnected rather than on the former database.
      query_->Close();
      database_->Close();
      database_->DatabaseName = call.Text(0);
      database_->Params = Lines(call.Text(1));
      database_->Open();
      transaction_->StartTransaction();
      ok = true;
    } catch (const db::EIBError&) {
      ok = false;
    }
    // Whatever happened, the parameters (and any password) are gone now.
    database_->Params.clear();
  }
  if (call.Result) SetVariantBool(call.Result, ok);
  return S_OK;
}

HRESULT TQORIBDataBase::Disconnect(TCallContext&) {
  if (!HasComponents()) return S_OK;
  try {
    query_->Close();
    database_->Close();
  } catch (const db::EIBError&) {
  }
  return S_OK;
}

AnsiString TQORIBDataBase::BlobField(const db::TField& field, int store) {
  TMapBlobData* blob = blobs_ ? blobs_->GetItem(store) : nullptr;
  if (!blob) return AnsiString();
  const AnsiString bytes = field.AsString();
  // Complete before the server can see it: it reads on its own threads.
  auto stream = std::make_unique<vcl::TMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end; readers must start at the first byte.
  stream->SetPosition(0);
  const int n = blob->AppendStream(std::move(stream));
  return BlobAddress(port_, store, n);
}

HRESULT TQORIBDataBase::FieldByName(TCallContext& call) {
  int32_t store = 0;
  if (!call.IsString(0) || !call.Int(1, store)) return DISP_E_TYPEMISMATCH;
  AnsiString text;
  try {
    if (Ready()) {
      db::TField field = query_->FieldByName(call.Text(0));
      // Reading a blob field appends a stream to the store each time, and the script gets its
      // address instead of the bytes.
      text = field.DataType() == db::TFieldType::ftBlob ? BlobField(field, store) : field.AsString();
    }
  } catch (const std::exception&) {
    text.clear();
  }
  if (call.Result) SetVariantString(call.Result, text);
  return S_OK;
}

AnsiString TQORIBDataBase::Rows(int first, int last) {
  const int count = query_->RecordCount();
  // Past the rows there are nothing repeats: the range is the rows themselves.
  first = std::max(first, 1);
  // With 4 rows, a request for 0 to 10 becomes 1 to 4, and one for 5 to 9 becomes 5 to 4, which
  // gives empty text.
  last = std::min(last, count);
  AnsiString html;
  if (first > last) return html;
  const int at = query_->RecNo();
  for (int r = first; r <= last; ++r) {
    query_->SetRecNo(r);
    html += "<tr>";
    for (int f = 0; f < query_->FieldCount(); ++f) html += "<td>" + EscapeHtml(query_->Fields(f).AsString()) + "</td>";
    html += "</tr>";
  }
  if (at > 0) query_->SetRecNo(at);
  return html;
}

HRESULT TQORIBDataBase::GetHTMLRows(TCallContext& call) {
  int32_t first = 0, last = 0, format = 0;
  if (!call.Int(0, first) || !call.Int(1, last) || !call.Int(2, format)) return DISP_E_TYPEMISMATCH;
  AnsiString html;
  try {
    // Formats other than 0 give empty text, not an error.
    if (format == 0 && Ready()) html = Rows(first, last);
  } catch (const std::exception&) {
    html.clear();
  }
  if (call.Result) SetVariantString(call.Result, html);
  return S_OK;
}

HRESULT TQORIBDataBase::SQL(TCallContext& call) {
  if (!call.IsString(0)) return DISP_E_TYPEMISMATCH;
  if (!HasComponents()) {
    if (call.Result) SetVariantBool(call.Result, false);
    return S_OK;
  }
  if (!database_->Connected()) return S_OK;
  bool ok = false;
  try {
    // An open transaction is kept, so successive statements share it.
    if (!transaction_->InTransaction()) transaction_->StartTransaction();
    // The former rows are closed before the text changes, so after a failed statement they are
    // gone too.
    query_->Close();
    query_->SQL = call.Text(0);
    query_->Open();
    ok = true;
  } catch (const db::EIBError&) {
    ok = false;
  }
  if (call.Result) SetVariantBool(call.Result, ok);
  return S_OK;
}
