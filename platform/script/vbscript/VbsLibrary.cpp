// VBScript's built-in functions and constants, the Err object and GetRef's
// function objects.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <unordered_map>

#include "platform/com/Activation.h"
#include "platform/script/vbscript/VbsNative.h"
#include "platform/script/vbscript/VbsNodes.h"
#include "platform/script/vbscript/VbsRuntime.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/InputBox.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/MessageBoxes.h"

namespace script::vbs {

// ---- dates ----

namespace {

// Counts the days from 1 January 1970 to a Gregorian date, negative before it. Years are grouped
// in eras of 400, each 146097 days long. For 1 January 1970 the shifted year is 1969, so era is 4,
// yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0. The month must be 1 to
// 12; DateFromParts normalises it first.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the previous year. The year then starts in March, so
  // a leap day is its last day and shifts no later month.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are biased by 399 to make the era round
  // down.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, with the same March-based year and 400-year eras. Day 0 becomes 719468
// after the shift, then era 4, yoe 369, doy 306 and mp 10, which is 1 January, and the last line
// moves 1969 on to 1970.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The divisions take out the leap days passed so far in the era, so that dividing by 365 doesn't
  // slip into the next year near a year's end.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

constexpr int64_t kUnixEpoch = 25569;  // 1 January 1970 as an OLE date

double Combine(double day, double time) {
  // Before 30 December 1899 the time still counts forward from the day's start.
  return day < 0 ? day - time : day + time;
}

// Reads back what Combine stored: the fraction's size is the time of day whatever the sign, so
// both 1.25 and -1.25 give 0.25, that is 06:00.
double TimeOf(double date) { return std::fabs(date - std::trunc(date)); }

// Rounds to the nearest second before splitting, because most times have no exact binary fraction
// and truncation could show 10:00:00 as 9:59:59.
void TimeParts(double date, int& h, int& n, int& s) {
  auto secs = static_cast<int64_t>(std::llround(TimeOf(date) * 86400.0));
  // A time within half a second of midnight would round to 24:00:00. It is held at 23:59:59, since
  // the day is worked out separately and wouldn't move on with it.
  if (secs >= 86400) secs = 86399;
  h = static_cast<int>(secs / 3600);
  n = static_cast<int>(secs / 60 % 60);
  s = static_cast<int>(secs % 60);
}

// The range of an OLE date, from 1 January 100 up to but not including 1 January 10000. NaN fails
// both comparisons and so counts as invalid.
bool ValidDate(double d) { return d >= -657434.0 && d < 2958466.0; }

}  // namespace

// Builds a whole-day OLE date and accepts months and days outside their usual range. Month 13 of
// 2024 is January 2025, month 0 is December 2023, and day 0 of March 2024 is 29 February.
// DateSerial and the month steps of DateAdd depend on this carrying. The result isn't
// range-checked here; callers use ValidDate.
double DateFromParts(int64_t year, int64_t month, int64_t day) {
  // Two-digit years are windowed before months are carried: 0 to 29 mean 2000 to 2029, and 30 to
  // 99 mean 1930 to 1999.
  if (year >= 0 && year < 30) year += 2000;
  else if (year >= 30 && year < 100) year += 1900;
  int64_t m0 = month - 1;
  // Month -1 in m0, the December before, must take one year off, so the negative branch rounds
  // down: (-1 - 11) / 12 is -1.
  year += m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;
  m0 = ((m0 % 12) + 12) % 12;
  return static_cast<double>(DaysFromCivil(year, m0 + 1, 1) + (day - 1) + kUnixEpoch);
}

// Truncates instead of rounding down because the fraction of a negative date points away from
// zero: -1.25 still belongs to day -1, where rounding down would give -2.
void PartsOfDate(double date, int64_t& year, unsigned& month, unsigned& day) {
  CivilFromDays(static_cast<int64_t>(std::trunc(date)) - kUnixEpoch, year, month, day);
}

namespace {

// Digits groups of a date and time text: "m/d/yyyy h:mm:ss PM", "yyyy-mm-dd", "d.m.yyyy".
bool ParseDateText(std::u16string_view s, bool monthFirst, double& out) {
  // nums and seps run in parallel: seps[k] is the character directly after number k, or 0 at the
  // end of the text. The colon search below depends on that pairing.
  std::vector<int64_t> nums;
  std::vector<char16_t> seps;
  bool pm = false, am = false;
  size_t i = 0;
  int64_t monthName = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (c >= u'0' && c <= u'9') {
      int64_t v = 0;
      size_t digits = 0;
      while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        // Nine digits at most keep each number below 1000000000, so the arithmetic that follows
        // can't overflow.
        if (++digits > 9) return false;
        v = v * 10 + (s[i] - u'0');
        ++i;
      }
      nums.push_back(v);
      seps.push_back(i < s.size() ? s[i] : 0);
      continue;
    }
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      size_t start = i;
      while (i < s.size() && ((s[i] >= u'a' && s[i] <= u'z') || (s[i] >= u'A' && s[i] <= u'Z'))) ++i;
      // Letters are AM or PM markers or a month name; any other word makes the whole text invalid.
      std::u16string w = Lower(s.substr(start, i - start));
      if (w == u"pm" || w == u"p") pm = true;
      else if (w == u"am" || w == u"a") am = true;
      else {
        static const char16_t* months[] = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                           u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
        bool found = false;
        for (int k = 0; k < 12; ++k)
          if (w.size() >= 3 && w.compare(0, 3, months[k]) == 0) {
            // The first three letters decide, so "mar" and "March" both give 3, and so does any
            // longer word that begins with them.
            monthName = k + 1;
            found = true;
          }
        if (!found) return false;
      }
      continue;
    }
    // Separators are skipped without checking which one was used or how many there are. Only the
    // colon has a meaning later on; any character outside this set rejects the text.
    if (c == u' ' || c == u'/' || c == u'-' || c == u'.' || c == u':' || c == u',') {
      ++i;
      continue;
    }
    return false;
  }
  // The numbers before the first ':' group are the date.
  size_t timeStart = nums.size();
  // The first number directly followed by a colon is the hour. "5/6/2024 7:08" gives the numbers
  // 5, 6, 2024, 7, 8 with the colon after the fourth, so timeStart is 3 and three numbers form the
  // date. Without a colon everything is date, so "10 PM" is rejected as a date of one number.
  for (size_t k = 0; k < nums.size(); ++k)
    if (seps[k] == u':') {
      timeStart = k;
      break;
    }
  // A text with only a time keeps day 0, so "7:30" becomes 0.3125.
  double day = 0, time = 0;
  size_t dateCount = timeStart;
  bool haveDate = dateCount > 0 || monthName;
  if (haveDate) {
    int64_t y = 0, m = 0, d = 0;
    if (monthName) {
      // A named month needs exactly two numbers beside it, the day and the year. Wherever the name
      // stands, the first number is taken as the day.
      if (dateCount != 2) return false;
      m = monthName;
      d = nums[0];
      y = nums[1];
      // Handles the year-first form: "2024 Mar 5" arrives as d = 2024 and y = 5 and is swapped.
      if (d > 31) std::swap(d, y);
    } else if (dateCount == 3) {
      // A first number over 31 can't be a day or a month, so it is the year and the order is year,
      // month, day whatever monthFirst says.
      if (nums[0] > 31) {
        y = nums[0], m = nums[1], d = nums[2];
      } else if (monthFirst) {
        m = nums[0], d = nums[1], y = nums[2];
      } else {
        d = nums[0], m = nums[1], y = nums[2];
      }
    } else if (dateCount == 2) {
      // Two numbers are a day and a month in the current local year, so the same text can give
      // another date next year.
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      y = tm.tm_year + 1900;
      if (monthFirst) m = nums[0], d = nums[1];
      else d = nums[0], m = nums[1];
    } else {
      return false;
    }
    // Checks the raw parts before DateFromParts, which would carry a month of 13 into the next
    // year instead of refusing it.
    if (m < 1 || m > 12 || d < 1 || d > 31 || y > 9999) return false;
    day = DateFromParts(y, m, d);
    // Converts the date back to catch days the month doesn't have. 31 April carries over to 1 May,
    // the day read back is 1 and not 31, and the text is refused.
    int64_t cy = 0;
    unsigned cm = 0, cd = 0;
    PartsOfDate(day, cy, cm, cd);
    if (static_cast<int64_t>(cd) != d) return false;
  }
  size_t timeCount = nums.size() - timeStart;
  if (timeCount) {
    if (timeCount > 3) return false;
    int64_t h = nums[timeStart], n = timeCount > 1 ? nums[timeStart + 1] : 0, sec = timeCount > 2 ? nums[timeStart + 2] : 0;
    // 12 PM stays 12 and 12 AM becomes 0. An hour already past 12 is left alone, so "13:00 PM" is
    // read as 13:00.
    if (pm && h < 12) h += 12;
    if (am && h == 12) h = 0;
    if (h > 23 || n > 59 || sec > 59) return false;
    time = (static_cast<double>(h) * 3600 + static_cast<double>(n) * 60 + static_cast<double>(sec)) / 86400.0;
  } else if (!haveDate) {
    // Reached when there is neither a date nor a time, as with an empty text, separators alone or
    // a lone AM or PM.
    return false;
  }
  // The only write to out, so a caller's value is untouched after a failure.
  out = Combine(day, time);
  return true;
}

}  // namespace

// Date literals are read month first whatever the locale, so a script's source means the same
// everywhere; only texts converted at run time go through ParseDate.
bool ParseDateLiteral(std::u16string_view s, double& out) { return ParseDateText(s, true, out); }

// Tries both orders of day and month. With a month-first locale "3/4/2024" is 4 March, while
// "25/12/2024" fails the first attempt because there is no month 25 and is then read as 25
// December. An ambiguous text therefore follows the locale, and an impossible one is turned round.
bool ParseDate(std::u16string_view s, double& out) {
  // The pinned locale's order first, the literal order after it.
  bool monthFirst = vcl::FormatSettings().ShortDateFormat.rfind("m", 0) == 0;
  return ParseDateText(s, monthFirst, out) || ParseDateText(s, !monthFirst, out);
}

