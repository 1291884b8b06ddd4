/*
 * Runs SQL on a Firebird server through its C client library, behind database, transaction, query
 * and field classes. A query needs a connected database and an active transaction before Open,
 * which converts the text to the connection's character set, runs it and fetches the first row.
 * Further rows are fetched on demand and kept as raw bytes; fields turn them into text when asked.
 * Prepared statements are cached per query and tied to one connection by its serial number. Calls
 * that may wait for the server are watched by a separate thread, and client failures become
 * EIBError through Raise.
 */
#include "platform/db/IBX.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

// The class members hold handles as plain 32-bit words, and their addresses go straight to the
// client library. A client with pointer-sized handles would write past them, so such a build stops
// here.
static_assert(sizeof(isc_db_handle) == sizeof(uint32_t), "handles are kept as 32-bit words");

namespace db {
namespace {
// Used for both immediate and prepared statements, so a text means the same whichever way it runs.
// In dialect 3 double quotes enclose identifiers, not strings.
constexpr short kDialect = 3;
// A blob larger than this is refused rather than read into memory.
constexpr size_t kMaxBlobBytes = size_t{512} << 20;

// The client library's message for a failed call.
[[noreturn]] void Raise(const ISC_STATUS* status, const AnsiString& what) {
  AnsiString message = what;
  long code = 0;
  bool lost = false;
  // Codes stand after each isc_arg_gds; the other arguments are skipped by their kind.
  for (const ISC_STATUS* s = status; s + 1 < status + ISC_STATUS_LENGTH && *s != isc_arg_end;) {
    // Entries are normally a kind and a value. A counted string takes three words (kind, length,
    // pointer), so one more is skipped below; otherwise its pointer would be read as the next
    // kind.
    const ISC_STATUS kind = *s++;
    const ISC_STATUS value = *s++;
    if (kind == isc_arg_cstring) ++s;
    if (kind != isc_arg_gds) continue;
    // The first code is the one reported. The search for a lost connection goes on through the
    // later codes, since the network error may stand behind a more general one.
    if (code == 0) code = static_cast<long>(value);
    switch (value) {
      case isc_network_error:
      case isc_net_read_err:
      case isc_net_write_err:
      case isc_lost_db_connection:
      case isc_conn_lost:
      case isc_att_shutdown: lost = true; break;
      default: break;
    }
  }
  char line[512];
  const ISC_STATUS* p = status;
  bool first = true;
  // Each call moves p past the message it has written and gives 0 at the end. The first message
  // follows the caller's text after a colon, and the others get lines of their own.
  while (fb_interpret(line, sizeof line, &p) > 0) {
    message += first ? ": " : "\r\n";
    message += line;
    first = false;
  }
  EIBError error(message);
  error.IBErrorCode = code;
  error.ConnectionLost = lost;
  throw error;
}

// Names the parameter block knows, as the class library spells them.
struct TParamName {
  const char* Name;
  uint8_t Tag;
  // True: the value is written as a four-byte integer; false: as text.
  bool Numeric;
};
constexpr TParamName kParams[] = {
    {"user_name", isc_dpb_user_name, false},     {"password", isc_dpb_password, false},
    {"lc_ctype", isc_dpb_lc_ctype, false},       {"sql_role_name", isc_dpb_sql_role_name, false},
    {"num_buffers", isc_dpb_num_buffers, true},  {"connect_timeout", isc_dpb_connect_timeout, true},
    {"sql_dialect", isc_dpb_sql_dialect, true},
};

// Splits at the first equals sign, so the value may contain more of them: "password=a=b" gives
// "password" and "a=b". The name is trimmed and lowered for lookup; the value is left exactly as
// written. False means no equals sign or an empty name.
bool SplitParam(const AnsiString& line, AnsiString& name, AnsiString& value) {
  size_t eq = line.find('=');
  if (eq == AnsiString::npos) return false;
  name = text::AnsiLowerCase(vcl::Trim(std::string_view(line).substr(0, eq)));
  value = line.substr(eq + 1);
  return !name.empty();
}

// Wipes text that held a secret before its memory goes back.
void Wipe(std::string& s) {
  // Volatile keeps the compiler from dropping writes to memory that is not read again.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// For example, 1 January 2000 is day 51544 on the server, and 51544 - 15018 = 36526 in the class
// library.
double SqlDateToDateTime(ISC_DATE d) {
  // Days since 17 November 1858; the class library counts from 30 December 1899.
  return static_cast<double>(d) - 15018.0;
}

double SqlTimeToFraction(ISC_TIME t) { return static_cast<double>(t) / (86400.0 * ISC_TIME_SECONDS_PRECISION); }

// NUMERIC and DECIMAL columns arrive as whole numbers with a negative power of ten: 12345 with
// scale -2 becomes 123.45.
AnsiString ScaledText(int64_t v, int scale) {
  if (scale >= 0) return vcl::IntToStr(v);
  return vcl::FloatToStr(static_cast<double>(v) / std::pow(10.0, -scale));
}

// INSERT, UPDATE or DELETE without RETURNING: a statement that answers no
// row and leaves the transaction as it is. Anything else (or a doubt, such as
// a comment first) goes through a prepared statement.
bool ChangesRowsOnly(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  size_t end = i;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
  // The first word must end at white space. A lone "DELETE" or a word followed by a bracket counts
  // as doubt and takes the prepared route.
  if (end == sql.size() || !std::isspace(static_cast<unsigned char>(sql[end]))) return false;
  std::string word(sql.substr(i, end - i));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (word != "INSERT" && word != "UPDATE" && word != "DELETE") return false;
  static constexpr std::string_view kReturning = "RETURNING";
  // Looks for the word anywhere, even inside a string literal or a longer name. A false match only
  // costs a prepare, while a missed one would lose the returned row.
  auto it = std::search(sql.begin(), sql.end(), kReturning.begin(), kReturning.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == b;
  });
  return it == sql.end();
}

TFieldType TypeOf(const XSQLVAR& var) {
  // The lowest bit of sqltype says that the column may be NULL; it is masked off to leave the bare
  // type.
  switch (var.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING: return TFieldType::ftString;
    case SQL_SHORT:
    // A negative scale means a decimal fraction stored as an integer, so the column is presented
    // as a float.
    case SQL_LONG: return var.sqlscale < 0 ? TFieldType::ftFloat : TFieldType::ftInteger;
    case SQL_INT64: return var.sqlscale < 0 ? TFieldType::ftFloat : TFieldType::ftLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return TFieldType::ftFloat;
    case SQL_TYPE_DATE: return TFieldType::ftDate;
    case SQL_TYPE_TIME: return TFieldType::ftTime;
    case SQL_TIMESTAMP: return TFieldType::ftDateTime;
    case SQL_BOOLEAN: return TFieldType::ftBoolean;
    // Blob subtype 1 is text, which is later converted from the connection's character set; other
    // blobs stay raw bytes.
    case SQL_BLOB: return var.sqlsubtype == 1 ? TFieldType::ftMemo : TFieldType::ftBlob;
    default: return TFieldType::ftUnknown;
  }
}
}  // namespace

// ---- database

// A thread that gives up the connection when a call to the server has waited
// longer than the timeout for its answer. Calls nest; the outermost arms it.
struct TIBDatabase::Watchdog {
  // Guards the fields below, which are shared by the calling thread and the watching one.
  std::mutex Lock;
  std::condition_variable Changed;
  bool Ending = false;
  int Depth = 0;
  bool Fired = false;        // the call armed for was given up; wait for the next
  isc_db_handle Handle = 0;  // the connection of the call being waited for
  std::chrono::steady_clock::time_point Deadline{};
  std::thread Thread;  // last: it starts on the fields above

