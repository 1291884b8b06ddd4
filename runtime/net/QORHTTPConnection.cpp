/*
 * Fetches a URL into a memory stream for a script, which then takes the body as text or stores it
 * as a blob. Settings made through RequestHeader stay in the client component and apply to later
 * calls of Get; each Get replaces the buffer, and the two read members work on what the last one
 * left. ReadString consumes the buffer by moving its position, whereas ReadBlob ignores the
 * position, so the two can be used in either order. Failed transfers and refused settings are
 * caught here and do not reach the script as errors.
 */
#include "runtime/net/QORHTTPConnection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/vcl/SysUtils.h"

namespace {
// Splits text such as "31.12.2024" into 31, 12 and 2024. The loop also runs when i equals the
// length, so an empty text or a final separator yields an empty part and is refused. At most four
// digits per part keep std::stoi within range.
std::vector<int> Numbers(std::string_view s, char separator) {
  std::vector<int> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(separator, i);
    if (j == std::string_view::npos) j = s.size();
    std::string_view part = s.substr(i, j - i);
    if (part.empty() || part.size() > 4 || part.find_first_not_of("0123456789") != std::string_view::npos)
      throw vcl::EConvertError("'" + AnsiString(s) + "' is not a valid date and time");
    out.push_back(std::stoi(std::string(part)));
    i = j + 1;
  }
  return out;
}

// A date and time in the user's short date format and long time format, the
// time optional; EConvertError otherwise.
double StrToDateTime(const AnsiString& value) {
  const vcl::TFormatSettings& fs = vcl::FormatSettings();
  const AnsiString invalid = "'" + value + "' is not a valid date and time";
  std::string_view s(value);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Without a space this is npos, and the substr below then takes the whole text as the date.
  size_t space = s.find(' ');
  std::vector<int> date = Numbers(s.substr(0, space), fs.DateSeparator);
  if (date.size() != 3) throw vcl::EConvertError(invalid);
  // The order of day, month and year follows the short date format.
  std::string order;
  // Notes each of the three letters where it first appears, with upper case folded by the 0x20
  // bit: "M/d/yyyy" gives "mdy", so 3/4/2024 is 4 March. A format that lacks one of the letters
  // falls back to day, month, year.
  for (char c : fs.ShortDateFormat) {
    char l = static_cast<char>(c | 0x20);
    if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
  }
  if (order.size() != 3) order = "dmy";
  int d = date[order.find('d')], m = date[order.find('m')], y = date[order.find('y')];
  // Two-digit years turn at 50: 49 becomes 2049 and 50 becomes 1950.
  if (y < 100) y += y < 50 ? 2000 : 1900;
  using namespace std::chrono;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) throw vcl::EConvertError(invalid);
  // The whole part counts days, with 1 January 1970 as 25569. The time is added below as a
  // fraction of a day, so 06:00 adds 0.25.
  double result = static_cast<double>(sys_days(ymd).time_since_epoch().count() + 25569);
  if (space == std::string_view::npos) return result;
  std::vector<int> time = Numbers(s.substr(space + 1), fs.TimeSeparator);
  if (time.size() < 2 || time.size() > 3) throw vcl::EConvertError(invalid);
  int h = time[0], n = time[1], sec = time.size() > 2 ? time[2] : 0;
  if (h > 23 || n > 59 || sec > 59) throw vcl::EConvertError(invalid);
  return result + (h * 3600 + n * 60 + sec) / 86400.0;
}
}  // namespace

const TQORHTTPConnection::Member TQORHTTPConnection::kMembers[] = {
    {"RequestHeader", DISPATCH_PROPERTYPUT, 2, &TQORHTTPConnection::RequestHeader},
    {"ResponseText", DISPATCH_PROPERTYGET, -1, &TQORHTTPConnection::ResponseText},
    {"ResponseHeader", 0, -1, &TQORHTTPConnection::ResponseHeader},
    {"Get", DISPATCH_METHOD, 1, &TQORHTTPConnection::Get},
    {"ReadString", DISPATCH_METHOD, 0, &TQORHTTPConnection::ReadString},
    {"ReadBlob", DISPATCH_METHOD, 1, &TQORHTTPConnection::ReadBlob},
};

// The port is kept as given: ReadBlob builds its addresses from it, not from the collection's
// HttpPort, so a later change there does not show in them.
TQORHTTPConnection::TQORHTTPConnection(TMapBlobCollection* blobs, int port)
    : TStrictObject(kMembers),
      client_(std::make_unique<net::TIdHTTP>()),
      response_(std::make_unique<vcl::TMemoryStream>()),
      blobs_(blobs),
      port_(port),
      tls_(std::make_unique<net::TIdSSLIOHandlerSocketOpenSSL>()) {
  client_->Request.BasicAuthentication = true;
  client_->IOHandler = tls_.get();
}