// ---- small IDispatch objects of the engine ----

namespace {


// The number Err.Raise raises: 0 and plain numbers past 65535 are an invalid
// call; HRESULTs of the Win32 and control facilities are the language's own.
int32_t RaisedNumber(int32_t number) {
  // This test comes first, so what reaches the HRESULT decoding below is negative, with the
  // failure bit set.
  if (number == 0 || number > 0xFFFF) return 5;
  if (number > 0) return number;
  auto u = static_cast<uint32_t>(number);
  // Splits the HRESULT into its parts: 0x800A01B6 has facility 0xA and code 0x1B6, and so becomes
  // the plain error 438.
  uint32_t facility = (u >> 16) & 0x1FFF, code = u & 0xFFFF;
  if (facility == 0xA && code != 0) return static_cast<int32_t>(code);
  // Win32 codes with a counterpart in the language are translated, so 0x80070005 becomes 70. The
  // rest keep their full HRESULT and are raised as they are.
  if (facility == 7) {
    switch (code) {
      case 2: return 53;                 // file not found
      case 3: return 76;                 // path not found
      case 5: return 70;                 // permission denied
      case 8: case 14: return 7;         // out of memory
      case 87: return 5;                 // invalid parameter
      default: break;
    }
  }
  return number;
}

// The script's Err object, a thin view on the runtime's ErrState: it holds no error data itself,
// so whatever the runtime writes to Err is visible here at once. A script or host can keep the
// object longer than the runtime, hence the shared alive_ flag beside the plain reference.
class ErrObject final : public NativeObject {
 public:
  explicit ErrObject(Runtime& rt) : rt_(rt), alive_(rt.Alive) {}

 private:
  const std::vector<std::u16string>& Names() const override {
    // The order is tied to the case labels in Call: the first name is id 1, the second id 2 and so
    // on. Insert a name in the middle and the labels after it must move too.
    static const std::vector<std::u16string> names = {u"number", u"description", u"source", u"clear", u"raise",
                                                      u"helpfile", u"helpcontext"};
    return names;
  }
  Value Call(DISPID id, WORD flags, Args& args) override {
    // Must stay ahead of any use of rt_, which may dangle once the flag is false.
    if (!*alive_) Fail(51);
    // A property write carries its new value as the last argument, which is why the cases below
    // read args.back().
    bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    ErrState& e = rt_.Err;
    switch (id) {
      // Number is also the default property, so a bare Err in an expression reads the error
      // number.
      case DISPID_VALUE:
      case 1:
        if (put) {
          e.Number = ToLong(args.back().Get());
          return Value();
        }
        return MakeLong(e.Number);
      case 2:
        if (put) {
          e.Description = ToString(args.back().Get());
          return Value();
        }
        return MakeString(e.Description);
      case 3:
        if (put) {
          e.Source = ToString(args.back().Get());
          return Value();
        }
        return MakeString(e.Source);
      case 4:
        e = ErrState();
        return Value();
      case 5: {
        if (args.empty()) Fail(450);
        // Numbers from 1 to 65535 are the language's own errors and are turned into a code by
        // VbsCode and given their standard text. Anything else is a raw HRESULT, which passes
        // through unchanged with a general text unless the script supplied one.
        int32_t number = RaisedNumber(ToLong(args[0].Get()));
        HRESULT code = number > 0 && number <= 0xFFFF ? VbsCode(number) : number;
        // VT_ERROR marks an argument left out between commas, as in Err.Raise 5, , "text", so it
        // gets the default just as a missing trailing one does.
        std::u16string source = args.size() > 1 && args[1].Get().vt != VT_ERROR ? ToString(args[1].Get())
                                                                                : u"Microsoft VBScript runtime error";
        std::u16string text = args.size() > 2 && args[2].Get().vt != VT_ERROR ? ToString(args[2].Get())
                              : number > 0 && number <= 0xFFFF ? VbsDescription(number)
                                                                : u"Unknown runtime error";
        VbsError error{code, text, source};
        // The runtime keeps its own copy next to the thrown error. The Err fields aren't written
        // here; that is left to whoever handles the exception.
        rt_.Raised = std::make_unique<VbsError>(error);
        throw error;
      }
      case 6: return MakeString(u"");
      case 7: return MakeLong(0);
      default: Fail(438);
    }
  }
  Runtime& rt_;
  std::shared_ptr<bool> alive_;
};

// Makes a script procedure callable through IDispatch, as GetRef hands it out. It refers to a Proc
// without owning it, so alive_ guards both references.
class ProcObject final : public NativeObject {
 public:
  ProcObject(Runtime& rt, Proc& proc) : rt_(rt), proc_(proc), alive_(rt.Alive) {}

 private:
  const std::vector<std::u16string>& Names() const override {
    // No names are offered: the object can only be called through its default member.
    static const std::vector<std::u16string> names;
    return names;
  }
  Value Call(DISPID id, WORD, Args& args) override {
    if (!*alive_) Fail(51);
    if (id != DISPID_VALUE) Fail(438);
    // Depth 0 means the call comes from the host and not from running script, so the clock starts
    // afresh for this entry. A nested call keeps the clock of the script around it.
    if (rt_.Depth == 0) rt_.StartClock();
    // Missing trailing arguments are the ones a host sends for optional parameters.
    while (args.size() > proc_.Params.size() && args.back().Get().vt == VT_ERROR) args.pop_back();
    while (args.size() < proc_.Params.size()) args.emplace_back();
    // By now args has at least as many entries as the procedure has parameters: surplus omitted
    // ones were cut from the end and absent ones filled with empty arguments. Surplus real
    // arguments are still there and are left for Runtime::Call to judge.
    return rt_.Call(proc_, args);
  }
  Runtime& rt_;
  Proc& proc_;
  std::shared_ptr<bool> alive_;
};

}  // namespace

com::ComPtr<IDispatch> MakeErrObject(Runtime& rt) {
  return com::ComPtr<IDispatch>::Adopt(new ErrObject(rt));
}

com::ComPtr<IDispatch> MakeProcObject(Runtime& rt, Proc& proc) {
  return com::ComPtr<IDispatch>::Adopt(new ProcObject(rt, proc));
}

// ---- built-in functions ----