  Watchdog() : Thread([this] { Run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(Lock);
      // Set under the lock, so Run cannot test Ending, miss the notification and then sleep on,
      // which would leave join waiting forever.
      Ending = true;
    }
    Changed.notify_all();
    Thread.join();
  }

  void Arm(isc_db_handle handle, int seconds) {
    std::lock_guard<std::mutex> hold(Lock);
    // A nested call leaves the outer deadline alone: it has what remains of that time, not a fresh
    // allowance.
    if (Depth++ > 0) return;
    Handle = handle;
    Fired = false;
    Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Changed.notify_all();
  }

  void Disarm() {
    std::lock_guard<std::mutex> hold(Lock);
    // Nobody is woken here. The thread may sleep on to the old deadline, but then finds Depth at 0
    // and cancels nothing.
    if (Depth > 0) --Depth;
  }

  void Run() {
    std::unique_lock<std::mutex> hold(Lock);
    while (!Ending) {
      // With no call to watch, or one already given up, there is no deadline to wait for; only Arm
      // or the destructor wakes the thread.
      if (Depth == 0 || Fired) {
        Changed.wait(hold);
        continue;
      }
      // Copied because the wait releases the lock, and Arm may set a new deadline meanwhile.
      const auto deadline = Deadline;
      // Cancels only when the time ran out on the very call being watched. If one call ends and
      // another is armed during the wait, the deadlines differ and the loop starts again with the
      // new one.
      if (Changed.wait_until(hold, deadline) != std::cv_status::timeout || Depth == 0 || Deadline != deadline)
        continue;
      // Closing our side unblocks the waiting call; the server rolls back what was open.
      ISC_STATUS_ARRAY status{};
      isc_db_handle h = Handle;
      // The lock stays held here, so Disarm waits for the cancel to finish and the watched call
      // cannot give way to another in between. The blocked call then returns an error to its own
      // thread.
      fb_cancel_operation(status, &h, fb_cancel_abort);
      Fired = true;
    }
  }
};

// Decides once whether this wait is watched. A null database_ means it is not, and the destructor
// then leaves Depth alone. Keeping the decision matters in TIBDatabase::Close, where the handle is
// cleared between arming and disarming.
TIBDatabase::TAnswerWait::TAnswerWait(TIBDatabase* database)
    : database_(database && database->watchdog_ && database->answerTimeout_ > 0 && database->Connected() ? database
                                                                                                       : nullptr) {
  if (database_) database_->watchdog_->Arm(database_->handle_, database_->answerTimeout_);
}

TIBDatabase::TAnswerWait::~TAnswerWait() {
  if (database_) database_->watchdog_->Disarm();
}

namespace {
// "host:path" and "host/port:path" name a database on a server; a path of
// this machine starts with a slash (or a drive letter, "C:").
bool OnServer(const AnsiString& name) {
  // A colon at position 1 is a drive letter: "C:\a.fdb" is local, while "srv:/data/a.fdb" has its
  // colon at 3 and is on a server.
  const size_t colon = name.find(':');
  return colon != AnsiString::npos && colon > 1 && name[0] != '/' && name[0] != '\\';
}

int AnswerTimeoutSetting() {
  const char* v = std::getenv("NUVO_FIREBIRD_TIMEOUT");
  // Seconds to wait for an answer. Unset, empty, negative or partly numeric text such as "10s"
  // gives 300; 0 turns watching off, and the upper limit is one day.
  if (!v || !*v) return 300;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (*end != 0 || n < 0) return 300;
  return static_cast<int>(std::min<long>(n, 86400));
}
}  // namespace

TIBDatabase::TIBDatabase() = default;

TIBDatabase::~TIBDatabase() {
  try {
    Close();
  } catch (const EIBError&) {
    // Going anyway: the server keeps what was committed.
  }
  // Goes after Close, which still uses it to bound the commit and the detach.
  watchdog_.reset();
  for (AnsiString& p : Params) Wipe(p);
}

bool TIBDatabase::Connected() const { return handle_ != 0; }

// Builds a version byte followed by a tag, a length byte and the value for each parameter. Also
// sets charset_, which ToServer and FromServer rely on, so it must run before any text is
// exchanged. Blank lines are skipped; unknown names are refused.
std::vector<uint8_t> TIBDatabase::ParameterBlock() {
  std::vector<uint8_t> dpb{isc_dpb_version1};
  bool hasCharset = false;
  for (const AnsiString& line : Params) {
    AnsiString name, value;
    if (vcl::Trim(line).empty()) continue;
    if (!SplitParam(line, name, value)) throw EIBError("Invalid database parameter: " + line.substr(0, line.find('=')));
    const TParamName* known = nullptr;
    for (const TParamName& p : kParams)
      if (name == p.Name) known = &p;
    if (!known) throw EIBError("Unknown database parameter: " + name);
    dpb.push_back(known->Tag);
    if (known->Numeric) {
      int32_t n = 0;
      if (!vcl::TryStrToInt(vcl::Trim(value), n)) throw EIBError("Invalid value of database parameter " + name);
      dpb.push_back(4);
      // Lowest byte first: num_buffers=2048 becomes the length 4 and then 0, 8, 0, 0.
      for (int i = 0; i < 4; ++i) dpb.push_back(static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i)));
      continue;
    }
    // The length takes a single byte in this form of the block, so 255 is the longest value it can
    // describe.
    if (value.size() > 255) throw EIBError("Database parameter too long: " + name);
    if (known->Tag == isc_dpb_lc_ctype) {
      hasCharset = true;
      charset_ = text::AnsiUpperCase(vcl::Trim(value));
    }
    dpb.push_back(static_cast<uint8_t>(value.size()));
    dpb.insert(dpb.end(), value.begin(), value.end());
  }
  if (!hasCharset) {
    // The system's own text: the server transliterates whatever the database holds.
    charset_ = "WIN1251";
    const char* cs = "WIN1251";
    dpb.push_back(isc_dpb_lc_ctype);
    dpb.push_back(static_cast<uint8_t>(std::strlen(cs)));
    dpb.insert(dpb.end(), cs, cs + std::strlen(cs));
  }
  return dpb;
}

