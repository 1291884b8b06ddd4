#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

namespace net {
namespace {
// Guards the process-wide setup: clients first created on several threads at once wait until one
// of them has finished it.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

constexpr int kDefaultConnectMs = 10000;
constexpr int kDefaultReadMs = 30000;

// Seconds from the environment as milliseconds; the default when unset or
// not a positive number of at most a day.
int TimeoutSetting(const char* variable, int defaultMs) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return defaultMs;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // Written as a negation so that NaN fails too; text after the number, as in "5s", also gives the
  // default.
  if (!end || *end || !(seconds > 0) || seconds > 86400) return defaultMs;
  // At least 1, because libcurl takes a connect timeout of 0 as its own default: 0.0001 seconds
  // would round to 0.
  return std::max(1, static_cast<int>(std::lround(seconds * 1000)));
}

using Clock = std::chrono::steady_clock;

// What the callbacks of one transfer see.
struct Transfer {
  vcl::TStream* dest = nullptr;
  int64_t received = 0;
  int64_t limit = 0;
  bool tooLarge = false;
  bool writeFailed = false;
  AnsiString statusLine;
  // The read timeout counts from the last byte that came, once the
  // connection stands; the connect timeout covers what comes before.
  std::chrono::milliseconds idleLimit{kDefaultReadMs};
  bool connected = false;
  Clock::time_point lastByte = Clock::now();
  bool readTimedOut = false;
  // Heads of every answer of the transfer together, bounded: a peer that
  // sends headers without end is cut off.
  size_t headBytes = 0;
  bool headTooLarge = false;
};

constexpr size_t kMaxHeadBytes = 256 * 1024;

// libcurl calls this once the connection is ready and before the request goes out. Restarting the
// clock here keeps connecting time out of the read timeout.
int OnConnected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  t->lastByte = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Called at least once a second while the transfer runs.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->connected || Clock::now() - t->lastByte <= t->idleLimit) return 0;
  // A non-zero return makes libcurl abort with a general callback error, so the flag is what lets
  // Get report a timeout.
  t->readTimedOut = true;
  return 1;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->lastByte = Clock::now();
  // Checked before writing, so dest never gets more than the limit; pieces written earlier stay in
  // it. With a limit of 0 the first byte is refused.
  if (t->received + static_cast<int64_t>(n) > t->limit) {
    t->tooLarge = true;
    // A count other than n tells libcurl to stop the transfer.
    return 0;
  }
  // An exception must not travel through libcurl's C frames, so it ends here as a flag.
  try {
    t->dest->WriteBuffer(data, static_cast<int64_t>(n));
  } catch (...) {
    t->writeFailed = true;
    return 0;
  }
  t->received += static_cast<int64_t>(n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->lastByte = Clock::now();
  // Added up across the answers of one transfer, so many short heads reach the cap just as one
  // long head does.
  t->headBytes += n;
  if (t->headBytes > kMaxHeadBytes) {
    t->headTooLarge = true;
    return 0;
  }
  std::string_view line(data, n);
  // Every response (a proxy's or an interim one too) starts with its status
  // line; the last one seen is the answer's.
  if (line.substr(0, 5) == "HTTP/") {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    t->statusLine.assign(line);
  }
  return n;
}

// The URL in UTF-8 with what may not stand in a URL escaped.
std::string WireUrl(const AnsiString& url) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text::AnsiToUtf8(url)) {
    if (c < 0x20 || c == 0x7F) throw EIdException("Invalid character in URL");
    // A percent sign passes unchanged, so sequences already escaped are not escaped twice. A space
    // becomes %20, and a letter stored as C3 A9 in UTF-8 becomes %C3%A9.
    if (c > 0x7F || c == ' ') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// RFC 1123 date in GMT of a local OLE date.
std::string HttpDate(double oleDate) {
  using namespace std::chrono;
  // The whole part is the day and the fraction the time: 25569.5 is 1 January 1970 with 43200
  // seconds, thus 12:00. Rounding can reach 86400 seconds; mktime carries that hour 24 into the
  // next day.
  double day = std::floor(oleDate);
  auto seconds = static_cast<long long>(std::llround((oleDate - day) * 86400.0));
  year_month_day ymd{sys_days{days{static_cast<long long>(day) - 25569}}};
  std::tm local{};
  local.tm_year = static_cast<int>(ymd.year()) - 1900;
  local.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  local.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  local.tm_hour = static_cast<int>(seconds / 3600);
  local.tm_min = static_cast<int>(seconds / 60 % 60);
  local.tm_sec = static_cast<int>(seconds % 60);
  // Lets mktime decide whether daylight saving applied on that date.
  local.tm_isdst = -1;
  std::time_t t = std::mktime(&local);
  std::tm gmt{};
  if (t == static_cast<std::time_t>(-1) || !gmtime_r(&t, &gmt)) throw EIdException("Invalid date");
  // Spelled out because the header needs English names, whatever the locale.
  static const char* const dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", dayNames[gmt.tm_wday], gmt.tm_mday,
                monthNames[gmt.tm_mon], gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min, gmt.tm_sec);
  return buf;
}