namespace {

// Does no bounds check. An index must lie below the minimum argument count in kBuiltins or be
// tested with Has first.
const VARIANT& A(Args& args, size_t i) { return args[i].Get(); }
// An optional argument counts as absent both when the list ends before it and when the script left
// it blank between commas, which arrives as VT_ERROR.
bool Has(Args& args, size_t i) { return i < args.size() && Deref(A(args, i)).vt != VT_ERROR; }
bool IsNullArg(Args& args, size_t i) { return Deref(A(args, i)).vt == VT_NULL; }

Value FnErr(Ctx& ctx, Args&) { return MakeDispatch(ctx.Rt.ErrObject()); }

// Conversions
Value FnCBool(Ctx&, Args& a) { return MakeBool(ToBool(A(a, 0))); }
Value FnCByte(Ctx&, Args& a) {
  // Range-checked as a Long before narrowing, so 256 raises error 6 and doesn't wrap to 0.
  int32_t n = ToLong(A(a, 0));
  if (n < 0 || n > 255) Fail(6);
  Value v;
  v.get()->vt = VT_UI1;
  v.get()->bVal = static_cast<BYTE>(n);
  return v;
}
Value FnCCur(Ctx&, Args& a) {
  double d = ToDouble(A(a, 0));
  // Currency is a 64-bit integer counting ten-thousandths, so 1.5 is stored as 15000. The limit
  // keeps the scaled value within 64 bits, and the negated comparison also catches NaN.
  if (!(std::fabs(d) < 922337203685477.0)) Fail(6);
  Value v;
  v.get()->vt = VT_CY;
  v.get()->cyVal.int64 = std::llround(d * 10000.0);
  return v;
}
Value FnCDate(Ctx&, Args& a) {
  double d = ToDate(A(a, 0));
  // CDate reports an out-of-range date as error 6, whereas the date functions, which go through
  // DateArg, report error 5.
  if (!ValidDate(d)) Fail(6);
  return MakeDate(d);
}
Value FnCDbl(Ctx&, Args& a) { return MakeDouble(ToDouble(A(a, 0))); }
Value FnCInt(Ctx&, Args& a) {
  Value v;
  v.get()->vt = VT_I2;
  v.get()->iVal = ToInteger(A(a, 0));
  return v;
}
Value FnCLng(Ctx&, Args& a) { return MakeLong(ToLong(A(a, 0))); }
Value FnCSng(Ctx&, Args& a) {
  double d = ToDouble(A(a, 0));
  // Checked before the cast, as a double beyond the range of float has no defined conversion.
  if (std::fabs(d) > 3.402823466e38) Fail(6);
  Value v;
  v.get()->vt = VT_R4;
  v.get()->fltVal = static_cast<float>(d);
  return v;
}
Value FnCStr(Ctx&, Args& a) { return MakeString(ToString(A(a, 0))); }
Value FnIsArray(Ctx&, Args& a) { return MakeBool((Deref(A(a, 0)).vt & VT_ARRAY) != 0); }
Value FnIsDate(Ctx&, Args& a) {
  // Only real dates and texts that ParseDate accepts count. A number answers False.
  const VARIANT& v = Deref(A(a, 0));
  if (v.vt == VT_DATE) return MakeBool(true);
  if (v.vt != VT_BSTR) return MakeBool(false);
  double d = 0;
  return MakeBool(ParseDate(com::BstrView(v.bstrVal), d));
}
Value FnIsEmpty(Ctx&, Args& a) { return MakeBool(Deref(A(a, 0)).vt == VT_EMPTY); }
Value FnIsNull(Ctx&, Args& a) { return MakeBool(Deref(A(a, 0)).vt == VT_NULL); }
Value FnIsNumeric(Ctx&, Args& a) {
  const VARIANT& v = Deref(A(a, 0));
  if (v.vt == VT_BSTR) {
    double d = 0;
    return MakeBool(ParseNumber(com::BstrView(v.bstrVal), d));
  }
  // A date is stored as a number but isn't numeric to the language, so it is answered before the
  // general type test.
  if (v.vt == VT_DATE) return MakeBool(false);
  return MakeBool(IsNumericType(v.vt));
}
Value FnIsObject(Ctx&, Args& a) { return MakeBool(IsObject(A(a, 0))); }
Value FnTypeName(Ctx&, Args& a) { return MakeString(TypeName(A(a, 0))); }
Value FnVarType(Ctx&, Args& a) {
  const VARIANT& v = Deref(A(a, 0));
  // Drops the by-reference bit, and reports each array as an array of Variants whatever its
  // element type: 8192 + 12 = 8204.
  VARTYPE vt = v.vt & static_cast<VARTYPE>(~VT_BYREF);
  if (vt & VT_ARRAY) vt = VT_ARRAY | VT_VARIANT;
  return MakeInt(vt);
}

// Strings
std::u16string Str(Args& a, size_t i) { return ToString(A(a, i)); }
int32_t Lng(Args& a, size_t i) { return ToLong(A(a, i)); }

Value FnAsc(Ctx&, Args& a) {
  std::u16string s = Str(a, 0);
  if (s.empty()) Fail(5);
  return MakeInt(text::WideCharToAnsi(s[0]));
}
Value FnAscW(Ctx&, Args& a) {
  std::u16string s = Str(a, 0);
  if (s.empty()) Fail(5);
  // The code unit is read as a signed 16-bit Integer, so characters from U+8000 up come out
  // negative: U+FF21 is 65313 and gives -223. ChrW takes either form back.
  return MakeInt(static_cast<int16_t>(s[0]));
}
Value FnChr(Ctx&, Args& a) {
  int32_t n = Lng(a, 0);
  if (n < 0 || n > 255) Fail(5);
  return MakeString(std::u16string(1, text::AnsiCharToWide(static_cast<unsigned char>(n))));
}
Value FnChrW(Ctx&, Args& a) {
  int32_t n = Lng(a, 0);
  // Accepts both the signed results of AscW and the unsigned codes; the mask below maps -223 and
  // 65313 to the same character.
  if (n < -32768 || n > 65535) Fail(5);
  return MakeString(std::u16string(1, static_cast<char16_t>(n & 0xFFFF)));
}

// Only the value 1 selects the comparison that ignores case; an absent argument or any other
// number means binary.
bool TextCompare(Args& a, size_t i) { return Has(a, i) && Lng(a, i) == 1; }

// Returns a zero-based position or npos. For a text comparison the position is found in the
// lower-cased copy but callers apply it to the original, so Lower has to keep the length and place
// of each character.
size_t Find(std::u16string_view hay, std::u16string_view needle, size_t from, bool text) {
  if (!text) return hay.find(needle, from);
  return Lower(hay).find(Lower(needle), from);
}

Value FnInStr(Ctx&, Args& a) {
  size_t base = 0;
  int32_t start = 1;
  // With three or more arguments the first one is the start position and the texts move up by one;
  // base holds that shift. A compare mode can therefore only be given together with a start.
  if (a.size() >= 3) {
    if (IsNullArg(a, 0)) Fail(94);
    start = Lng(a, 0);
    base = 1;
  }
  if (start < 1) Fail(5);
  if (IsNullArg(a, base) || IsNullArg(a, base + 1)) return MakeNull();
  std::u16string hay = Str(a, base), needle = Str(a, base + 1);
  // A start one past the end is still allowed; anything further finds nothing.
  if (static_cast<size_t>(start) > hay.size() + 1) return MakeLong(0);
  if (needle.empty()) return MakeLong(start);
  // The result counts from the beginning of the whole text and not from start: InStr(3, "banana",
  // "an") searches from offset 2, finds offset 3 and returns 4.
  size_t at = Find(hay, needle, static_cast<size_t>(start - 1), TextCompare(a, base + 2));
  return MakeLong(at == std::u16string::npos ? 0 : static_cast<int32_t>(at + 1));
}
Value FnInStrRev(Ctx&, Args& a) {
  if (IsNullArg(a, 0) || IsNullArg(a, 1)) return MakeNull();
  std::u16string hay = Str(a, 0), needle = Str(a, 1);
  // -1 stands for the end of the text and is the default. Zero and other negative numbers are
  // errors.
  int32_t start = Has(a, 2) ? Lng(a, 2) : -1;
  if (start == 0 || start < -1) Fail(5);
  if (start > 0 && static_cast<size_t>(start) > hay.size()) return MakeLong(0);
  bool text = TextCompare(a, 3);
  if (text) {
    hay = Lower(hay);
    needle = Lower(needle);
  }
  // limit is how many leading characters take part, and a match has to end within them.
  // InStrRev("banana", "an", 4) looks only at "bana": rfind starts at offset 2, finds offset 1 and
  // returns 2.
  size_t limit = start == -1 ? hay.size() : std::min<size_t>(static_cast<size_t>(start), hay.size());
  if (needle.empty()) return MakeLong(static_cast<int32_t>(limit));
  // Must precede the subtraction below, which is unsigned and would wrap for a search text longer
  // than limit.
  if (needle.size() > limit) return MakeLong(0);
  size_t at = hay.rfind(needle, limit - needle.size());
  return MakeLong(at == std::u16string::npos ? 0 : static_cast<int32_t>(at + 1));
}
Value FnLCase(Ctx&, Args& a) { return IsNullArg(a, 0) ? MakeNull() : MakeString(Lower(Str(a, 0))); }
Value FnUCase(Ctx&, Args& a) { return IsNullArg(a, 0) ? MakeNull() : MakeString(Upper(Str(a, 0))); }
Value FnLeft(Ctx&, Args& a) {
  // A Null length is an error, while a Null text simply gives Null. Right and Mid treat them the
  // same way.
  if (IsNullArg(a, 1)) Fail(94);
  if (IsNullArg(a, 0)) return MakeNull();
  int32_t n = Lng(a, 1);
  if (n < 0) Fail(5);
  std::u16string s = Str(a, 0);
  // A length beyond the end is fine, as substr stops at the last character.
  return MakeString(s.substr(0, static_cast<size_t>(n)));
}
Value FnRight(Ctx&, Args& a) {
  if (IsNullArg(a, 1)) Fail(94);
  if (IsNullArg(a, 0)) return MakeNull();
  int32_t n = Lng(a, 1);
  if (n < 0) Fail(5);
  std::u16string s = Str(a, 0);
  // Cut to the text's length first, because the unsigned subtraction below would wrap for a larger
  // count.
  size_t k = std::min<size_t>(static_cast<size_t>(n), s.size());
  return MakeString(s.substr(s.size() - k));
}
Value FnMid(Ctx&, Args& a) {
  if (IsNullArg(a, 1) || (Has(a, 2) && IsNullArg(a, 2))) Fail(94);
  if (IsNullArg(a, 0)) return MakeNull();
  int32_t start = Lng(a, 1);
  if (start < 1) Fail(5);
  std::u16string s = Str(a, 0);
  // Tested before substr, which throws std::out_of_range for a position beyond the end.
  if (static_cast<size_t>(start) > s.size()) return MakeString(u"");
  size_t n = std::u16string::npos;
  if (Has(a, 2)) {
    int32_t len = Lng(a, 2);
    if (len < 0) Fail(5);
    n = static_cast<size_t>(len);
  }
  return MakeString(s.substr(static_cast<size_t>(start - 1), n));
}
Value FnLen(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) return MakeNull();
  // Anything but Null is measured as its text form, so a number gives its count of printed
  // characters.
  return MakeLong(static_cast<int32_t>(Str(a, 0).size()));
}
// Only the ordinary space is trimmed; tabs, line ends and no-break spaces stay.
bool Blank(char16_t c) { return c == u' '; }
Value FnLTrim(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) return MakeNull();
  std::u16string s = Str(a, 0);
  size_t i = 0;
  while (i < s.size() && Blank(s[i])) ++i;
  return MakeString(s.substr(i));
}
Value FnRTrim(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) return MakeNull();
  std::u16string s = Str(a, 0);
  size_t n = s.size();
  while (n > 0 && Blank(s[n - 1])) --n;
  return MakeString(s.substr(0, n));
}
// Runs LTrim and then hands its result to RTrim in a one-argument list of its own, leaving the
// caller's arguments alone. A Null result returns early.
Value FnTrim(Ctx& c, Args& a) {
  Value l = FnLTrim(c, a);
  if (l->vt == VT_NULL) return l;
  Args b;
  Arg x;
  x.Val = std::move(l);
  b.push_back(std::move(x));
  return FnRTrim(c, b);
}
Value FnReplace(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) return MakeNull();
  std::u16string s = Str(a, 0), find = Str(a, 1), with = Str(a, 2);
  int32_t start = Has(a, 3) ? Lng(a, 3) : 1;
  int32_t count = Has(a, 4) ? Lng(a, 4) : -1;
  if (start < 1 || count < -1) Fail(5);
  bool text = TextCompare(a, 5);
  if (static_cast<size_t>(start) > s.size() + 1) return MakeString(u"");
  // The part before start is dropped from the result and not merely skipped: Replace("abcabc",
  // "a", "x", 4) works on "abc" and returns "xbc".
  s = s.substr(static_cast<size_t>(start - 1));
  // An empty search text matches everywhere without moving pos on, so the loop below would never
  // get past it.
  if (find.empty() || count == 0) return MakeString(s);
  std::u16string out;
  // Matches are looked for in the folded copies but the output is cut from s, so untouched text
  // keeps its case. This too needs Lower to preserve lengths.
  std::u16string hay = text ? Lower(s) : s, needle = text ? Lower(find) : find;
  size_t pos = 0;
  int32_t done = 0;
  while (count < 0 || done < count) {
    size_t at = hay.find(needle, pos);
    if (at == std::u16string::npos) break;
    out.append(s, pos, at - pos).append(with);
    // Checked after each replacement, so a short text with many matches and a long replacement
    // stops growing soon after it passes the limit.
    if (out.size() > kMaxText) Fail(14);
    // Continues behind the match in the source, so inserted text is never searched again.
    pos = at + needle.size();
    ++done;
  }
  out.append(s, pos, std::u16string::npos);
  return MakeString(out);
}
// The text limit as a signed number, to compare with a script's Long without mixing signs.
constexpr int32_t kMaxString = static_cast<int32_t>(kMaxText);
Value FnSpace(Ctx&, Args& a) {
  int32_t n = Lng(a, 0);
  if (n < 0) Fail(5);
  if (n > kMaxString) Fail(14);
  return MakeString(std::u16string(static_cast<size_t>(n), u' '));
}
Value FnString(Ctx&, Args& a) {
  int32_t n = Lng(a, 0);
  if (n < 0) Fail(5);
  if (n > kMaxString) Fail(14);
  const VARIANT& c = Deref(A(a, 1));
  char16_t ch;
  if (c.vt == VT_BSTR) {
    std::u16string_view s = com::BstrView(c.bstrVal);
    if (s.empty()) Fail(5);
    ch = s[0];
  } else {
    // A number gives the character of its low byte: 321 & 255 is 65, so String(3, 321) is "AAA".
    ch = text::AnsiCharToWide(static_cast<unsigned char>(ToLong(c) & 0xFF));
  }
  return MakeString(std::u16string(static_cast<size_t>(n), ch));
}
Value FnStrComp(Ctx&, Args& a) {
  if (IsNullArg(a, 0) || IsNullArg(a, 1)) return MakeNull();
  // Both sides become texts first, so 10 and 9 are compared as "10" and "9" and not by size.
  Value x = MakeString(Str(a, 0)), y = MakeString(Str(a, 1));
  return MakeInt(Compare(*x, *y, TextCompare(a, 2)));
}
Value FnStrReverse(Ctx&, Args& a) {
  std::u16string s = Str(a, 0);
  std::reverse(s.begin(), s.end());
  return MakeString(s);
}