// Called after an attempt to connect or create, whether or not it succeeded. Params must be given
// the password again before the next attempt that needs one.
void TIBDatabase::ForgetPassword() {
  std::erase_if(Params, [](AnsiString& line) {
    AnsiString name, value;
    if (!SplitParam(line, name, value) || name != "password") return false;
    Wipe(line);
    return true;
  });
}

void TIBDatabase::Open() {
  if (Connected()) return;
  std::vector<uint8_t> dpb = ParameterBlock();
  ISC_STATUS_ARRAY status{};
  std::string path = text::AnsiToUtf8(DatabaseName);
  isc_db_handle h = 0;
  // The handle goes into a local first, so a failed attempt leaves the object unconnected.
  const bool failed = isc_attach_database(status, 0, path.c_str(), &h, static_cast<short>(dpb.size()),
                                          reinterpret_cast<const ISC_SCHAR*>(dpb.data())) != 0;
  std::fill(dpb.begin(), dpb.end(), 0);
  ForgetPassword();
  if (failed) Raise(status, "Cannot connect to " + DatabaseName);
  handle_ = h;
  // A new number for each connection lets queries recognise cached statements that belonged to an
  // earlier one.
  ++serial_;
  // A local database gets 0, which makes TAnswerWait do nothing.
  answerTimeout_ = OnServer(DatabaseName) ? AnswerTimeoutSetting() : 0;
  // The thread is started once and then kept for later connections of this object.
  if (answerTimeout_ > 0 && !watchdog_) watchdog_ = std::make_unique<Watchdog>();
}

void TIBDatabase::CreateDatabase() {
  if (Connected()) Close();
  AnsiString user = "SYSDBA", password, charset;
  // Only the user, password and character set count here; other parameters have no effect on
  // creation.
  for (const AnsiString& line : Params) {
    AnsiString name, value;
    if (!SplitParam(line, name, value)) continue;
    if (name == "user_name") user = value;
    if (name == "password") password = value;
    if (name == "lc_ctype") charset = value;
  }
  // Makes an SQL string literal by doubling each quote inside: O'Neil becomes 'O''Neil'.
  auto quoted = [](const AnsiString& s) {
    AnsiString q = "'";
    for (char c : s) q += c == '\'' ? AnsiString("''") : AnsiString(1, c);
    return q + "'";
  };
  AnsiString sql = "CREATE DATABASE " + quoted(DatabaseName) + " USER " + quoted(user);
  if (!password.empty()) sql += " PASSWORD " + quoted(password);
  if (!charset.empty()) sql += " DEFAULT CHARACTER SET " + charset;
  std::string bytes = text::AnsiToUtf8(sql);
  Wipe(sql);
  Wipe(password);
  ISC_STATUS_ARRAY status{};
  isc_db_handle h = 0;
  isc_tr_handle tr = 0;
  // Both handles start at zero because there is nothing to attach to yet. The statement itself
  // makes the connection and returns it in h.
  const bool failed = isc_dsql_execute_immediate(status, &h, &tr, 0, bytes.c_str(), kDialect, nullptr) != 0;
  Wipe(bytes);
  ForgetPassword();
  if (failed) Raise(status, "Cannot create " + DatabaseName);
  handle_ = h;
  ++serial_;
  // Without a character set the database has NONE, and text then passes in both directions
  // unchanged.
  charset_ = charset.empty() ? AnsiString("NONE") : text::AnsiUpperCase(charset);
}

