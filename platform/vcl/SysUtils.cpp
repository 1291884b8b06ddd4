#include "platform/vcl/SysUtils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vcl {
TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

AnsiString IntToStr(int64_t value) { return std::to_string(value); }

bool TryStrToInt(const AnsiString& s, int32_t& out) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i < n && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0'
            : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
    if (d < 0) return false;
    v = v * base + d;
    if (v > (int64_t{1} << 32)) return false;
  }
  if (neg) v = -v;
  if (base == 16 && !neg && v <= 0xFFFFFFFFll) v = static_cast<int32_t>(static_cast<uint32_t>(v));
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(const AnsiString& s) {
  int32_t v = 0;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(const AnsiString& s, int32_t fallback) {
  int32_t v = 0;
  return TryStrToInt(s, v) ? v : fallback;
}

AnsiString FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value);
  // buf: [-]d.ddddddddddddddde[+-]xx
  AnsiString s(buf);
  bool neg = s[0] == '-';
  if (neg) s.erase(0, 1);
  size_t e = s.find('e');
  int exp = std::atoi(s.c_str() + e + 1);
  AnsiString digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const char sep = FormatSettings().DecimalSeparator;
  AnsiString out = neg ? "-" : "";
  if (exp >= 15 || exp < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += sep;
      out += digits.substr(1);
    }
    out += 'E';
    if (exp < 0) out += '-';
    out += std::to_string(std::abs(exp));
    return out;
  }
  if (exp < 0) {
    out += '0';
    out += sep;
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  size_t intDigits = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intDigits) {
    out += digits;
    out.append(intDigits - digits.size(), '0');
  } else {
    out += digits.substr(0, intDigits);
    out += sep;
    out += digits.substr(intDigits);
  }
  return out;
}

bool TryStrToFloat(const AnsiString& s, double& out) {
  const char sep = FormatSettings().DecimalSeparator;
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  AnsiString c;
  bool digit = false, dot = false, exp = false;
  for (; i < n; ++i) {
    char ch = s[i];
    if (ch >= '0' && ch <= '9') {
      digit = true;
      c += ch;
    } else if (ch == sep && !dot && !exp) {
      dot = true;
      c += '.';
    } else if ((ch == '+' || ch == '-') && (c.empty() || c.back() == 'e')) {
      c += ch;
    } else if ((ch == 'e' || ch == 'E') && digit && !exp) {
      exp = true;
      c += 'e';
    } else {
      return false;
    }
  }
  if (!digit || c.back() == 'e' || c.back() == '+' || c.back() == '-') return false;
  char* end = nullptr;
  double v = std::strtod(c.c_str(), &end);
  if (!end || *end) return false;
  out = v;
  return true;
}

double StrToFloat(const AnsiString& s) {
  double v = 0;
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

namespace {
struct Civil {
  int year, month, day, hour, minute, second;
};

Civil Decode(double dt) {
  // Negative OLE dates count days backward but the time forward.
  double days = std::floor(dt);
  double frac = std::fabs(dt - days);
  if (dt < 0 && frac != 0) {
    days = std::ceil(dt);
    frac = std::fabs(dt - days);
  }
  int64_t secs = static_cast<int64_t>(std::llround(frac * 86400.0));
  if (secs >= 86400) secs = 86399;
  // Days from 1899-12-30 to civil date (Howard Hinnant's algorithm).
  int64_t z = static_cast<int64_t>(days) - 25569 + 719468;  // 25569 = 1970-01-01
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d),
          static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60)};
}

AnsiString Pad(int v, int width) {
  AnsiString s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}
}  // namespace

AnsiString FormatDateTime(const AnsiString& format, double dateTime) {
  if (!std::isfinite(dateTime)) return "";
  Civil c = Decode(dateTime);
  const TFormatSettings& fs = FormatSettings();
  AnsiString out;
  bool lastWasHour = false;
  for (size_t i = 0; i < format.size();) {
    char ch = static_cast<char>(text::AnsiLowerChar(static_cast<unsigned char>(format[i])));
    size_t run = 1;
    while (i + run < format.size() &&
           text::AnsiLowerChar(static_cast<unsigned char>(format[i + run])) == static_cast<unsigned char>(ch))
      ++run;
    switch (ch) {
      case 'y': out += run <= 2 ? Pad(c.year % 100, 2) : Pad(c.year, 4); break;
      case 'm':
        // "m" after an hour means minutes, as the class library reads it.
        if (lastWasHour) out += Pad(c.minute, run >= 2 ? 2 : 1);
        else out += Pad(c.month, run >= 2 ? 2 : 1);
        break;
      case 'd': out += Pad(c.day, run >= 2 ? 2 : 1); break;
      case 'h': out += Pad(c.hour, run >= 2 ? 2 : 1); break;
      case 'n': out += Pad(c.minute, run >= 2 ? 2 : 1); break;
      case 's': out += Pad(c.second, run >= 2 ? 2 : 1); break;
      case '/': out.append(run, fs.DateSeparator); break;
      case ':': out.append(run, fs.TimeSeparator); break;
      default: out.append(format, i, run); break;
    }
    if (ch != ' ' && ch != ':') lastWasHour = ch == 'h';
    i += run;
  }
  return out;
}

AnsiString DateTimeToStr(double dateTime) {
  const TFormatSettings& fs = FormatSettings();
  AnsiString out = FormatDateTime(fs.ShortDateFormat, dateTime);
  if (std::isfinite(dateTime) && dateTime != std::trunc(dateTime))
    out += " " + FormatDateTime(fs.LongTimeFormat, dateTime);
  return out;
}
}  // namespace vcl