// Copies the values into a new zero-based array of Variants. An empty list gives a valid array
// whose upper bound is -1, which is what Split returns for an empty text.
Value ArrayOf(const std::vector<Value>& items) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  if (!sa) Fail(7);
  auto* data = static_cast<VARIANT*>(sa->pvData);
  // Nobody else can reach the new array yet, so its storage is filled directly without locking.
  // VariantCopy gives each element its own copy of a string or its own reference to an object.
  for (size_t i = 0; i < items.size(); ++i) VariantCopy(&data[i], &*items[i]);
  Value v;
  v.get()->vt = VT_ARRAY | VT_VARIANT;
  v.get()->parray = sa;
  return v;
}

// The elements of a one-dimensional array argument.
std::vector<Value> Elements(const VARIANT& arg) {
  // Accepts arrays of Variants and of plain types and returns independent copies in index order,
  // whatever the lower bound. An array without storage counts as empty, and one with more than one
  // dimension raises error 9.
  const VARIANT& v = Deref(arg);
  if (!(v.vt & VT_ARRAY)) Fail(13);
  std::vector<Value> out;
  SAFEARRAY* sa = v.parray;
  if (!sa) return out;
  if (SafeArrayGetDim(sa) != 1) Fail(9);
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(sa, 1, &lo);
  SafeArrayGetUBound(sa, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    Value item;
    if ((v.vt & VT_TYPEMASK) == VT_VARIANT) {
      void* p = nullptr;
      SafeArrayPtrOfIndex(sa, &i, &p);
      VariantCopy(item.get(), static_cast<VARIANT*>(p));
    } else {
      VARTYPE vt = v.vt & VT_TYPEMASK;
      // These types fit in the Variant's value field, so SafeArrayGetElement can write straight
      // into it, duplicating strings and adding a reference to objects. Elements of other types
      // are left as a fresh Value.
      if (vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_I4 || vt == VT_I2 || vt == VT_R8 ||
          vt == VT_BOOL || vt == VT_R4 || vt == VT_UI1 || vt == VT_DATE || vt == VT_CY) {
        item.get()->vt = vt;
        // The type is set before the fetch, so it has to be taken back on failure; otherwise the
        // Value would later try to release a string or object it never received.
        if (FAILED(SafeArrayGetElement(sa, &i, &item.get()->llVal))) item.get()->vt = VT_EMPTY;
      }
    }
    out.push_back(std::move(item));
  }
  return out;
}

Value FnSplit(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) Fail(94);
  std::u16string s = Str(a, 0);
  std::u16string delim = Has(a, 1) ? Str(a, 1) : u" ";
  // -1 means no limit; otherwise it is the greatest number of pieces.
  int32_t limit = Has(a, 2) ? Lng(a, 2) : -1;
  if (limit < -1) Fail(5);
  bool text = TextCompare(a, 3);
  std::vector<Value> parts;
  if (!s.empty()) {
    // An empty delimiter returns the whole text as one element. The search below would otherwise
    // match at pos forever.
    if (delim.empty()) {
      parts.push_back(MakeString(s));
    } else {
      size_t pos = 0;
      // Stops one piece short of the limit so that the rest stays whole: Split("a,b,c", ",", 2)
      // gives "a" and "b,c".
      while (limit < 0 || static_cast<int32_t>(parts.size()) + 1 < limit) {
        size_t at = Find(s, delim, pos, text);
        if (at == std::u16string::npos) break;
        parts.push_back(MakeString(s.substr(pos, at - pos)));
        pos = at + delim.size();
      }
      // The remainder is always a piece, even when empty, so "a," gives two elements. With a limit
      // of 0 nothing is added.
      if (limit != 0) parts.push_back(MakeString(s.substr(pos)));
    }
  }
  return ArrayOf(parts);
}
Value FnJoin(Ctx&, Args& a) {
  if (IsNullArg(a, 0) || (Has(a, 1) && IsNullArg(a, 1))) Fail(94);
  std::u16string delim = Has(a, 1) ? Str(a, 1) : u" ";
  std::u16string out;
  std::vector<Value> items = Elements(A(a, 0));
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += delim;
    out += ToString(*items[i]);
    if (out.size() > kMaxText) Fail(14);
  }
  return MakeString(out);
}
Value FnFilter(Ctx&, Args& a) {
  std::u16string needle = Str(a, 1);
  bool include = !Has(a, 2) || ToBool(A(a, 2));
  bool text = TextCompare(a, 3);
  std::vector<Value> kept;
  for (Value& item : Elements(A(a, 0))) {
    // include decides which side is kept: True keeps elements that contain the text, False those
    // that don't. The kept elements are returned as strings whatever they were before.
    bool hit = Find(ToString(*item), needle, 0, text) != std::u16string::npos;
    if (hit == include) kept.push_back(MakeString(ToString(*item)));
  }
  return ArrayOf(kept);
}
Value FnEscape(Ctx&, Args& a) {
  std::u16string s = Str(a, 0), out;
  static const char hex[] = "0123456789ABCDEF";
  // One character can grow to the six of %uXXXX, so checking the input against a sixth of the
  // limit bounds the output in advance.
  if (s.size() > kMaxText / 6) Fail(14);
  for (char16_t c : s) {
    bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                 std::u16string_view(u"@*_+-./").find(c) != std::u16string_view::npos;
    if (plain) {
      out += c;
    } else if (c < 256) {
      out += u'%';
      out += static_cast<char16_t>(hex[c >> 4]);
      out += static_cast<char16_t>(hex[c & 15]);
    } else {
      out += u"%u";
      for (int shift = 12; shift >= 0; shift -= 4) out += static_cast<char16_t>(hex[(c >> shift) & 15]);
    }
  }
  return MakeString(out);
}
// Returns -1 for anything that isn't a hexadecimal digit; FnUnescape uses that to tell an escape
// from a plain percent sign.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
Value FnUnescape(Ctx&, Args& a) {
  std::u16string s = Str(a, 0), out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The long form is tried first and needs five more characters after the percent sign. If one
    // of the four digits is bad, nothing is consumed, and the percent sign ends up copied as it
    // stands.
    if (s[i] == u'%' && i + 5 < s.size() + 0 && s[i + 1] == u'u') {
      int v = 0;
      bool ok = true;
      for (size_t k = 2; k < 6; ++k) {
        int d = HexDigit(s[i + k]);
        if (d < 0) ok = false;
        v = v * 16 + (d < 0 ? 0 : d);
      }
      if (ok) {
        out += static_cast<char16_t>(v);
        // Five and not six, as the loop adds the last step itself.
        i += 5;
        continue;
      }
    }
    if (s[i] == u'%' && i + 2 < s.size() + 0 && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char16_t>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
      continue;
    }
    out += s[i];
  }
  return MakeString(out);
}