void TIBDatabase::Close() {
  if (!Connected()) return;
  // The work is kept; work that cannot be committed is undone, and the
  // connection goes either way. A connection already lost has nothing left
  // to keep or to undo: closing it only lets the handles go.
  AnsiString failure;
  bool lost = false;
  if (DefaultTransaction && DefaultTransaction->InTransaction()) {
    try {
      DefaultTransaction->Commit();
    } catch (const EIBError& e) {
      // Kept rather than thrown at once, so that the connection is still closed below.
      failure = e.Message();
      lost = e.ConnectionLost;
      try {
        if (!lost) DefaultTransaction->Rollback();
      } catch (const EIBError&) {
      }
    }
  }
  ISC_STATUS_ARRAY status{};
  isc_db_handle h = handle_;
  bool detachFailed = false;
  {
    // Made before the handle is cleared, since a wait is armed only for a connected database.
    TAnswerWait wait(this);
    // Cleared before the call, so the object counts as closed even if the detach fails.
    handle_ = 0;
    detachFailed = isc_detach_database(status, &h) != 0;
  }
  if (DefaultTransaction) DefaultTransaction->Forget();
  if (detachFailed && !lost) {
    try {
      Raise(status, "Cannot disconnect from " + DatabaseName);
    } catch (const EIBError& e) {
      // Losing the connection while leaving it achieves the same end, so it is not reported.
      if (!e.ConnectionLost) throw;
    }
  }
  if (!failure.empty() && !lost) throw EIBError(failure);
}

// Converts only for the Unicode sets. With any other set the bytes are sent as they stand, so the
// connection's set has to match the program's own text.
std::string TIBDatabase::ToServer(const AnsiString& text) const {
  if (charset_ == "UTF8" || charset_ == "UNICODE_FSS") return text::AnsiToUtf8(text);
  return text;
}

AnsiString TIBDatabase::FromServer(std::string_view bytes) const {
  if (charset_ == "UTF8" || charset_ == "UNICODE_FSS") return text::Utf8ToAnsi(bytes);
  return AnsiString(bytes);
}

// ---- transaction

TIBTransaction::TIBTransaction() = default;

// A transaction still open is committed, not rolled back; a caller who wants its work undone must
// call Rollback first. Errors are swallowed because an exception must not leave a destructor.
TIBTransaction::~TIBTransaction() {
  if (!InTransaction()) return;
  try {
    Commit();
  } catch (const EIBError&) {
  }
}

void TIBTransaction::StartTransaction() {
  if (!DefaultDatabase || !DefaultDatabase->Connected()) throw EIBError("Database not connected");
  if (InTransaction()) throw EIBError("Transaction is active");
  // Read committed with record versions: a read takes the latest committed version of a row
  // instead of waiting for a writer. A conflicting change does wait for the other transaction to
  // end, and on a server the answer timeout bounds that wait.
  static const ISC_SCHAR tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                  isc_tpb_wait};
  ISC_STATUS_ARRAY status{};
  isc_tr_handle h = 0;
  TIBDatabase::TAnswerWait wait(DefaultDatabase);
  if (isc_start_transaction(status, &h, 1, DefaultDatabase->Handle(), static_cast<unsigned short>(sizeof tpb), tpb))
    Raise(status, "Cannot start a transaction");
  handle_ = h;
}

void TIBTransaction::Commit() {
  if (!InTransaction()) return;
  ISC_STATUS_ARRAY status{};
  TIBDatabase::TAnswerWait wait(DefaultDatabase);
  // On failure the handle is kept, which lets TIBDatabase::Close try a rollback afterwards.
  if (isc_commit_transaction(status, &handle_)) Raise(status, "Cannot commit");
  handle_ = 0;
}

void TIBTransaction::Rollback() {
  if (!InTransaction()) return;
  ISC_STATUS_ARRAY status{};
  TIBDatabase::TAnswerWait wait(DefaultDatabase);
  if (isc_rollback_transaction(status, &handle_)) Raise(status, "Cannot roll back");
  handle_ = 0;
}

// Makes the work permanent but keeps the transaction going under the same handle, so handle_ is
// not cleared and no new StartTransaction is needed.
void TIBTransaction::CommitRetaining() {
  if (!InTransaction()) return;
  ISC_STATUS_ARRAY status{};
  TIBDatabase::TAnswerWait wait(DefaultDatabase);
  if (isc_commit_retaining(status, &handle_)) Raise(status, "Cannot commit");
}

void TIBTransaction::RollbackRetaining() {
  if (!InTransaction()) return;
  ISC_STATUS_ARRAY status{};
  TIBDatabase::TAnswerWait wait(DefaultDatabase);
  if (isc_rollback_retaining(status, &handle_)) Raise(status, "Cannot roll back");
}