std::string Wire(const THeaderText& t) { return text::AnsiToUtf8(t.Text()); }

class Setup {
 public:
  explicit Setup(CURL* c) : c_(c) {}
  template <class T>
  void Opt(CURLoption option, T value) {
    // A refused option ends the request rather than letting it run without that setting.
    if (curl_easy_setopt(c_, option, value) != CURLE_OK) throw EIdException("HTTP client option refused");
  }
  void Text(CURLoption option, const std::string& value) { Opt(option, value.c_str()); }

 private:
  CURL* c_;
};

// libcurl keeps its own copies of option strings.
void SetTls(Setup& s, const TIdSSLIOHandlerSocketOpenSSL* tls) {
  // Both checks are set whether or not tls is given; CAFile and CAPath only change where the CA
  // certificates come from.
  s.Opt(CURLOPT_SSL_VERIFYPEER, 1L);
  s.Opt(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!tls) return;
  if (!tls->CAFile.empty()) s.Text(CURLOPT_CAINFO, text::AnsiToUtf8(tls->CAFile));
  if (!tls->CAPath.empty()) s.Text(CURLOPT_CAPATH, text::AnsiToUtf8(tls->CAPath));
}

// On failure curl_slist_append returns null and the old list keeps its owner. On success it
// usually returns the same head, so the owner must let go first, or reset would free the list it
// is being given.
void AddHeader(HeaderList& headers, const std::string& line) {
  curl_slist* l = curl_slist_append(headers.get(), line.c_str());
  if (!l) throw EIdException("Out of memory");
  (void)headers.release();
  headers.reset(l);
}

void SetRequest(Setup& s, const TIdHTTPRequest& r, HeaderList& headers) {
  if (!r.Referer.IsEmpty()) s.Text(CURLOPT_REFERER, Wire(r.Referer));
  if (!r.UserAgent.IsEmpty()) s.Text(CURLOPT_USERAGENT, Wire(r.UserAgent));
  if (r.BasicAuthentication && !r.Username.IsEmpty()) {
    s.Opt(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    s.Text(CURLOPT_USERNAME, Wire(r.Username));
    s.Text(CURLOPT_PASSWORD, Wire(r.Password));
  }
  if (!r.ContentType.IsEmpty()) AddHeader(headers, "Content-Type: " + Wire(r.ContentType));
  // Zero stands for no date, and the header is left out.
  if (r.LastModified > 0) AddHeader(headers, "Last-Modified: " + HttpDate(r.LastModified));
}

void SetProxy(Setup& s, const TIdProxyConnectionInfo& p) {
  // Set even when empty: no proxy from the environment either.
  s.Text(CURLOPT_PROXY, Wire(p.ProxyServer));
  if (p.ProxyServer.IsEmpty()) return;
  // A port out of range is not passed on; libcurl then goes by the proxy text or its default.
  if (p.ProxyPort > 0 && p.ProxyPort <= 65535) s.Opt(CURLOPT_PROXYPORT, static_cast<long>(p.ProxyPort));
  if (p.ProxyUsername.IsEmpty()) return;
  s.Opt(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  s.Text(CURLOPT_PROXYUSERNAME, Wire(p.ProxyUsername));
  s.Text(CURLOPT_PROXYPASSWORD, Wire(p.ProxyPassword));
}
}  // namespace

THeaderText& THeaderText::operator=(const AnsiString& value) {
  // The length 3 is needed to include the zero character. A line break would let a value add
  // header lines of its own; the old value stays when this throws.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != AnsiString::npos)
    throw EIdException("Line breaks are not allowed in a request value");
  value_ = value;
  return *this;
}

int DefaultConnectTimeout() { return TimeoutSetting("NUVO_HTTP_CONNECT_TIMEOUT", kDefaultConnectMs); }

int DefaultReadTimeout() { return TimeoutSetting("NUVO_HTTP_READ_TIMEOUT", kDefaultReadMs); }

TIdHTTP::TIdHTTP() { InitCurlOnce(); }

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const AnsiString& url, vcl::TStream& dest) { Perform(url, nullptr, dest); }