// Maths
// The result in the argument's own subtype, widened when it no longer fits;
// keepBool: a Boolean stays one (Round), otherwise it counts as an Integer.
Value Same(const VARIANT& v, double d, bool keepBool = false) {
  // The type comes from the argument and the value from d. Abs(True) is Integer 1, Abs of the
  // Integer -32768 becomes the Long 32768, and Abs of the Long -2147483648 becomes a Double. Texts
  // and other types not listed give a Double.
  Value out;
  switch (Simple(v)->vt) {
    case VT_BOOL:
      if (keepBool) return MakeBool(d != 0);
      return MakeInt(static_cast<int64_t>(d));
    case VT_UI1:
      if (d >= 0 && d <= 255) {
        out.get()->vt = VT_UI1;
        out.get()->bVal = static_cast<BYTE>(d);
        return out;
      }
      return MakeInt(static_cast<int64_t>(d));
    // Empty counts as an Integer. A value too large for 16 bits falls through to the Long case,
    // which in turn widens to Double.
    case VT_I2: case VT_EMPTY:
      if (d >= -32768 && d <= 32767) {
        out.get()->vt = VT_I2;
        out.get()->iVal = static_cast<int16_t>(d);
        return out;
      }
      [[fallthrough]];
    case VT_I4: return d >= INT32_MIN && d <= INT32_MAX ? MakeLong(static_cast<int32_t>(d)) : MakeDouble(d);
    case VT_CY:
      if (!(std::fabs(d) < 922337203685477.0)) Fail(6);
      out.get()->vt = VT_CY;
      out.get()->cyVal.int64 = std::llround(d * 10000.0);
      return out;
    case VT_R4:
      out.get()->vt = VT_R4;
      out.get()->fltVal = static_cast<float>(d);
      return out;
    case VT_DATE: return MakeDate(d);
    default: return MakeDouble(d);
  }
}
Value FnAbs(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) return MakeNull();
  // Same takes the subtype from the original argument, while the arithmetic is done in double for
  // every type.
  return Same(A(a, 0), std::fabs(ToDouble(A(a, 0))));
}
Value FnAtn(Ctx&, Args& a) { return MakeDouble(std::atan(ToDouble(A(a, 0)))); }
Value FnCos(Ctx&, Args& a) { return MakeDouble(std::cos(ToDouble(A(a, 0)))); }
Value FnSin(Ctx&, Args& a) { return MakeDouble(std::sin(ToDouble(A(a, 0)))); }
Value FnTan(Ctx&, Args& a) { return MakeDouble(std::tan(ToDouble(A(a, 0)))); }
Value FnExp(Ctx&, Args& a) {
  double r = std::exp(ToDouble(A(a, 0)));
  // An overflow shows up as infinity and is reported as error 6, so the script never receives it.
  if (std::isinf(r)) Fail(6);
  return MakeDouble(r);
}
Value FnLog(Ctx&, Args& a) {
  double d = ToDouble(A(a, 0));
  if (d <= 0) Fail(5);
  return MakeDouble(std::log(d));
}
Value FnSqr(Ctx&, Args& a) {
  double d = ToDouble(A(a, 0));
  if (d < 0) Fail(5);
  return MakeDouble(std::sqrt(d));
}
Value FnFix(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) return MakeNull();
  // Cuts towards zero, where Int rounds down: Fix(-2.5) is -2 and Int(-2.5) is -3.
  return Same(A(a, 0), std::trunc(ToDouble(A(a, 0))));
}
Value FnInt(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) return MakeNull();
  return Same(A(a, 0), std::floor(ToDouble(A(a, 0))));
}
Value FnSgn(Ctx&, Args& a) {
  double d = ToDouble(A(a, 0));
  return MakeInt(d > 0 ? 1 : d < 0 ? -1 : 0);
}
Value FnRound(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) return MakeNull();
  double d = ToDouble(A(a, 0));
  int32_t places = Has(a, 1) ? Lng(a, 1) : 0;
  if (places < 0 || places > 15) Fail(5);
  double scale = std::pow(10.0, places);
  // nearbyint follows the current rounding mode, by default to the nearest even number on a tie,
  // so Round(2.5) is 2 and Round(3.5) is 4.
  double r = std::nearbyint(d * scale) / scale;
  VARTYPE vt = Simple(A(a, 0))->vt;
  // Without decimals the argument's subtype is kept, a Boolean included. With decimals only
  // Currency and Single keep theirs; all else becomes Double, since an integer type couldn't hold
  // the fraction.
  return places == 0 || vt == VT_CY || vt == VT_R4 ? Same(A(a, 0), r, true) : MakeDouble(r);
}
// One generator for the whole process, shared by every runtime in it. The fixed seed means Rnd
// gives the same sequence in each run until a script calls Randomize or passes Rnd a negative
// number.
std::mt19937& Random() {
  static std::mt19937 rng(327680);
  return rng;
}
// The latest number drawn, kept process-wide like the generator, for Rnd(0) to repeat. It is 0
// before the first draw.
float& LastRandom() {
  static float last = 0;
  return last;
}
Value FnRnd(Ctx&, Args& a) {
  // The sign chooses the behaviour: positive or absent draws the next number, zero repeats the
  // last one, and negative reseeds first, so Rnd(-1) seeds with 1000 and gives the same result
  // each time.
  double arg = Has(a, 0) ? ToDouble(A(a, 0)) : 1;
  Value v;
  v.get()->vt = VT_R4;
  if (arg == 0) {
    v.get()->fltVal = LastRandom();
    return v;
  }
  if (arg < 0) Random().seed(static_cast<uint32_t>(std::fabs(arg) * 1000));
  LastRandom() = std::uniform_real_distribution<float>(0.0f, 1.0f)(Random());
  // Rounding to float can make the distribution return exactly 1. Scripts rely on a result below 1
  // in Int(Rnd * n), which would otherwise reach n.
  if (LastRandom() >= 1.0f) LastRandom() = 0;
  v.get()->fltVal = LastRandom();
  return v;
}
Value FnRandomize(Ctx&, Args& a) {
  uint32_t seed = Has(a, 0) ? static_cast<uint32_t>(ToDouble(A(a, 0)))
                            : static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  Random().seed(seed);
  return Value();
}
Value Radix(Args& a, int bits, const char* fmt) {
  if (IsNullArg(a, 0)) return MakeNull();
  const VARIANT& v = Deref(A(a, 0));
  int32_t n = ToLong(v);
  char buf[32];
  // Seen as unsigned, a negative number prints in two's complement, so the Long -1 gives
  // "FFFFFFFF".
  uint32_t u = static_cast<uint32_t>(n);
  // An Integer prints in its own width: Hex(-1) is "FFFF".
  if ((v.vt == VT_I2 || v.vt == VT_BOOL || v.vt == VT_UI1) && n < 0) u &= 0xFFFF;
  (void)bits;
  std::snprintf(buf, sizeof buf, fmt, u);
  return MakeString(text::AnsiToWide(buf));
}
// A colour: each part past 255 counts as 255.
Value FnRGB(Ctx&, Args& a) {
  int32_t part[3];
  for (size_t i = 0; i < 3; ++i) {
    int32_t n = Lng(a, i);
    if (n < 0) Fail(5);
    part[i] = std::min(n, 255);
  }
  // Red is in the lowest byte: RGB(255, 0, 0) is 255 and RGB(0, 0, 255) is 16711680, matching
  // vbRed and vbBlue.
  return MakeLong(part[0] | part[1] << 8 | part[2] << 16);
}
Value FnHex(Ctx&, Args& a) { return Radix(a, 4, "%X"); }
Value FnOct(Ctx&, Args& a) { return Radix(a, 3, "%o"); }

// Dates
double NowValue() {
  // Local time as an OLE date in whole seconds; the sub-second part is dropped by the conversion
  // to time_t.
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  double day = DateFromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return day + (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec) / 86400.0;
}
Value FnNow(Ctx&, Args&) { return MakeDate(NowValue()); }
// Seconds since midnight, with hundredths.
Value FnTimer(Ctx&, Args&) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The fraction comes from the same clock reading as the seconds, so the two can't disagree
  // across a second's boundary.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  Value v;
  v.get()->vt = VT_R4;
  // A Single late in the day still resolves steps of about 0.008, just enough for hundredths.
  v.get()->fltVal = static_cast<float>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) +
                    static_cast<float>(ms / 10) / 100.0f;
  return v;
}
Value FnDate(Ctx&, Args&) { return MakeDate(std::floor(NowValue())); }
Value FnTime(Ctx&, Args&) { return MakeDate(NowValue() - std::floor(NowValue())); }
// Shared entry for date arguments: converts and range-checks, so the functions behind it can split
// the date without further tests.
double DateArg(Args& a, size_t i) {
  double d = ToDate(A(a, i));
  if (!ValidDate(d)) Fail(5);
  return d;
}
// Splits the date once and picks one part by number; the six functions below fix that number. Null
// gives Null.
Value PartOfDate(Args& a, int which) {
  if (IsNullArg(a, 0)) return MakeNull();
  double d = DateArg(a, 0);
  int64_t y = 0;
  unsigned m = 0, day = 0;
  PartsOfDate(d, y, m, day);
  int h = 0, n = 0, s = 0;
  TimeParts(d, h, n, s);
  switch (which) {
    case 0: return MakeInt(day);
    case 1: return MakeInt(m);
    case 2: return MakeInt(y);
    case 3: return MakeInt(h);
    case 4: return MakeInt(n);
    default: return MakeInt(s);
  }
}
Value FnDay(Ctx&, Args& a) { return PartOfDate(a, 0); }
Value FnMonth(Ctx&, Args& a) { return PartOfDate(a, 1); }
Value FnYear(Ctx&, Args& a) { return PartOfDate(a, 2); }
Value FnHour(Ctx&, Args& a) { return PartOfDate(a, 3); }
Value FnMinute(Ctx&, Args& a) { return PartOfDate(a, 4); }
Value FnSecond(Ctx&, Args& a) { return PartOfDate(a, 5); }
// Ranks the weekday from 1 to 7, counted from first, which must itself be 1 (Sunday) to 7. For a
// Sunday with first = 2 (Monday), (1 - 2) wraps to 6 and the result is 7.
int WeekdayOf(double d, int first) {
  int64_t days = static_cast<int64_t>(std::floor(d));
  // 30 December 1899 was a Saturday (7 with Sunday first).
  int sundayBased = static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
  return ((sundayBased - first) % 7 + 7) % 7 + 1;
}
Value FnWeekday(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) return MakeNull();
  int first = Has(a, 1) ? Lng(a, 1) : 1;
  // 0 asks for the system's setting, which is taken to be Sunday here and in the other weekday
  // functions.
  if (first == 0) first = 1;
  if (first < 1 || first > 7) Fail(5);
  return MakeInt(WeekdayOf(DateArg(a, 0), first));
}
Value FnDateSerial(Ctx&, Args& a) {
  // Parts outside their range are carried by DateFromParts and not refused, so only the finished
  // date is checked.
  double d = DateFromParts(Lng(a, 0), Lng(a, 1), Lng(a, 2));
  if (!ValidDate(d)) Fail(5);
  return MakeDate(d);
}
Value FnTimeSerial(Ctx&, Args& a) {
  // Summed in double, so large hours or minutes can't overflow. Parts carry into each other, and
  // 25 hours give one day and one hour.
  double secs = static_cast<double>(Lng(a, 0)) * 3600 + static_cast<double>(Lng(a, 1)) * 60 + Lng(a, 2);
  double d = secs / 86400.0;
  // A negative total is rewritten in the OLE layout: -0.25 becomes day -1 with time 0.75, stored
  // as -1.75.
  if (d < 0) d = Combine(std::floor(d), d - std::floor(d));
  return MakeDate(d);
}
Value FnDateValue(Ctx&, Args& a) { return MakeDate(std::trunc(DateArg(a, 0))); }
Value FnTimeValue(Ctx&, Args& a) { return MakeDate(TimeOf(DateArg(a, 0))); }
const char16_t* kMonths[] = {u"January", u"February", u"March", u"April", u"May", u"June", u"July",
                             u"August", u"September", u"October", u"November", u"December"};