// ---- query

struct TIBQuery::Statement {
  isc_stmt_handle Handle = 0;
  std::string Text;     // what it was prepared from, as sent; empty: not prepared
  uint64_t Serial = 0;  // the connection it belongs to
  uint64_t Used = 0;    // when it was last asked for, to replace the oldest
  bool CursorOpen = false;
  // Kept as bytes because XSQLDA has a variable length. Its columns point into Buffers and Nulls,
  // so those may not be resized without a new Bind.
  std::vector<uint8_t> Area;  // the output descriptor
  std::vector<std::vector<char>> Buffers;
  std::vector<short> Nulls;
  int Type = 0;

  XSQLDA* Out() { return reinterpret_cast<XSQLDA*>(Area.data()); }

  void Allocate(int count) {
    // Even a statement without columns gets room for one, so the descriptor is always complete.
    // sqln tells the server how many columns fit.
    Area.assign(XSQLDA_LENGTH(std::max(count, 1)), 0);
    Out()->version = SQLDA_VERSION1;
    Out()->sqln = static_cast<short>(std::max(count, 1));
  }

  // Room for every output column, described by the server.
  void Bind() {
    XSQLDA* out = Out();
    Buffers.assign(static_cast<size_t>(out->sqld), {});
    Nulls.assign(static_cast<size_t>(out->sqld), 0);
    for (int i = 0; i < out->sqld; ++i) {
      XSQLVAR& v = out->sqlvar[i];
      size_t size = static_cast<size_t>(std::max<short>(v.sqllen, 0));
      // A VARCHAR is preceded by a two-byte length that sqllen leaves out.
      if ((v.sqltype & ~1) == SQL_VARYING) size += 2;
      // At least eight bytes, so that a column of zero length still has a real address.
      Buffers[static_cast<size_t>(i)].assign(std::max<size_t>(size, 8), 0);
      v.sqldata = Buffers[static_cast<size_t>(i)].data();
      v.sqlind = &Nulls[static_cast<size_t>(i)];
      v.sqltype |= 1;  // every column may be NULL: the indicator is always read
    }
  }

  void CloseCursor() {
    if (!CursorOpen) return;
    CursorOpen = false;
    ISC_STATUS_ARRAY status{};
    // Ends the result but keeps the prepared statement for another run; Drop gives up the handle
    // as well.
    isc_dsql_free_statement(status, &Handle, DSQL_close);
  }

  void Drop() {
    CursorOpen = false;
    Text.clear();
    if (!Handle) return;
    ISC_STATUS_ARRAY status{};
    isc_dsql_free_statement(status, &Handle, DSQL_drop);
    Handle = 0;
  }
};

TIBQuery::TIBQuery() = default;

TIBQuery::~TIBQuery() {
  try {
    Close();
  } catch (const EIBError&) {
  }
  // Handles of a connection still open go back to it; those of a closed one went with it.
  if (Database && Database->Connected())
    for (auto& s : cache_)
      if (s->Serial == Database->Serial()) s->Drop();
}

void TIBQuery::CloseCursor() {
  if (statement_) statement_->CloseCursor();
  statement_ = nullptr;
}

void TIBQuery::Close() {
  CloseCursor();
  active_ = false;
  atEnd_ = false;
  defs_.clear();
  // A large result gives its memory back; a small one keeps it for the next.
  constexpr size_t kKept = size_t{1} << 20;
  // Swapped with an empty one because clear alone keeps the capacity. The limit is 1 MiB for each
  // store.
  if (bytes_.capacity() > kKept) std::string().swap(bytes_);
  if (cells_.capacity() * sizeof(Cell) > kKept) std::vector<Cell>().swap(cells_);
  bytes_.clear();
  cells_.clear();
  current_ = 0;
}

// Appends one value; cells run row by row, in column order. A cell keeps an offset rather than a
// pointer because bytes_ may move as it grows. A NULL adds a cell but no bytes.
void TIBQuery::AddCell(bool null, const char* data, size_t size) {
  Cell c;
  c.Null = null;
  if (!null) {
    c.Offset = bytes_.size();
    c.Size = static_cast<uint32_t>(size);
    bytes_.append(data, size);
  }
  cells_.push_back(c);
}

const TIBQuery::Cell& TIBQuery::CellOf(int index) const {
  // Rows count from 1, so there must be a current one. Row 3, column index 1 of a four-column
  // result is cell (3 - 1) * 4 + 1 = 9.
  return cells_[static_cast<size_t>(current_ - 1) * defs_.size() + static_cast<size_t>(index)];
}

TIBQuery::Statement* TIBQuery::Find(const std::string& sql) {
  // Handles of an earlier connection are gone with it: forgotten, never freed.
  std::erase_if(cache_, [this](const std::unique_ptr<Statement>& s) { return s->Serial != Database->Serial(); });
  for (auto& s : cache_)
    if (s->Text.size() == sql.size() && s->Text == sql) return s.get();
  return nullptr;
}

// Remembers hashes of recent texts in a ring, the newest replacing the oldest. Asking also records
// the text. Two texts with the same hash only cause one of them to be prepared sooner than needed.
bool TIBQuery::SeenBefore(const std::string& sql) {
  const size_t h = std::hash<std::string>{}(sql);
  if (std::find(seen_.begin(), seen_.end(), h) != seen_.end()) return true;
  seen_[seenNext_] = h;
  seenNext_ = (seenNext_ + 1) % seen_.size();
  return false;
}

