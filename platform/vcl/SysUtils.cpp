/*
 * Converts text to numbers, numbers to text and OLE dates to text, all through the single
 * TFormatSettings object that FormatSettings hands out. The Try functions do the parsing and
 * report failure as false; StrToInt and StrToFloat turn that into an EConvertError, and
 * StrToIntDef into a fallback value. A date passes through FormatDateTime, which checks its range,
 * splits it with Decode and lets a DateFormatter append to one output string token by token.
 * Changing the settings therefore changes every later parse and format that uses a separator or a
 * name.
 */
#include "platform/vcl/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vcl {
// The static is built on the first call, and its initialization is thread-safe by the language.
// Callers get a reference, so a write through it is seen by the whole process; later reads and
// writes have no lock.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

namespace {
// The cast matters where char is signed: bytes of 128 and up, such as Cyrillic letters, would
// compare as negative and be trimmed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

AnsiString TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsTrimmed(s[i])) ++i;
  return AnsiString(s.substr(i));
}

AnsiString TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsTrimmed(s[n - 1])) --n;
  return AnsiString(s.substr(0, n));
}

AnsiString Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

AnsiString IntToStr(int64_t value) { return std::to_string(value); }

// Writes out only on success, so on false the caller's variable keeps its value.
bool TryStrToInt(const AnsiString& s, int32_t& out) {
  size_t i = 0, n = s.size();
  // Leading blanks are skipped, trailing ones are an error, as the class library parses.
  while (i < n && s[i] == ' ') ++i;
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
  // No digits are left after the blanks, sign and prefix, so "", "-", "$" and "0x" are refused
  // here.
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
    // Checked after each digit, so v is at most 2^32 before the next multiplication and cannot
    // overflow 64 bits however long the text is.
    if (v > (int64_t{1} << 32)) return false;
  }
  if (neg) v = -v;
  // Unsigned hex is read as a 32-bit pattern: "$FFFFFFFF" is 4294967295 and becomes -1,
  // "$7FFFFFFF" stays 2147483647. With a minus sign the number is taken as plain magnitude, so
  // "-$1" is -1.
  if (base == 16 && !neg && v <= 0xFFFFFFFFll) v = static_cast<int32_t>(static_cast<uint32_t>(v));
  // The sign is already applied, so "-2147483648" passes while "2147483648" fails.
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

// Takes the digits and the exponent from a scientific rendering, then places the separator itself.
// For 1234.5 the digits are "12345" and exp is 3, so four digits go before the separator.
AnsiString FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Negative zero compares equal to 0 as well, so it never prints a minus sign.
  if (value == 0) return "0";
  // to_chars ignores the C locale, so a library that calls setlocale cannot change the text.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  // buf: [-]d.dddddddddddddde[+-]xx
  AnsiString s(buf, res.ptr);
  bool neg = s[0] == '-';
  // With the sign gone the first digit is at index 0 and the point at index 1, which the substr
  // calls below rely on.
  if (neg) s.erase(0, 1);
  size_t e = s.find('e');
  int exp = std::atoi(s.c_str() + e + 1);
  AnsiString digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const char sep = FormatSettings().DecimalSeparator;
  AnsiString out = neg ? "-" : "";
  // More than 15 integer digits, or below 0.0001: scientific.
  if (exp >= 15 || exp < -4) {
    // 1.5e-7 has digits "15" and exp -7 and gives "1.5E-7"; a single digit gets no separator, as
    // in "1E20".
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
    // For 0.00123 exp is -3, so two zeros follow the separator before "123".
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  size_t intDigits = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intDigits) {
    out += digits;
    // Puts back the zeros stripped above: 1200 has digits "12" and four integer digits, so two
    // zeros are added.
    out.append(intDigits - digits.size(), '0');
  } else {
    out += digits.substr(0, intDigits);
    out += sep;
    out += digits.substr(intDigits);
  }
  return out;
}

// Builds a normalized copy in c, with '.' as the point and a lowercase 'e', because from_chars
// knows no locale. Blanks are dropped at both ends, and out is written only on success.
bool TryStrToFloat(const AnsiString& s, double& out) {
  const char sep = FormatSettings().DecimalSeparator;
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  AnsiString c;
  // from_chars takes no leading plus.
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') c += '-';
    ++i;
  }
  bool digit = false, dot = false, exp = false, negExp = false;
  for (; i < n; ++i) {
    char ch = s[i];
    if (ch >= '0' && ch <= '9') {
      digit = true;
      c += ch;
    } else if (ch == sep && !dot && !exp) {
      dot = true;
      c += '.';
    } else if ((ch == '+' || ch == '-') && !c.empty() && c.back() == 'e') {
      negExp = ch == '-';
      c += ch;
    } else if ((ch == 'e' || ch == 'E') && digit && !exp) {
      exp = true;
      c += 'e';
    } else {
      return false;
    }
  }
  // Refuses text without a digit and an exponent left open, as in "1e" or "1e-". Testing digit
  // first guarantees that c is not empty when back() is called.
  if (!digit || c.back() == 'e' || c.back() == '+' || c.back() == '-') return false;
  double v = 0;
  auto res = std::from_chars(c.data(), c.data() + c.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small to hold is zero; too large is no number.
    if (!negExp) return false;
    v = 0;
  } else if (res.ec != std::errc() || res.ptr != c.data() + c.size()) {
    return false;
  }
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
  int year, month, day, weekday, hour, minute, second, msec;
};

