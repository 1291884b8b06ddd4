#pragma once
// The class library's database, transaction and query components over the
// Firebird client library. A DatabaseName that is a plain file path opens
// through the embedded engine; "host:/path" or "host/port:path" reaches a
// server. Text inside is Windows-1251; the connection's character set decides
// what the server sends and receives (WIN1251 unless the parameters name one).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/SysUtils.h"

// The client library's blob id.
struct GDS_QUAD_t;

namespace db {
// Any failure of the components: the message is the server's, never a password.
class EIBError : public vcl::Exception {
 public:
  using vcl::Exception::Exception;
  // The client library's first error code (0 for the components' own errors).
  long IBErrorCode = 0;
  // The connection to the server is gone (the server ended, the network failed).
  bool ConnectionLost = false;
};

class TIBTransaction;

class TIBDatabase {
 public:
  TIBDatabase();
  ~TIBDatabase();
  TIBDatabase(const TIBDatabase&) = delete;
  TIBDatabase& operator=(const TIBDatabase&) = delete;

  AnsiString DatabaseName;
  // Connection parameters as name=value lines (user_name, password, lc_ctype,
  // sql_role_name, num_buffers, ...). A password is dropped once connected.
  std::vector<AnsiString> Params;
  // Never asks for a login: the parameters are all there is.
  bool LoginPrompt = false;
  TIBTransaction* DefaultTransaction = nullptr;

  // Raises EIBError for an unknown parameter, a bad path or a refused login.
  void Open();
  // Commits the default transaction's work first, so nothing is lost.
  void Close();
  bool Connected() const;
  // Makes a new database file at DatabaseName with the parameters' user and
  // character set, and leaves it connected.
  void CreateDatabase();
  // The character set the connection speaks ("WIN1251", "UTF8", "NONE", ...).
  const AnsiString& Charset() const { return charset_; }

  // Text of the system into the connection's character set, and back.
  std::string ToServer(const AnsiString& text) const;
  AnsiString FromServer(std::string_view bytes) const;

  // The client library's handle (an isc_db_handle).
  uint32_t* Handle() { return &handle_; }
  // Changes with every connection made: what was prepared on an earlier one is gone.
  uint64_t Serial() const { return serial_; }

  // Bounds the calls to a server made in its scope: when the server has not
  // answered within the answer timeout, the connection is given up (the call
  // fails as on a lost connection). The timeout is NUVO_FIREBIRD_TIMEOUT
  // seconds (300 unless set; 0: no bound), read at each connect; embedded
  // connections are not bounded.
  class TAnswerWait {
   public:
    explicit TAnswerWait(TIBDatabase* database);
    ~TAnswerWait();
    TAnswerWait(const TAnswerWait&) = delete;
    TAnswerWait& operator=(const TAnswerWait&) = delete;

   private:
    TIBDatabase* database_;
  };

 private:
  std::vector<uint8_t> ParameterBlock();
  void ForgetPassword();

  struct Watchdog;
  std::unique_ptr<Watchdog> watchdog_;  // for a connection to a server with a timeout
  int answerTimeout_ = 0;

  uint32_t handle_ = 0;
  uint64_t serial_ = 0;
  AnsiString charset_ = "WIN1251";
};

class TIBTransaction {
 public:
  TIBTransaction();
  ~TIBTransaction();
  TIBTransaction(const TIBTransaction&) = delete;
  TIBTransaction& operator=(const TIBTransaction&) = delete;

  TIBDatabase* DefaultDatabase = nullptr;

  void StartTransaction();
  bool InTransaction() const { return handle_ != 0; }
  void Commit();
  void Rollback();
  // Makes the work so far permanent and goes on in the same transaction.
  void CommitRetaining();
  void RollbackRetaining();

  uint32_t* Handle() { return &handle_; }

 private:
  friend class TIBDatabase;
  // The connection went with the transaction: its handle means nothing now.
  void Forget() { handle_ = 0; }

  uint32_t handle_ = 0;
};

enum class TFieldType { ftUnknown, ftString, ftInteger, ftLargeint, ftFloat, ftDate, ftTime, ftDateTime,
                        ftBoolean, ftMemo, ftBlob };

struct TFieldDef {
  AnsiString Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int Scale = 0;
  int SqlType = 0;  // the client library's column type
};

class TIBQuery;

// A field of the query's current row.
class TField {
 public:
  const AnsiString& FieldName() const;
  TFieldType DataType() const;
  bool IsBlob() const { return DataType() == TFieldType::ftBlob || DataType() == TFieldType::ftMemo; }
  bool IsNull() const;
  // The text the class library shows: numbers and dates in the pinned
  // format settings, NULL as "", CHAR with its padding; a blob's raw bytes.
  AnsiString AsString() const;

 private:
  friend class TIBQuery;
  TField(const TIBQuery* query, int index) : query_(query), index_(index) {}
  const TIBQuery* query_;
  int index_;
};

class TIBQuery {
 public:
  TIBQuery();
  ~TIBQuery();
  TIBQuery(const TIBQuery&) = delete;
  TIBQuery& operator=(const TIBQuery&) = delete;

  TIBDatabase* Database = nullptr;
  TIBTransaction* Transaction = nullptr;
  AnsiString SQL;

  // Runs the statement. One that returns rows leaves the query active on its
  // first row; any other statement is executed and leaves it closed. A failed
  // statement undoes only its own work.
  void Open();
  void Close();
  bool Active() const { return active_; }

  // 1 for the first row, 0 without rows. Moves clamp to the rows there are.
  int RecNo() const;
  void SetRecNo(int recNo);
  // Every row is fetched to count them.
  int RecordCount();
  bool Eof() const;
  int FieldCount() const { return static_cast<int>(defs_.size()); }
  // 0-based; raises EIBError outside the fields or without a current row.
  TField Fields(int index) const;
  // Case-insensitive, as the class library finds fields; raises EIBError
  // when there is no such field.
  TField FieldByName(const AnsiString& name) const;

 private:
  friend class TField;
  // Every field of every row fetched, as the server sent it, one after
  // another in one buffer: a row costs no allocation of its own.
  struct Cell {
    size_t Offset = 0;
    uint32_t Size = 0;
    bool Null = true;
  };
  size_t RowCount() const { return defs_.empty() ? 0 : cells_.size() / defs_.size(); }
  const Cell& CellOf(int index) const;
  void AddCell(bool null, const char* data, size_t size);

  // Fetches until row n (1-based) is cached or the cursor is at its end.
  void FetchTo(int64_t n);
  AnsiString Text(int index) const;
  std::string ReadBlob(::GDS_QUAD_t id) const;
  void CloseCursor();

  // Statements stay prepared on the connection, so a text run again is only
  // executed again; the one asked for longest ago makes room for a new text.
  static constexpr size_t kCachedStatements = 8;
  struct Statement;
  Statement& Prepared(const std::string& sql);
  Statement* Find(const std::string& sql);
  // Whether the text came among the last few run (and remembers it).
  bool SeenBefore(const std::string& sql);
  std::array<size_t, 64> seen_{};
  size_t seenNext_ = 0;
  std::vector<std::unique_ptr<Statement>> cache_;
  uint64_t uses_ = 0;
  Statement* statement_ = nullptr;  // the one whose cursor the rows come from
  bool active_ = false;
  bool atEnd_ = false;
  std::vector<TFieldDef> defs_;
  std::vector<Cell> cells_;
  std::string bytes_;
  int64_t current_ = 0;  // 1-based, 0 without rows
};
}  // namespace db