const char16_t* kDays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
Value FnMonthName(Ctx&, Args& a) {
  int32_t m = Lng(a, 0);
  if (m < 1 || m > 12) Fail(5);
  std::u16string name = kMonths[m - 1];
  // The short form is the first three letters, which ParseDateText also recognises as a month.
  if (Has(a, 1) && ToBool(A(a, 1))) name = name.substr(0, 3);
  return MakeString(name);
}
Value FnWeekdayName(Ctx&, Args& a) {
  int32_t d = Lng(a, 0);
  int first = Has(a, 2) ? Lng(a, 2) : 1;
  if (first == 0) first = 1;
  if (d < 1 || d > 7 || first < 1 || first > 7) Fail(5);
  // The number is relative to first: with first = 2, day 1 is index (0 + 1) % 7 = 1, Monday.
  std::u16string name = kDays[(d - 1 + first - 1) % 7];
  if (Has(a, 1) && ToBool(A(a, 1))) name = name.substr(0, 3);
  return MakeString(name);
}
// Interval texts of DateAdd, DateDiff and DatePart.
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };
// Ignores case. Minutes are "n" because "m" is the month, and an unknown text raises error 5. The
// function relies on Fail not returning.
Interval IntervalOf(const std::u16string& s) {
  std::u16string l = Lower(s);
  if (l == u"yyyy") return Interval::Year;
  if (l == u"q") return Interval::Quarter;
  if (l == u"m") return Interval::Month;
  if (l == u"y") return Interval::DayOfYear;
  if (l == u"d") return Interval::Day;
  if (l == u"w") return Interval::Weekday;
  if (l == u"ww") return Interval::Week;
  if (l == u"h") return Interval::Hour;
  if (l == u"n") return Interval::Minute;
  if (l == u"s") return Interval::Second;
  Fail(5);
}
Value FnDateAdd(Ctx&, Args& a) {
  Interval iv = IntervalOf(Str(a, 0));
  // Fractions of an interval are cut off, so adding 1.9 days adds one.
  double n = std::trunc(ToDouble(A(a, 1)));
  double d = DateArg(a, 2);
  double r = d;
  auto addMonths = [&](double months) {
    // Far past the years a date can hold (and past what an integer holds).
    if (!(std::fabs(months) < 1e7)) Fail(5);
    int64_t y = 0;
    unsigned m = 0, day = 0;
    PartsOfDate(d, y, m, day);
    // Months are counted in one running number, so adding is plain arithmetic. 31 January 2024
    // plus one month is 24289, which splits into year 2024 and month 2.
    int64_t total = y * 12 + (m - 1) + static_cast<int64_t>(months);
    int64_t ny = total >= 0 ? total / 12 : (total - 11) / 12;
    int64_t nm = total - ny * 12 + 1;
    // The day is clipped to the month's last.
    double first = DateFromParts(ny, nm, 1), next = DateFromParts(ny, nm + 1, 1);
    int64_t last = static_cast<int64_t>(next - first);
    double base = first + std::min<int64_t>(day, last) - 1;
    // The time of day is taken from the original date and put back unchanged.
    return Combine(base, TimeOf(d));
  };
  switch (iv) {
    case Interval::Year: r = addMonths(n * 12); break;
    case Interval::Quarter: r = addMonths(n * 3); break;
    case Interval::Month: r = addMonths(n); break;
    // All three step by calendar days; "w" doesn't skip weekends.
    case Interval::DayOfYear: case Interval::Day: case Interval::Weekday: r = d + n; break;
    case Interval::Week: r = d + n * 7; break;
    case Interval::Hour: r = d + n / 24; break;
    case Interval::Minute: r = d + n / 1440; break;
    case Interval::Second: r = d + n / 86400; break;
  }
  if (!ValidDate(r)) Fail(5);
  return MakeDate(r);
}
Value FnDateDiff(Ctx&, Args& a) {
  Interval iv = IntervalOf(Str(a, 0));
  double d1 = DateArg(a, 1), d2 = DateArg(a, 2);
  int64_t y1 = 0, y2 = 0;
  unsigned m1 = 0, m2 = 0, dd1 = 0, dd2 = 0;
  PartsOfDate(d1, y1, m1, dd1);
  PartsOfDate(d2, y2, m2, dd2);
  // Whole seconds remove the tiny error of binary fractions; without it a full hour stored
  // slightly low would be counted in the hour before.
  double secs1 = std::round(d1 * 86400.0), secs2 = std::round(d2 * 86400.0);
  double r = 0;
  switch (iv) {
    // Differences count the boundaries crossed and not the time elapsed: from 31 December 2023 to
    // 1 January 2024 is one year, one quarter and one month.
    case Interval::Year: r = static_cast<double>(y2 - y1); break;
    case Interval::Quarter: r = static_cast<double>((y2 * 4 + (m2 - 1) / 3) - (y1 * 4 + (m1 - 1) / 3)); break;
    case Interval::Month: r = static_cast<double>((y2 * 12 + m2) - (y1 * 12 + m1)); break;
    case Interval::DayOfYear: case Interval::Day: r = std::floor(d2) - std::floor(d1); break;
    // "w" counts full spans of seven days, while "ww" below counts how many week starts lie
    // between. From Saturday 6 to Sunday 7 January 2024 the first is 0 and the second 1.
    case Interval::Weekday: r = std::trunc((std::floor(d2) - std::floor(d1)) / 7); break;
    case Interval::Week: {
      int first = Has(a, 3) ? Lng(a, 3) : 1;
      if (first == 0) first = 1;
      // Moves a date back to the first day of its week, so the difference of two such dates is a
      // multiple of 7.
      auto weekStart = [&](double d) { return std::floor(d) - (WeekdayOf(d, first) - 1); };
      r = (weekStart(d2) - weekStart(d1)) / 7;
      break;
    }
    case Interval::Hour: r = std::floor(secs2 / 3600) - std::floor(secs1 / 3600); break;
    case Interval::Minute: r = std::floor(secs2 / 60) - std::floor(secs1 / 60); break;
    case Interval::Second: r = secs2 - secs1; break;
  }
  // Seconds pass the range of a Long after about 68 years; the result is then a Double.
  return r >= INT32_MIN && r <= INT32_MAX ? MakeLong(static_cast<int32_t>(r)) : MakeDouble(r);
}
Value FnDatePart(Ctx&, Args& a) {
  Interval iv = IntervalOf(Str(a, 0));
  double d = DateArg(a, 1);
  int first = Has(a, 2) ? Lng(a, 2) : 1;
  if (first == 0) first = 1;
  int64_t y = 0;
  unsigned m = 0, day = 0;
  PartsOfDate(d, y, m, day);
  int h = 0, n = 0, s = 0;
  TimeParts(d, h, n, s);
  switch (iv) {
    case Interval::Year: return MakeInt(y);
    case Interval::Quarter: return MakeInt((m - 1) / 3 + 1);
    case Interval::Month: return MakeInt(m);
    // 1 January is day 1, hence the added one.
    case Interval::DayOfYear: return MakeInt(static_cast<int64_t>(std::floor(d) - DateFromParts(y, 1, 1)) + 1);
    case Interval::Day: return MakeInt(day);
    case Interval::Weekday: return MakeInt(WeekdayOf(d, first));
    case Interval::Week: {
      // Week 1 is the one that holds 1 January, even if it began in the old year. With Sunday
      // first, 2024 starts counting from 31 December 2023, so 6 January is in week 1 and 7 January
      // in week 2.
      double jan1 = DateFromParts(y, 1, 1);
      double start = jan1 - (WeekdayOf(jan1, first) - 1);
      return MakeInt(static_cast<int64_t>((std::floor(d) - start) / 7) + 1);
    }
    case Interval::Hour: return MakeInt(h);
    case Interval::Minute: return MakeInt(n);
    case Interval::Second: return MakeInt(s);
  }
  return Value();
}
Value FnFormatDateTime(Ctx&, Args& a) {
  if (IsNullArg(a, 0)) Fail(94);
  double d = DateArg(a, 0);
  int32_t kind = Has(a, 1) ? Lng(a, 1) : 0;
  const vcl::TFormatSettings& fs = vcl::FormatSettings();
  AnsiString out;
  // The numbers are those of vbGeneralDate to vbShortTime in FindConstant. All but the last take
  // their pattern from the format settings; in that one "nn" stands for minutes.
  switch (kind) {
    case 0: out = vcl::DateTimeToStr(d); break;
    case 1: out = vcl::FormatDateTime(fs.LongDateFormat, d); break;
    case 2: out = vcl::FormatDateTime(fs.ShortDateFormat, d); break;
    case 3: out = vcl::FormatDateTime(fs.LongTimeFormat, d); break;
    case 4: out = vcl::FormatDateTime("hh:nn", d); break;
    default: Fail(5);
  }
  return MakeString(text::AnsiToWide(out));
}