TIBQuery::Statement& TIBQuery::Prepared(const std::string& sql) {
  ++uses_;
  if (Statement* s = Find(sql)) {
    s->Used = uses_;
    return *s;
  }
  // A new text goes into a handle of its own while there is room, else into
  // the one asked for longest ago: preparing there frees what it held.
  Statement* s = nullptr;
  ISC_STATUS_ARRAY status{};
  if (cache_.size() < kCachedStatements) {
    auto fresh = std::make_unique<Statement>();
    if (isc_dsql_allocate_statement(status, Database->Handle(), &fresh->Handle)) Raise(status, "Cannot prepare");
    fresh->Serial = Database->Serial();
    s = cache_.emplace_back(std::move(fresh)).get();
  } else {
    // Used grows with every request, so the smallest value marks the statement left unused the
    // longest.
    s = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) { return a->Used < b->Used; })
            ->get();
  }
  s->Used = uses_;
  // Stays empty until everything below has succeeded, so a failed prepare leaves no entry that
  // Find would take for a ready one.
  s->Text.clear();
  s->CursorOpen = false;
  s->Allocate(16);
  if (isc_dsql_prepare(status, Transaction->Handle(), &s->Handle, static_cast<unsigned short>(sql.size()),
                       sql.data(), kDialect, s->Out()))
    Raise(status, "Cannot prepare the statement");
  // sqld is the number of columns the statement really has. With 20 columns the first 16 places
  // are too few, so the descriptor is made anew for 20 and filled by a separate describe.
  if (s->Out()->sqld > s->Out()->sqln) {
    s->Allocate(s->Out()->sqld);
    if (isc_dsql_describe(status, &s->Handle, 1, s->Out())) Raise(status, "Cannot describe the statement");
  }
  const ISC_SCHAR item = isc_info_sql_stmt_type;
  ISC_SCHAR info[16] = {};
  s->Type = 0;
  // The answer is the item byte, a two-byte length and then the value. If the question fails, Type
  // stays 0 and the statement is run as one without rows.
  if (isc_dsql_sql_info(status, &s->Handle, 1, &item, sizeof info, info) == 0 && info[0] == isc_info_sql_stmt_type) {
    short len = static_cast<short>(isc_vax_integer(info + 1, 2));
    s->Type = static_cast<int>(isc_vax_integer(info + 3, std::clamp<short>(len, 0, 4)));
  }
  s->Bind();
  s->Text = sql;
  return *s;
}

void TIBQuery::Open() {
  Close();
  if (!Database || !Database->Connected()) throw EIBError("Database not connected");
  if (!Transaction || !Transaction->InTransaction()) throw EIBError("Transaction not active");
  const std::string sql = Database->ToServer(SQL);
  // The client takes the length as an unsigned short, so 65535 bytes is the limit. It is measured
  // after conversion, when a Cyrillic letter takes two bytes in UTF-8.
  if (sql.size() > std::numeric_limits<unsigned short>::max()) throw EIBError("The statement is too long");
  TIBDatabase::TAnswerWait wait(Database);
  // A change of rows that returns nothing, met for the first time, runs in
  // one call without a handle; only a text that comes again is kept prepared.
  if (ChangesRowsOnly(sql) && !Find(sql) && !SeenBefore(sql)) {
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_execute_immediate(status, Database->Handle(), Transaction->Handle(),
                                   static_cast<unsigned short>(sql.size()), sql.data(), kDialect, nullptr))
      Raise(status, "Cannot execute the statement");
    // No result is open: active_ is still false, so Eof is true and RecordCount gives 0.
    return;
  }
  Statement& s = Prepared(sql);
  const bool rows = s.Type == isc_info_sql_stmt_select || s.Type == isc_info_sql_stmt_select_for_upd;
  // A procedure that returns values gives a single row with the execution itself, without a cursor
  // to fetch from.
  const bool singleton = s.Type == isc_info_sql_stmt_exec_procedure && s.Out()->sqld > 0;
  if (s.Type == isc_info_sql_stmt_commit || s.Type == isc_info_sql_stmt_rollback ||
      s.Type == isc_info_sql_stmt_start_trans) {
    // The query's transaction stays the one the components hold.
    const int type = s.Type;
    // The statement's own text is never executed. Starting a transaction needs no action, since
    // Open has already required an active one.
    if (type == isc_info_sql_stmt_commit) Transaction->CommitRetaining();
    if (type == isc_info_sql_stmt_rollback) Transaction->RollbackRetaining();
    // A prepared statement holds the tables it uses: another connection's
    // DROP of one would wait. They are let go where the work is settled.
    if (type != isc_info_sql_stmt_start_trans) {
      // This destroys s too, which is why its type was copied first.
      for (auto& c : cache_) c->Drop();
      cache_.clear();
    }
    return;
  }
  if (s.Type == isc_info_sql_stmt_ddl) {
    // Statements kept prepared would hold the objects a definition changes.
    for (auto& other : cache_)
      if (other.get() != &s) other->Drop();
    // Removes the dropped entries; s stays valid because each statement is allocated on its own
    // and only the pointers move.
    std::erase_if(cache_, [](const std::unique_ptr<Statement>& c) { return c->Handle == 0; });
  }
  // A statement is atomic on the server: a failed one leaves earlier work alone.
  ISC_STATUS_ARRAY status{};
  const ISC_STATUS failed = singleton ? isc_dsql_execute2(status, Transaction->Handle(), &s.Handle, 1, nullptr, s.Out())
                                      : isc_dsql_execute(status, Transaction->Handle(), &s.Handle, 1, nullptr);
  if (s.Type == isc_info_sql_stmt_ddl) {
    // Prepared afresh each time (metadata moves); the handle is let go at once.
    s.Drop();
    // From here s no longer exists; only failed and status may be used.
    std::erase_if(cache_, [](const std::unique_ptr<Statement>& c) { return c->Handle == 0; });
    if (failed) Raise(status, "Cannot execute the statement");
    // New metadata is usable only once committed, as an interactive tool does it.
    Transaction->CommitRetaining();
    return;
  }
  if (failed) Raise(status, "Cannot execute the statement");
  if (!rows && !singleton) return;
  s.CursorOpen = rows;
  // FetchTo reads from this statement until the cursor is closed; the cache still owns it.
  statement_ = &s;
  defs_.reserve(static_cast<size_t>(s.Out()->sqld));
  for (int i = 0; i < s.Out()->sqld; ++i) {
    const XSQLVAR& v = s.Out()->sqlvar[i];
    TFieldDef def;
    // Names come with a length and need not end in a zero. The alias is preferred, and the
    // column's own name is used when there is none.
    std::string_view alias(v.aliasname, static_cast<size_t>(std::clamp<short>(v.aliasname_length, 0, 31)));
    def.Name = Database->FromServer(alias.empty() ? std::string_view(v.sqlname, static_cast<size_t>(
                                                          std::clamp<short>(v.sqlname_length, 0, 31)))
                                                  : alias);
    def.DataType = TypeOf(v);
    def.Scale = v.sqlscale;
    // Stored without the NULL bit, so Text can switch on the bare type.
    def.SqlType = v.sqltype & ~1;
    defs_.push_back(def);
  }
  active_ = true;
  if (singleton) {
    // The one row is in the buffers already.
    atEnd_ = true;
    for (size_t i = 0; i < defs_.size(); ++i) AddCell(s.Nulls[i] < 0, s.Buffers[i].data(), s.Buffers[i].size());
    CloseCursor();
  }
  // The first row is fetched at once, so that an empty result can be told by current_ being 0.
  FetchTo(1);
  current_ = RowCount() == 0 ? 0 : 1;
}