Civil Decode(double dt) {
  // The date is the whole part counted toward zero, the time of day its
  // fraction, as the class library reads negative dates.
  double days = std::trunc(dt);
  // Working in whole milliseconds hides the binary error of the fraction, which could otherwise
  // show a time one second early.
  int64_t ms = std::llround(std::fabs(dt - days) * 86400000.0);
  if (ms >= 86400000) {
    // Rounding reached the next midnight.
    ms = 0;
    days += dt < 0 ? -1 : 1;
  }
  // Days from 1899-12-30 to a civil date (Howard Hinnant's algorithm).
  int64_t z = static_cast<int64_t>(days) - 25569 + 719468;  // 25569 = 1970-01-01
  // Eras are blocks of 400 years, 146097 days each. The correction for negative z makes the
  // division round down, so doe stays within 0..146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  // The day of a year that starts on 1 March, which puts the leap day last, so month lengths need
  // no leap-year case.
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so the civil year is one higher.
  if (m <= 2) ++y;
  // 1899-12-30 was a Saturday; 0 is Sunday.
  int64_t wd = (static_cast<int64_t>(days) % 7 + 7 + 6) % 7;
  int64_t secs = ms / 1000;
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), static_cast<int>(wd),
          static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
          static_cast<int>(secs % 60), static_cast<int>(ms % 1000)};
}

// Only pads, never cuts: 7 in width 2 gives "07", 123 in width 2 stays "123".
AnsiString Pad(int v, int width) {
  AnsiString s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// The caller must keep at within s.size(), since the subtraction is unsigned and would wrap.
bool StartsWithNoCase(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  return text::AnsiSameText(s.substr(at, word.size()), word);
}

// Dates out of range print nothing rather than garbage.
constexpr double kMaxDate = 2958465.99999999;   // 9999-12-31 23:59:59
// The fraction of a negative date counts forward within its day, so this value is the last moment
// of 0001-01-01, not one in the year before.
constexpr double kMinDate = -693593.99999999;   // 0001-01-01

// Expands one format string into out_. Nested formats recurse through Append and share out_ and
// lastWasHour_ with the outer one. The date and the settings are held by reference, so both must
// outlive the formatter.
class DateFormatter {
 public:
  DateFormatter(const Civil& c, const TFormatSettings& fs) : c_(c), fs_(fs) {}

  void Append(std::string_view format, int depth) {
    // "c" and "ddddd" expand to other formats; a format naming itself stops here.
    if (depth > 2) return;
    // Each format decides for itself whether its hours count to 12.
    bool outer = ampm_;
    // Looked up before any token is printed, because the hour normally stands before its marker,
    // as in "h:nn am/pm".
    ampm_ = HasAmPm(format);
    for (size_t i = 0; i < format.size();) i = Token(format, i, depth);
    ampm_ = outer;
  }
  // Moves the text out, so it is to be called once, after the last Append.
  AnsiString Result() { return std::move(out_); }

 private:
  size_t Run(std::string_view f, size_t i) const {
    char ch = Lower(f[i]);
    size_t run = 1;
    while (i + run < f.size() && Lower(f[i + run]) == ch) ++run;
    return run;
  }
  static char Lower(char c) {
    return static_cast<char>(text::AnsiLowerChar(static_cast<unsigned char>(c)));
  }
  int Hour12() const {
    int h = c_.hour % 12;
    return h == 0 ? 12 : h;
  }
  bool HasAmPm(std::string_view f) const {
    for (size_t i = 0; i < f.size(); ++i) {
      if (f[i] == '"' || f[i] == '\'') {
        size_t close = f.find(f[i], i + 1);
        // An unclosed quote makes the rest of the format literal, so no marker can follow.
        if (close == std::string_view::npos) return false;
        i = close;
        continue;
      }
      if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") ||
          StartsWithNoCase(f, i, "ampm"))
        return true;
    }
    return false;
  }

  // Handles the token at i and answers the index after it, which is always greater than i, so the
  // loop in Append ends.
  size_t Token(std::string_view f, size_t i, int depth) {
    char raw = f[i];
    if (raw == '"' || raw == '\'') {
      size_t close = f.find(raw, i + 1);
      if (close == std::string_view::npos) close = f.size();
      out_.append(f.substr(i + 1, close - i - 1));
      lastWasHour_ = false;
      return close < f.size() ? close + 1 : close;
    }
    // The marker is printed in the case the format writes it.
    if (StartsWithNoCase(f, i, "am/pm")) {
      // "pm" starts three characters into "am/pm", so the offset alone picks the half of the day.
      // lastWasHour_ is left as it was, and in "h am/pm:mm" the "mm" still means minutes.
      out_.append(f.substr(c_.hour < 12 ? i : i + 3, 2));
      return i + 5;
    }
    if (StartsWithNoCase(f, i, "a/p")) {
      out_ += f[c_.hour < 12 ? i : i + 2];
      return i + 3;
    }
    if (StartsWithNoCase(f, i, "ampm")) {
      out_ += c_.hour < 12 ? fs_.TimeAMString : fs_.TimePMString;
      return i + 4;
    }
    char ch = Lower(raw);
    size_t run = Run(f, i);
    int n = static_cast<int>(run);
    bool hourToken = false;
    switch (ch) {
      case 'y': out_ += n <= 2 ? Pad(c_.year % 100, 2) : Pad(c_.year, 4); break;
      case 'm':
        // In "hh:mm" the flag is set and the minute is printed; in "dd.mm" it is not and the month
        // is.
        if (lastWasHour_ && n <= 2) {
          // "m" right after an hour means minutes.
          out_ += Pad(c_.minute, n);
        } else if (n <= 2) {
          out_ += Pad(c_.month, n);
        } else {
          out_ += n == 3 ? fs_.ShortMonthNames[c_.month - 1] : fs_.LongMonthNames[c_.month - 1];
        }
        break;
      case 'd':
        if (n <= 2) out_ += Pad(c_.day, n);
        else if (n == 3) out_ += fs_.ShortDayNames[c_.weekday];
        else if (n == 4) out_ += fs_.LongDayNames[c_.weekday];
        else if (n == 5) Append(fs_.ShortDateFormat, depth + 1);
        else Append(fs_.LongDateFormat, depth + 1);
        break;
      case 'h':
        out_ += Pad(ampm_ ? Hour12() : c_.hour, n >= 2 ? 2 : 1);
        hourToken = true;
        break;
      case 'n': out_ += Pad(c_.minute, n >= 2 ? 2 : 1); break;
      case 's': out_ += Pad(c_.second, n >= 2 ? 2 : 1); break;
      // Seven milliseconds print as "7" for "z" or "zz" and as "007" from "zzz" on.
      case 'z': out_ += Pad(c_.msec, n >= 3 ? 3 : 1); break;
      case 't':
        // Consumes the run in pairs: "tt" is the long time, a single "t" the short one.
        for (size_t k = 0; k < run; k += 2)
          Append(run - k >= 2 ? fs_.LongTimeFormat : fs_.ShortTimeFormat, depth + 1);
        break;
      case 'c':
        Append(fs_.ShortDateFormat, depth + 1);
        if (c_.hour || c_.minute || c_.second) {
          out_ += ' ';
          Append(fs_.LongTimeFormat, depth + 1);
        }
        break;
      case '/': out_.append(run, fs_.DateSeparator); break;
      case ':': out_.append(run, fs_.TimeSeparator); break;
      default: out_.append(f.substr(i, run)); break;
    }
    // Separators between an hour and "mm" keep the minute meaning.
    if (ch != ' ' && ch != ':') lastWasHour_ = hourToken;
    return i + run;
  }

 private:
  const Civil& c_;
  const TFormatSettings& fs_;
  AnsiString out_;
  bool lastWasHour_ = false;
  bool ampm_ = false;
};
}  // namespace

