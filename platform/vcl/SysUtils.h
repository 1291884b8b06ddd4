#pragma once
// The class library's exception hierarchy.
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/text/Ansi.h"
#include "platform/text/Exception.h"

namespace vcl {
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
}  // namespace vcl

namespace vcl {
class EConvertError : public Exception { using Exception::Exception; };

// The pinned user locale. One process-wide setting serves both parsing and
// formatting, so a text written by the system always reads back.
struct TFormatSettings {
  TFormatSettings();
  char DecimalSeparator = '.';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  AnsiString ShortDateFormat = "dd.mm.yyyy";
  AnsiString LongDateFormat = "d mmmm yyyy";
  AnsiString ShortTimeFormat = "hh:nn";
  AnsiString LongTimeFormat = "hh:nn:ss";
  AnsiString TimeAMString;
  AnsiString TimePMString;
  AnsiString ShortMonthNames[12];
  AnsiString LongMonthNames[12];
  // Sunday first.
  AnsiString ShortDayNames[7];
  AnsiString LongDayNames[7];
};
// The one instance of the process, made on first use.
TFormatSettings& FormatSettings();

// Remove characters of code 32 or less (blanks, tabs, line breaks, controls).
AnsiString Trim(std::string_view s);
AnsiString TrimLeft(std::string_view s);
AnsiString TrimRight(std::string_view s);

AnsiString IntToStr(int64_t value);
// Leading blanks, optional sign, decimal or "$" / "0x" hex (up to $FFFFFFFF, which
// wraps to a negative value); EConvertError otherwise.
int32_t StrToInt(const AnsiString& s);
int32_t StrToIntDef(const AnsiString& s, int32_t fallback);
bool TryStrToInt(const AnsiString& s, int32_t& out);
// General format with 15 significant digits: fixed while the integer part has
// at most 15 digits and the value is at least 0.0001, else "1E20", "1E-5", "1.5E-7".
AnsiString FloatToStr(double value);
// Accepts the locale's decimal separator and an optional exponent.
double StrToFloat(const AnsiString& s);
bool TryStrToFloat(const AnsiString& s, double& out);

// OLE dates: days since 30 December 1899, the fraction is the time of day.
// Specifiers: c, d..dddddd, m..mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt,
// am/pm, a/p, ampm, "/" and ":" (the locale's separators), text in quotes as is;
// "m" right after an hour is minutes. Dates outside years 1..9999 give "".
AnsiString FormatDateTime(const AnsiString& format, double dateTime);
// Short date, then a space and the long time unless the time is exactly midnight.
AnsiString DateTimeToStr(double dateTime);
}  // namespace vcl