void TIBQuery::FetchTo(int64_t n) {
  // Reads until n rows are held or the result ends. Earlier rows are kept, so going back needs no
  // server call.
  while (active_ && !atEnd_ && statement_ && static_cast<int64_t>(RowCount()) < n) {
    Statement& s = *statement_;
    ISC_STATUS_ARRAY status{};
    ISC_STATUS r = 0;
    {
      TIBDatabase::TAnswerWait wait(Database);  // each answer within the bound, not the whole result
      r = isc_dsql_fetch(status, &s.Handle, 1, s.Out());
    }
    // 100 is the client's code for no more rows, not an error.
    if (r == 100) {
      atEnd_ = true;
      break;
    }
    if (r != 0) Raise(status, "Cannot fetch");
    // Kept as the server sent them; texts are made when asked for.
    for (size_t i = 0; i < defs_.size(); ++i) {
      const XSQLVAR& v = s.Out()->sqlvar[i];
      if (s.Nulls[i] < 0) {
        AddCell(true, nullptr, 0);
        continue;
      }
      size_t size = static_cast<size_t>(std::max<short>(v.sqllen, 0));
      // Only the used part of a VARCHAR is kept: "abc" in a ten-character column takes 2 + 3 = 5
      // bytes. The length sent is capped at the declared one.
      if ((v.sqltype & ~1) == SQL_VARYING)
        size = 2 + std::min<size_t>(static_cast<uint16_t>(isc_vax_integer(s.Buffers[i].data(), 2)), size);
      AddCell(false, s.Buffers[i].data(), std::min(size, s.Buffers[i].size()));
    }
  }
  // Closed as soon as the end is met, which frees the cursor on the server while the rows remain
  // readable here.
  if (atEnd_) CloseCursor();
}

int TIBQuery::RecNo() const { return active_ ? static_cast<int>(current_) : 0; }

void TIBQuery::SetRecNo(int recNo) {
  if (!active_) throw EIBError("Dataset not open");
  FetchTo(std::max(recNo, 1));
  if (RowCount() == 0) {
    current_ = 0;
    return;
  }
  // Numbers outside the result are pulled to its nearest end: with five rows, 9 goes to row 5 and
  // 0 to row 1.
  current_ = std::clamp<int64_t>(recNo, 1, static_cast<int64_t>(RowCount()));
}

int TIBQuery::RecordCount() {
  if (!active_) return 0;
  // The full count is known only after reading the whole result, so this brings every remaining
  // row into memory.
  FetchTo(std::numeric_limits<int64_t>::max());
  return static_cast<int>(std::min<size_t>(RowCount(), std::numeric_limits<int32_t>::max()));
}

bool TIBQuery::Eof() const {
  // The end is known only after a fetch beyond the last row. With three rows from a cursor,
  // SetRecNo(3) leaves this false; SetRecNo(4) meets the end, stays on row 3 and makes it true.
  return !active_ || RowCount() == 0 || (atEnd_ && current_ >= static_cast<int64_t>(RowCount()));
}

TField TIBQuery::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) throw EIBError("Field index out of range");
  return TField(this, index);
}