TQORHTTPConnection::~TQORHTTPConnection() = default;

// Names are compared exactly: "UserAgent" is known, "User-Agent" and "useragent" are not. A date
// that cannot be read throws before the assignment, so the earlier value stays.
bool TQORHTTPConnection::SetRequestValue(const AnsiString& name, const AnsiString& value) {
  net::TIdHTTPRequest& r = client_->Request;
  net::TIdProxyConnectionInfo& p = client_->ProxyParams;
  if (name == "Username") {
    r.Username = value;
  } else if (name == "Password") {
    r.Password = value;
  } else if (name == "ProxyServer") {
    p.ProxyServer = value;
  } else if (name == "ProxyPort") {
    p.ProxyPort = LenientInt(value);
  } else if (name == "ProxyUsername") {
    p.ProxyUsername = value;
  } else if (name == "ProxyPassword") {
    p.ProxyPassword = value;
  } else if (name == "Referer") {
    r.Referer = value;
  } else if (name == "UserAgent") {
    r.UserAgent = value;
  } else if (name == "LastModified") {
    r.LastModified = StrToDateTime(value);
  } else if (name == "ContentType") {
    r.ContentType = value;
  } else {
    return false;
  }
  return true;
}

HRESULT TQORHTTPConnection::RequestHeader(TCallContext& call) {
  if (!call.IsString(0) || !call.IsString(1)) return DISP_E_TYPEMISMATCH;
  AnsiString name = call.Text(0), value = call.Text(1);
  // Starts true so that a value refused by an exception is not taken for an unknown name; only an
  // unknown name clears the result.
  bool known = true;
  try {
    known = SetRequestValue(name, value);
  } catch (const std::exception&) {
    // A value the setting refuses (a line break, a date that does not read) changes nothing.
  }
  if (!known) ClearVariant(call.Result);
  return S_OK;
}

HRESULT TQORHTTPConnection::ResponseText(TCallContext& call) {
  SetVariantString(call.Result, client_->ResponseText());
  return S_OK;
}

HRESULT TQORHTTPConnection::ResponseHeader(TCallContext& call) {
  ClearVariant(call.Result);
  return S_OK;
}

HRESULT TQORHTTPConnection::Get(TCallContext& call) {
  if (!call.IsString(0)) return DISP_E_TYPEMISMATCH;
  AnsiString url = call.Text(0);
  try {
    // Cleared before the request, or a transfer that fails early would leave the previous answer
    // to be read as the new one.
    response_->Clear();
    client_->Get(url, *response_);
  } catch (const net::EIdBodyCut&) {
    // Part of a body is not the answer: nothing is left to read or to serve.
    response_->Clear();
  } catch (const std::exception&) {
    // The script learns of a failed transfer through the status code and text.
  }
  // Receiving the body leaves the position behind the last byte written; ReadString starts at the
  // position and would find nothing.
  response_->SetPosition(0);
  SetVariantInt(call.Result, client_->ResponseCode());
  return S_OK;
}

HRESULT TQORHTTPConnection::ReadString(TCallContext& call) {
  try {
    int64_t pos = response_->Position(), size = response_->Size();
    AnsiString text;
    if (pos < size) {
      const char* begin = reinterpret_cast<const char*>(response_->Memory()) + pos;
      size_t n = static_cast<size_t>(size - pos);
      // The text ends at the first zero byte, but the position still goes to the end of the body.
      // For the five bytes "ab", zero, "cd" the first call returns "ab" and the next an empty
      // string.
      const void* zero = std::memchr(begin, 0, n);
      text.assign(begin, zero ? static_cast<const char*>(zero) - begin : n);
      response_->SetPosition(size);
    }
    SetVariantString(call.Result, text);
  } catch (const std::exception&) {
    SetVariantBool(call.Result, false);
  }
  return S_OK;
}

HRESULT TQORHTTPConnection::ReadBlob(TCallContext& call) {
  int32_t index = 0;
  if (call.Count() < 1 || !VariantToInt(call.Arg(0), index)) return DISP_E_TYPEMISMATCH;
  AnsiString address;
  try {
    // An index without a store is no error: the address stays empty, and that is how the script
    // learns that nothing was stored.
    TMapBlobData* store = blobs_ ? blobs_->GetItem(index) : nullptr;
    if (store) {
      // The copy is complete before the server can see it; the body's own
      // position stays where ReadString left it.
      auto copy = std::make_unique<vcl::TMemoryStream>();
      copy->WriteBuffer(response_->Memory(), response_->Size());
      copy->SetPosition(0);
      int n = store->AppendStream(std::move(copy));
      address = BlobAddress(port_, index, n);
    }
  } catch (const std::exception&) {
    address.clear();
  }
  SetVariantString(call.Result, address);
  return S_OK;
}