void TIdHTTP::Post(const AnsiString& url, const std::string& body, vcl::TStream& dest) { Perform(url, &body, dest); }

void TIdHTTP::Perform(const AnsiString& url, const std::string* body, vcl::TStream& dest) {
  responseCode_ = 0;
  responseText_.clear();
  Easy easy(curl_easy_init());
  if (!easy) throw EIdException("HTTP client could not start");
  Transfer t;
  t.dest = &dest;
  t.limit = MaxContentSize;
  HeaderList headers;

  Setup s(easy.get());
  s.Text(CURLOPT_URL, WireUrl(url));
  // Scripts hand in URLs: never let one read local files or speak other protocols.
  s.Opt(CURLOPT_PROTOCOLS_STR, IOHandler ? "http,https" : "http");
  s.Opt(CURLOPT_NOSIGNAL, 1L);
  s.Opt(CURLOPT_FORBID_REUSE, 1L);
  s.Opt(CURLOPT_FOLLOWLOCATION, 0L);
  s.Opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout > 0 ? ConnectTimeout : DefaultConnectTimeout()));
  t.idleLimit = std::chrono::milliseconds(ReadTimeout > 0 ? ReadTimeout : DefaultReadTimeout());
  s.Opt(CURLOPT_PREREQFUNCTION, &OnConnected);
  s.Opt(CURLOPT_PREREQDATA, &t);
  s.Opt(CURLOPT_NOPROGRESS, 0L);
  s.Opt(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  s.Opt(CURLOPT_XFERINFODATA, &t);
  // An answer that says up front it is too large is refused before its body is read.
  s.Opt(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::max<int64_t>(MaxContentSize, 0)));
  s.Opt(CURLOPT_WRITEFUNCTION, &OnBody);
  s.Opt(CURLOPT_WRITEDATA, &t);
  s.Opt(CURLOPT_HEADERFUNCTION, &OnHeader);
  s.Opt(CURLOPT_HEADERDATA, &t);
  if (body) {
    // The body stays the caller's until the transfer ends.
    s.Opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    s.Opt(CURLOPT_POSTFIELDS, body->data());
  }
  SetTls(s, IOHandler);
  SetRequest(s, Request, headers);
  SetProxy(s, ProxyParams);
  if (headers) s.Opt(CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = curl_easy_perform(easy.get());
  long code = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
  const bool tooLarge = t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED;
  if (rc == CURLE_OK && !tooLarge) {
    responseCode_ = static_cast<int>(code);
    if (code != 0) responseText_ = text::Utf8ToAnsi(t.statusLine);
    if (code >= 400) throw EIdHTTPProtocolException(responseCode_, responseText_);
    return;
  }
  // A head that never ends is no answer at all.
  if (t.headTooLarge) throw EIdException("Answer head too large");
  std::string reason = tooLarge ? "larger than " + std::to_string(MaxContentSize) + " bytes"
                       : t.readTimedOut || rc == CURLE_OPERATION_TIMEDOUT ? std::string("read timed out")
                       : t.writeFailed ? std::string("could not be stored")
                       : rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR ? std::string("connection closed early")
                                                                            : std::string(curl_easy_strerror(rc));
  // Part of an answer is no answer: never its status.
  if (code == 0 || t.statusLine.empty()) throw EIdException(reason);
  responseText_ = text::Utf8ToAnsi(t.statusLine + " (body cut off: " + reason + ")");
  throw EIdBodyCut(responseText_);
}
}  // namespace net