TField TIBQuery::FieldByName(const AnsiString& name) const {
  // Case is ignored, and with duplicate names the leftmost column is taken.
  for (int i = 0; i < FieldCount(); ++i)
    if (text::AnsiSameText(defs_[static_cast<size_t>(i)].Name, name)) return TField(this, i);
  throw EIBError("Field '" + name + "' not found");
}

AnsiString TIBQuery::Text(int index) const {
  if (!active_ || current_ < 1) throw EIBError("No current record");
  const Cell& cell = CellOf(index);
  if (cell.Null) return AnsiString();
  const TFieldDef& def = defs_[static_cast<size_t>(index)];
  const std::string_view b(bytes_.data() + cell.Offset, cell.Size);
  // Copies the bytes into a proper variable, since a cell may start at any offset and need not be
  // aligned. A short cell leaves the rest zero.
  auto get = [&b](auto& out) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(&out, b.data(), std::min(sizeof out, b.size()));
    return out;
  };
  const bool wide = Database->Charset() == "UTF8" || Database->Charset() == "UNICODE_FSS";
  switch (def.SqlType) {
    case SQL_TEXT: {
      // In UTF8 a CHAR(5) arrives as 20 bytes padded with spaces. "ab" would come out 20
      // characters long and is cut to 20 / 4 = 5.
      AnsiString t = Database->FromServer(b);
      // A multi-byte set pads to four bytes a character: keep the declared length.
      if (wide && t.size() > b.size() / 4) t.resize(b.size() / 4);
      return t;
    }
    // Drops the length prefix; the minimum keeps substr from throwing on a cell shorter than two
    // bytes.
    case SQL_VARYING: return Database->FromServer(std::string_view(b).substr(std::min<size_t>(2, b.size())));
    case SQL_SHORT: {
      int16_t v;
      return ScaledText(get(v), def.Scale);
    }
    case SQL_LONG: {
      int32_t v;
      return ScaledText(get(v), def.Scale);
    }
    case SQL_INT64: {
      int64_t v;
      return ScaledText(get(v), def.Scale);
    }
    case SQL_FLOAT: {
      float v;
      return vcl::FloatToStr(get(v));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double v;
      return vcl::FloatToStr(get(v));
    }
    case SQL_TYPE_DATE: {
      ISC_DATE v;
      return vcl::FormatDateTime("ddddd", SqlDateToDateTime(get(v)));
    }
    case SQL_TYPE_TIME: {
      ISC_TIME v;
      return vcl::FormatDateTime("tt", SqlTimeToFraction(get(v)));
    }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP v;
      get(v);
      // Whole days plus a fraction: day 51544 at noon gives 36526.5.
      return vcl::DateTimeToStr(SqlDateToDateTime(v.timestamp_date) + SqlTimeToFraction(v.timestamp_time));
    }
    case SQL_BOOLEAN: return b.empty() || b[0] == 0 ? "False" : "True";
    case SQL_BLOB: {
      ISC_QUAD id;
      // The cell holds just the blob's identifier. Its content is read from the server at each
      // call, so the transaction must still be active even though the row is already in memory.
      std::string bytes = ReadBlob(get(id));
      return def.DataType == TFieldType::ftMemo ? Database->FromServer(bytes) : AnsiString(std::move(bytes));
    }
    default: return AnsiString();
  }
}

std::string TIBQuery::ReadBlob(ISC_QUAD id) const {
  if (!Transaction || !Transaction->InTransaction()) throw EIBError("Transaction not active");
  ISC_STATUS_ARRAY status{};
  isc_blob_handle blob = 0;
  TIBDatabase::TAnswerWait open(Database);
  if (isc_open_blob2(status, Database->Handle(), Transaction->Handle(), &blob, &id, 0, nullptr))
    Raise(status, "Cannot open the blob");
  std::string bytes;
  std::vector<char> segment(32768);
  for (;;) {
    unsigned short got = 0;
    ISC_STATUS r = 0;
    {
      TIBDatabase::TAnswerWait wait(Database);
      r = isc_get_segment(status, &blob, &got, static_cast<unsigned short>(segment.size()), segment.data());
    }
    // isc_segment means the buffer held only part of a segment and the rest comes next; those
    // bytes are valid and are appended like any others.
    if (r != 0 && r != isc_segment) {
      if (r == isc_segstr_eof) break;
      // Closing writes its own status, so it gets a separate one and the read error survives for
      // Raise.
      ISC_STATUS_ARRAY ignored{};
      isc_close_blob(ignored, &blob);
      Raise(status, "Cannot read the blob");
    }
    // Checked before appending, so the text never grows beyond the limit.
    if (bytes.size() + got > kMaxBlobBytes) {
      ISC_STATUS_ARRAY ignored{};
      isc_close_blob(ignored, &blob);
      throw EIBError("The blob is too large");
    }
    bytes.append(segment.data(), got);
  }
  isc_close_blob(status, &blob);
  return bytes;
}
// ---- fields

const AnsiString& TField::FieldName() const { return query_->defs_[static_cast<size_t>(index_)].Name; }

// Needs the query to be still open, because Close clears the definitions this looks into.
TFieldType TField::DataType() const { return query_->defs_[static_cast<size_t>(index_)].DataType; }

bool TField::IsNull() const {
  // Without a current record the field counts as NULL, whereas AsString throws in that case.
  if (!query_->active_ || query_->current_ < 1) return true;
  return query_->CellOf(index_).Null;
}

AnsiString TField::AsString() const { return query_->Text(index_); }
}  // namespace db