// Numbers as texts: digits after the separator, a leading zero, negative in
// parentheses, digit groups.
std::u16string FormatFixed(double d, int digits, int leadingZero, int parens, int groups) {
  // A negative count, such as -1 from a script, asks for the default of two digits. The three
  // switches use -1 for yes and 0 for no.
  if (digits < 0) digits = 2;
  if (digits > 20) Fail(5);
  bool negative = d < 0;
  double scale = std::pow(10.0, digits);
  double r = std::nearbyint(std::fabs(d) * scale) / scale;
  // A small negative number that rounds to nothing loses its sign: -0.001 with two digits prints
  // as zero without a minus or parentheses.
  if (r == 0) negative = false;
  char buf[400];
  // Infinity from the scaling ends here too. Below this limit the text has at most some 300
  // digits, a point and 20 decimals, which fits buf.
  if (std::fabs(r) >= 1e300) Fail(6);
  std::snprintf(buf, sizeof buf, "%.*f", digits, r);
  std::string s = buf;
  std::string whole = s.substr(0, s.find('.')), frac = s.find('.') == std::string::npos ? "" : s.substr(s.find('.') + 1);
  // Gives ".50" for 0.5. Only an explicit 0 drops the zero, and never when no decimals follow, as
  // the text would then be empty.
  if (whole == "0" && leadingZero == 0 && digits > 0) whole.clear();
  if (groups != 0 && whole.size() > 3) {
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
      // Puts a space wherever the digits left are a multiple of three: 1234567 becomes "1 234
      // 567". The test on i keeps it from starting with one.
      if (i && (whole.size() - i) % 3 == 0) grouped += ' ';
      grouped += whole[i];
    }
    whole = grouped;
  }
  std::string out = whole;
  if (digits > 0) out += vcl::FormatSettings().DecimalSeparator + frac;
  // Parentheses replace the minus sign only for -1; any other value keeps the minus.
  if (negative) out = parens == -1 ? "(" + out + ")" : "-" + out;
  return text::AnsiToWide(out);
}
// Reads an optional number or switch; a blank between commas gets the fallback like a missing
// argument.
int Tri(Args& a, size_t i, int fallback) { return Has(a, i) ? Lng(a, i) : fallback; }
Value FnFormatNumber(Ctx&, Args& a) {
  return MakeString(FormatFixed(ToDouble(A(a, 0)), Tri(a, 1, 2), Tri(a, 2, -1), Tri(a, 3, 0), Tri(a, 4, -1)));
}
Value FnFormatCurrency(Ctx&, Args& a) {
  // The currency mark follows the finished number, so it stands outside the parentheses of a
  // negative amount.
  return MakeString(FormatFixed(ToDouble(A(a, 0)), Tri(a, 1, 2), Tri(a, 2, -1), Tri(a, 3, 0), Tri(a, 4, -1)) +
                    u" \x0440.");
}
Value FnFormatPercent(Ctx&, Args& a) {
  // Scaled before rounding, so the digits apply to the percentage: 0.256 gives 25.60 and the sign.
  return MakeString(FormatFixed(ToDouble(A(a, 0)) * 100, Tri(a, 1, 2), Tri(a, 2, -1), Tri(a, 3, 0), Tri(a, 4, -1)) +
                    u"%");
}

// Arrays
Value FnArray(Ctx&, Args& a) {
  std::vector<Value> items;
  for (Arg& x : a) items.push_back(Load(x.Get()));
  return ArrayOf(items);
}
// A value that isn't an array raises error 13; an array without storage, or a dimension it doesn't
// have, raises error 9. Dimensions count from 1.
Value Bound(Args& a, bool upper) {
  const VARIANT& v = Deref(A(a, 0));
  if (!(v.vt & VT_ARRAY)) Fail(13);
  if (!v.parray) Fail(9);
  int32_t dim = Has(a, 1) ? Lng(a, 1) : 1;
  if (dim < 1 || static_cast<UINT>(dim) > SafeArrayGetDim(v.parray)) Fail(9);
  LONG b = 0;
  if (upper) SafeArrayGetUBound(v.parray, static_cast<UINT>(dim), &b);
  else SafeArrayGetLBound(v.parray, static_cast<UINT>(dim), &b);
  return MakeLong(b);
}
Value FnLBound(Ctx&, Args& a) { return Bound(a, false); }
Value FnUBound(Ctx&, Args& a) { return Bound(a, true); }

// Objects
[[noreturn]] void FailNamed429(const std::u16string& name) {
  throw VbsError{VbsCode(429), VbsDescription(429) + u": '" + name + u"'"};
}
Value FnCreateObject(Ctx& ctx, Args& a) {
  std::u16string progId = Str(a, 0);
  // The engine's own regular expression class is served before any class lookup, so it needs no
  // registration.
  if (Lower(progId) == u"vbscript.regexp") return NewRegExp(ctx.Rt);
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid))) FailNamed429(progId);
  IDispatch* d = nullptr;
  // A failed creation and an unknown name look the same to the script. On success the reference
  // obtained here passes straight to the returned Value, so there is no AddRef or Release.
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&d))) || !d)
    FailNamed429(progId);
  Value v;
  v.get()->vt = VT_DISPATCH;
  v.get()->pdispVal = d;
  return v;
}
// Only a class the process registered is handed out; files and monikers are refused.
Value FnGetObject(Ctx& ctx, Args& a) {
  // The class name in the second argument is required, and a non-empty first argument is refused.
  // What remains is an ordinary CreateObject, so the script gets a new instance and not one
  // already running.
  if (!Has(a, 1)) Fail(429);
  if (Has(a, 0) && !Str(a, 0).empty()) Fail(429);
  Args progId;
  Arg x;
  x.Val = MakeString(Str(a, 1));
  progId.push_back(std::move(x));
  return FnCreateObject(ctx, progId);
}

Value FnMsgBox(Ctx&, Args& a) {
  std::u16string prompt = Str(a, 0);
  UINT flags = Has(a, 1) ? static_cast<UINT>(Lng(a, 1)) : 0;
  std::u16string title = Has(a, 2) ? Str(a, 2) : u"VBScript";
  // The flags and the result need no translation, because vbYesNo, vbCritical, vbOK and the others
  // have the values of the Windows message box.
  int r = win::MessageBox(nullptr, text::WideToAnsi(prompt), text::WideToAnsi(title), flags);
  return MakeInt(r);
}

// The class library's input box; positions come in twips (15 to a pixel).
Value FnInputBox(Ctx&, Args& a) {
  std::u16string prompt = Str(a, 0);
  std::u16string title = Has(a, 1) ? Str(a, 1) : u"VBScript";
  AnsiString value = Has(a, 2) ? text::WideToAnsi(Str(a, 2)) : AnsiString();
  vcl::TInputBoxPlace place;
  // A position of 1500 twips is 100 pixels. A coordinate that is left out keeps the default of
  // TInputBoxPlace.
  if (Has(a, 3)) place.Left = Lng(a, 3) / 15;
  if (Has(a, 4)) place.Top = Lng(a, 4) / 15;
  if (!vcl::InputQuery(text::WideToAnsi(title), text::WideToAnsi(prompt), value, place)) return MakeString(u"");
  return MakeString(text::AnsiToWide(value));
}

Value FnScriptEngine(Ctx&, Args&) { return MakeString(u"VBScript"); }
Value FnMajor(Ctx&, Args&) { return MakeLong(5); }
Value FnMinor(Ctx&, Args&) { return MakeLong(8); }
Value FnBuild(Ctx&, Args&) { return MakeLong(16384); }

// Eval and Execute work in the scope of the calling code, so they see its local variables.
// ExecuteGlobal passes no scope and adds its text to the program itself.
Value FnEval(Ctx& ctx, Args& a) { return ctx.Rt.Evaluate(Str(a, 0), ctx.Current); }
Value FnExecute(Ctx& ctx, Args& a) {
  ctx.Rt.Execute(Str(a, 0), ctx.Current);
  return Value();
}
Value FnExecuteGlobal(Ctx& ctx, Args& a) {
  ctx.Rt.AddProgram(Str(a, 0));
  return Value();
}
Value FnGetRef(Ctx& ctx, Args& a) {
  std::u16string name = Str(a, 0);
  Global* g = ctx.Rt.FindGlobal(Lower(name));
  // Only procedures written in script can be referenced; a variable, an unknown name or a built-in
  // function raises error 5.
  if (!g || g->Kind != Global::Kind::Procedure) Fail(5);
  com::ComPtr<IDispatch> fn = MakeProcObject(ctx.Rt, *g->Procedure);
  // fn lets go of its reference on return, so the result depends on MakeDispatch holding one of
  // its own.
  return MakeDispatch(fn.Get());
}