// The names are written here as UTF-8 and converted once, so the formatter can append them
// straight to its ANSI text.
TFormatSettings::TFormatSettings() {
  // The user locale the system was written for: Russian names of months and days.
  static const char* const kShortMonths[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                               "июл", "авг", "сен", "окт", "ноя", "дек"};
  static const char* const kLongMonths[12] = {"Январь", "Февраль", "Март",     "Апрель",
                                              "Май",    "Июнь",    "Июль",     "Август",
                                              "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  static const char* const kShortDays[7] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
  static const char* const kLongDays[7] = {"воскресенье", "понедельник", "вторник", "среда",
                                           "четверг",     "пятница",     "суббота"};
  for (int i = 0; i < 12; ++i) {
    ShortMonthNames[i] = text::Utf8ToAnsi(kShortMonths[i]);
    LongMonthNames[i] = text::Utf8ToAnsi(kLongMonths[i]);
  }
  for (int i = 0; i < 7; ++i) {
    ShortDayNames[i] = text::Utf8ToAnsi(kShortDays[i]);
    LongDayNames[i] = text::Utf8ToAnsi(kLongDays[i]);
  }
}

AnsiString FormatDateTime(const AnsiString& format, double dateTime) {
  // The finite test is needed for NaN, which compares false with both limits. The limits also keep
  // the year and month within what Decode and the name tables can take.
  if (!std::isfinite(dateTime) || dateTime > kMaxDate || dateTime < kMinDate) return "";
  Civil c = Decode(dateTime);
  DateFormatter f(c, FormatSettings());
  f.Append(format.empty() ? std::string_view("c") : std::string_view(format), 0);
  return f.Result();
}

AnsiString DateTimeToStr(double dateTime) { return FormatDateTime("c", dateTime); }
}  // namespace vcl