// Each row gives the name in lower case, the function, and the least and most arguments, with -1
// for no upper limit. Functions read arguments below the minimum without checking, so lowering one
// means adding a Has test. The byte variants ascb and chrb share the plain functions.
const Builtin kBuiltins[] = {
    {u"err", FnErr, 0, 0},
    {u"cbool", FnCBool, 1, 1}, {u"cbyte", FnCByte, 1, 1}, {u"ccur", FnCCur, 1, 1}, {u"cdate", FnCDate, 1, 1},
    {u"cdbl", FnCDbl, 1, 1}, {u"cint", FnCInt, 1, 1}, {u"clng", FnCLng, 1, 1}, {u"csng", FnCSng, 1, 1},
    {u"cstr", FnCStr, 1, 1}, {u"isarray", FnIsArray, 1, 1}, {u"isdate", FnIsDate, 1, 1},
    {u"isempty", FnIsEmpty, 1, 1}, {u"isnull", FnIsNull, 1, 1}, {u"isnumeric", FnIsNumeric, 1, 1},
    {u"isobject", FnIsObject, 1, 1}, {u"typename", FnTypeName, 1, 1}, {u"vartype", FnVarType, 1, 1},
    {u"asc", FnAsc, 1, 1}, {u"ascw", FnAscW, 1, 1}, {u"ascb", FnAsc, 1, 1}, {u"chr", FnChr, 1, 1},
    {u"chrw", FnChrW, 1, 1}, {u"chrb", FnChr, 1, 1}, {u"instr", FnInStr, 2, 4}, {u"instrrev", FnInStrRev, 2, 4},
    {u"lcase", FnLCase, 1, 1}, {u"ucase", FnUCase, 1, 1}, {u"left", FnLeft, 2, 2}, {u"right", FnRight, 2, 2},
    {u"mid", FnMid, 2, 3}, {u"len", FnLen, 1, 1}, {u"ltrim", FnLTrim, 1, 1}, {u"rtrim", FnRTrim, 1, 1},
    {u"trim", FnTrim, 1, 1}, {u"replace", FnReplace, 3, 6}, {u"space", FnSpace, 1, 1},
    {u"string", FnString, 2, 2}, {u"strcomp", FnStrComp, 2, 3}, {u"strreverse", FnStrReverse, 1, 1},
    {u"split", FnSplit, 1, 4}, {u"join", FnJoin, 1, 2}, {u"filter", FnFilter, 2, 4},
    {u"escape", FnEscape, 1, 1}, {u"unescape", FnUnescape, 1, 1},
    {u"abs", FnAbs, 1, 1}, {u"atn", FnAtn, 1, 1}, {u"cos", FnCos, 1, 1}, {u"exp", FnExp, 1, 1},
    {u"fix", FnFix, 1, 1}, {u"int", FnInt, 1, 1}, {u"log", FnLog, 1, 1}, {u"rnd", FnRnd, 0, 1},
    {u"randomize", FnRandomize, 0, 1}, {u"round", FnRound, 1, 2}, {u"sgn", FnSgn, 1, 1}, {u"sin", FnSin, 1, 1},
    {u"sqr", FnSqr, 1, 1}, {u"tan", FnTan, 1, 1}, {u"hex", FnHex, 1, 1}, {u"rgb", FnRGB, 3, 3},
    {u"timer", FnTimer, 0, 0}, {u"oct", FnOct, 1, 1},
    {u"date", FnDate, 0, 0}, {u"time", FnTime, 0, 0}, {u"now", FnNow, 0, 0}, {u"dateadd", FnDateAdd, 3, 3},
    {u"datediff", FnDateDiff, 3, 5}, {u"datepart", FnDatePart, 2, 4}, {u"dateserial", FnDateSerial, 3, 3},
    {u"datevalue", FnDateValue, 1, 1}, {u"timeserial", FnTimeSerial, 3, 3}, {u"timevalue", FnTimeValue, 1, 1},
    {u"day", FnDay, 1, 1}, {u"month", FnMonth, 1, 1}, {u"year", FnYear, 1, 1}, {u"weekday", FnWeekday, 1, 2},
    {u"hour", FnHour, 1, 1}, {u"minute", FnMinute, 1, 1}, {u"second", FnSecond, 1, 1},
    {u"monthname", FnMonthName, 1, 2}, {u"weekdayname", FnWeekdayName, 1, 3},
    {u"formatdatetime", FnFormatDateTime, 1, 2}, {u"formatnumber", FnFormatNumber, 1, 5},
    {u"formatcurrency", FnFormatCurrency, 1, 5}, {u"formatpercent", FnFormatPercent, 1, 5},
    {u"array", FnArray, 0, -1}, {u"lbound", FnLBound, 1, 2}, {u"ubound", FnUBound, 1, 2},
    {u"createobject", FnCreateObject, 1, 2}, {u"getobject", FnGetObject, 0, 2}, {u"msgbox", FnMsgBox, 1, 5}, {u"inputbox", FnInputBox, 1, 7},
    {u"scriptengine", FnScriptEngine, 0, 0}, {u"scriptenginemajorversion", FnMajor, 0, 0},
    {u"scriptengineminorversion", FnMinor, 0, 0}, {u"scriptenginebuildversion", FnBuild, 0, 0},
    {u"eval", FnEval, 1, 1}, {u"execute", FnExecute, 1, 1}, {u"executeglobal", FnExecuteGlobal, 1, 1},
    {u"getref", FnGetRef, 1, 1},
};

}  // namespace

// Finds a built-in by its lower-case name, or returns null. The index is built on first use; its
// keys and pointers refer to kBuiltins, which lives as long as the process, so callers may keep
// the result.
const Builtin* FindBuiltin(std::u16string_view lowerName) {
  static const std::unordered_map<std::u16string_view, const Builtin*> table = [] {
    std::unordered_map<std::u16string_view, const Builtin*> t;
    for (const Builtin& b : kBuiltins) t.emplace(b.Name, &b);
    return t;
  }();
  auto it = table.find(lowerName);
  return it == table.end() ? nullptr : it->second;
}

// Looks a lower-case name up among the numbers and then the texts. out is written only when the
// name is found.
bool FindConstant(std::u16string_view lowerName, Value& out) {
  // The values have to agree with what the functions above accept and return: 1 is the text
  // comparison of TextCompare, and vbArray plus vbVariant is the 8204 of VarType.
  static const std::unordered_map<std::u16string_view, int32_t> numbers = {
      {u"vbusesystem", 0}, {u"vbusesystemdayofweek", 0}, {u"vbsunday", 1}, {u"vbmonday", 2}, {u"vbtuesday", 3},
      {u"vbwednesday", 4}, {u"vbthursday", 5}, {u"vbfriday", 6}, {u"vbsaturday", 7}, {u"vbfirstjan1", 1},
      {u"vbfirstfourdays", 2}, {u"vbfirstfullweek", 3}, {u"vbgeneraldate", 0}, {u"vblongdate", 1},
      {u"vbshortdate", 2}, {u"vblongtime", 3}, {u"vbshorttime", 4}, {u"vbbinarycompare", 0},
      {u"vbtextcompare", 1}, {u"vbokonly", 0}, {u"vbokcancel", 1}, {u"vbabortretryignore", 2},
      {u"vbyesnocancel", 3}, {u"vbyesno", 4}, {u"vbretrycancel", 5}, {u"vbcritical", 16}, {u"vbquestion", 32},
      {u"vbexclamation", 48}, {u"vbinformation", 64}, {u"vbdefaultbutton1", 0}, {u"vbdefaultbutton2", 256},
      {u"vbdefaultbutton3", 512}, {u"vbdefaultbutton4", 768}, {u"vbapplicationmodal", 0},
      {u"vbsystemmodal", 4096}, {u"vbok", 1}, {u"vbcancel", 2}, {u"vbabort", 3}, {u"vbretry", 4},
      {u"vbignore", 5}, {u"vbyes", 6}, {u"vbno", 7}, {u"vbempty", 0}, {u"vbnull", 1}, {u"vbinteger", 2},
      {u"vblong", 3}, {u"vbsingle", 4}, {u"vbdouble", 5}, {u"vbcurrency", 6}, {u"vbdate", 7}, {u"vbstring", 8},
      {u"vbobject", 9}, {u"vberror", 10}, {u"vbboolean", 11}, {u"vbvariant", 12}, {u"vbdataobject", 13},
      {u"vbdecimal", 14}, {u"vbbyte", 17}, {u"vbarray", 8192}, {u"vbtrue", -1}, {u"vbfalse", 0},
      {u"vbusedefault", -2}, {u"vbobjecterror", static_cast<int32_t>(0x80040000u)},
      {u"vbblack", 0}, {u"vbred", 0xFF}, {u"vbgreen", 0xFF00}, {u"vbyellow", 0xFFFF}, {u"vbblue", 0xFF0000},
      {u"vbmagenta", 0xFF00FF}, {u"vbcyan", 0xFFFF00}, {u"vbwhite", 0xFFFFFF}, {u"vbmsgboxhelpbutton", 16384},
      {u"vbmsgboxsetforeground", 65536}, {u"vbmsgboxright", 524288}, {u"vbmsgboxrtlreading", 1048576},
      {u"vbdatabasecompare", 2}};
  // vbNullChar is given its length explicitly, as a view made from the literal alone would end at
  // the zero character and be empty.
  static const std::unordered_map<std::u16string_view, std::u16string_view> texts = {
      {u"vbcr", u"\r"}, {u"vblf", u"\n"}, {u"vbcrlf", u"\r\n"}, {u"vbnewline", u"\r\n"}, {u"vbtab", u"\t"},
      {u"vbnullchar", std::u16string_view(u"\0", 1)}, {u"vbnullstring", u""}, {u"vbformfeed", u"\f"},
      {u"vbverticaltab", u"\v"}, {u"vbback", u"\b"}};
  auto n = numbers.find(lowerName);
  if (n != numbers.end()) {
    // The documented constants are Longs; the tristate ones are Integers.
    if (lowerName == u"vbtrue" || lowerName == u"vbfalse" || lowerName == u"vbusedefault") out = MakeInt(n->second);
    else out = MakeLong(n->second);
    return true;
  }
  auto t = texts.find(lowerName);
  if (t != texts.end()) {
    out = MakeString(t->second);
    return true;
  }
  return false;
}

}  // namespace script::vbs
