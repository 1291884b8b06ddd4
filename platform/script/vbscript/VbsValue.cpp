#include "platform/script/vbscript/VbsValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/script/HostCall.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/SysUtils.h"

namespace script::vbs {

// Codes in the 0x800A block carry the script's error number in their low 16 bits: 0x800A01B6 gives
// 438. Another HRESULT comes back unchanged, so it reads as a negative number when its failure bit
// is set.
int32_t VbsNumber(HRESULT code) {
  auto u = static_cast<uint32_t>(code);
  if ((u & 0xFFFF0000u) == 0x800A0000u) return static_cast<int32_t>(u & 0xFFFFu);
  return code;
}

std::u16string VbsDescription(int number) {
  switch (number) {
    case 5: return u"Invalid procedure call or argument";
    case 6: return u"Overflow";
    case 7: return u"Out of memory";
    case 9: return u"Subscript out of range";
    case 10: return u"This array is fixed or temporarily locked";
    case 11: return u"Division by zero";
    case 13: return u"Type mismatch";
    case 14: return u"Out of string space";
    case 17: return u"Can't perform requested operation";
    case 28: return u"Out of stack space";
    case 35: return u"Sub or Function not defined";
    case 51: return u"Internal error";
    case 53: return u"File not found";
    case 70: return u"Permission denied";
    case 76: return u"Path not found";
    case 91: return u"Object variable not set";
    case 92: return u"For loop not initialized";
    case 94: return u"Invalid use of Null";
    case 424: return u"Object required";
    case 429: return u"ActiveX component can't create object";
    case 438: return u"Object doesn't support this property or method";
    case 445: return u"Object doesn't support this action";
    case 450: return u"Wrong number of arguments or invalid property assignment";
    case 451: return u"Object not a collection";
    case 458: return u"Variable uses an Automation type not supported in VBScript";
    case 500: return u"Variable is undefined";
    case 501: return u"Illegal assignment";
    case 502: return u"Object not safe for scripting";
    case 5017: return u"Syntax error in regular expression";
    case 5018: return u"Unexpected quantifier";
    case 5019: return u"Expected ']' in regular expression";
    case 5020: return u"Expected ')' in regular expression";
    case 5021: return u"Invalid range in character set";
    case 32811: return u"Element not found";
    default: return u"Unknown runtime error";
  }
}

void Fail(int number) { throw VbsError{VbsCode(number), VbsDescription(number)}; }
void FailWith(HRESULT code, std::u16string description) { throw VbsError{code, std::move(description)}; }

// Gives an owned copy with the reference taken away. VariantCopy on a by-reference VARIANT would
// copy just the pointer, so typed references go through VariantCopyInd. A reference to a VARIANT
// is followed by hand, because the VARIANT it points at may itself be a reference and then needs
// another Load.
Value LoadReference(const VARIANT& v) {
  Value out;
  if (v.vt & VT_BYREF) {
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) {
      if (v.pvarVal->vt & VT_BYREF) return Load(*v.pvarVal);
      VariantCopy(out.get(), v.pvarVal);
      return out;
    }
    if (FAILED(VariantCopyInd(out.get(), &v))) Fail(13);
    return out;
  }
  VariantCopy(out.get(), &v);
  return out;
}

namespace {

// Writes through a typed pointer, so the value is converted to the pointer's type and the slot's
// own type never changes. Each conversion runs before its write: if it throws, the old content
// stands.
void StoreTyped(VARIANT& slot, const VARIANT& value) {
  VARTYPE base = slot.vt & static_cast<VARTYPE>(~VT_BYREF);
  if (!slot.byref) Fail(424);
  switch (base) {
    case VT_I2: *slot.piVal = ToInteger(value); return;
    case VT_I4: case VT_INT: *slot.plVal = ToLong(value); return;
    case VT_UI1: {
      int32_t n = ToLong(value);
      // ToLong admits the whole 32-bit range, so without this test 256 would be cut to 0 instead
      // of raising Overflow.
      if (n < 0 || n > 255) Fail(6);
      *slot.pbVal = static_cast<BYTE>(n);
      return;
    }
    case VT_R4: *slot.pfltVal = static_cast<float>(ToDouble(value)); return;
    case VT_R8: *slot.pdblVal = ToDouble(value); return;
    case VT_DATE: *slot.pdate = ToDate(value); return;
    case VT_CY: *slot.pcyVal = CY{static_cast<int64_t>(std::llround(ToDouble(value) * 10000.0))}; return;
    case VT_BOOL: *slot.pboolVal = ToBool(value) ? VARIANT_TRUE : VARIANT_FALSE; return;
    case VT_BSTR: {
      // The new string is made before the old one is freed, since ToString can throw and the value
      // may be the very string being replaced.
      BSTR fresh = com::AllocBstr(ToString(value));
      SysFreeString(*slot.pbstrVal);
      *slot.pbstrVal = fresh;
      return;
    }
    case VT_DISPATCH: {
      IDispatch* d = DispatchOf(value);
      // DispatchOf gives null both for Nothing and for a value that is no object, so the type has
      // to tell them apart: Nothing and Empty store a null pointer, a number is a type mismatch.
      if (!d && value.vt != VT_DISPATCH && value.vt != VT_EMPTY) Fail(13);
      // AddRef comes before Release, so that storing the object already held cannot drop its last
      // reference in between.
      if (d) d->AddRef();
      if (*slot.ppdispVal) (*slot.ppdispVal)->Release();
      *slot.ppdispVal = d;
      return;
    }
    default: Fail(13);
  }
}

}  // namespace

namespace {

// An array an argument still points into cannot go.
void CheckUnlocked(const VARIANT& target) {
  // Arg keeps such a lock until its destructor runs. While a call holds a(1) by reference,
  // assigning to the variable a would free the memory that the argument's Ref points into, so it
  // fails with error 10. A by-reference array is passed over, as the slot does not own it.
  if ((target.vt & VT_ARRAY) && !(target.vt & VT_BYREF) && target.parray && target.parray->cLocks) Fail(10);
}

}  // namespace

// Copies a value into a variable, following the slot to the place it stands for. The lock test
// comes before anything is cleared, so a refused assignment leaves the variable as it was.
void Store(VARIANT& slot, const VARIANT& value) {
  VARIANT& target = Target(slot);
  CheckUnlocked(target);
  if (target.vt & VT_BYREF) return StoreTyped(target, value);
  if (&target == &value) return;
  if (value.vt & VT_BYREF) {
    // The copy is taken before the target is cleared, because the reference may point into the
    // target itself. Copying the reference as it stands would leave the variable tied to storage
    // it does not own.
    Value copy = Load(value);
    VariantClear(&target);
    target = copy.Detach();
    return;
  }
  VariantCopy(&target, &value);
}

// Hands the value over without duplicating its string or array. That works only between an owned
// value and a plain slot, so with a reference on either side it falls back to Store, which
// converts or copies.
void StoreMove(VARIANT& slot, Value&& value) {
  VARIANT& target = Target(slot);
  CheckUnlocked(target);
  if ((target.vt & VT_BYREF) || (value->vt & VT_BYREF)) return Store(slot, *value);
  VariantClear(&target);
  target = value.Detach();
}

Value MakeString(std::u16string_view s) {
  Value out;
  out->vt = VT_BSTR;
  out->bstrVal = com::AllocBstr(s);
  // The type is put back to Empty before the throw, so the value destroyed on the way out does not
  // claim a string it never got.
  if (!out->bstrVal) {
    out->vt = VT_EMPTY;
    Fail(14);
  }
  return out;
}
Value MakeDate(double d) {
  Value out;
  out->vt = VT_DATE;
  out->date = d;
  return out;
}
Value MakeNull() {
  Value out;
  out->vt = VT_NULL;
  return out;
}
// Adds a reference of its own, so the caller keeps the one it has. Null is allowed and gives
// Nothing.
Value MakeDispatch(IDispatch* d) {
  Value out;
  out->vt = VT_DISPATCH;
  out->pdispVal = d;
  if (d) d->AddRef();
  return out;
}

// Tells Compare which types may be ordered as numbers. Boolean, Date and Empty count; Null, text
// and VT_ERROR do not, even though PlainDouble can convert the last two.
bool IsNumericType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL: case VT_BOOL: case VT_DATE:
    case VT_EMPTY:
      return true;
    default:
      return false;
  }
}

// Judges by type alone, so Nothing is an object too.
bool IsObject(const VARIANT& v) {
  const VARIANT& d = Deref(v);
  return d.vt == VT_DISPATCH || d.vt == VT_UNKNOWN;
}

// The pointer is borrowed: no reference is added, and it lasts only as long as the VARIANT that
// holds it. A VT_UNKNOWN yields null, as no IDispatch is asked of it.
IDispatch* DispatchOf(const VARIANT& v) {
  const VARIANT& d = Deref(v);
  if (d.vt == VT_DISPATCH) return d.pdispVal;
  if (d.vt == (VT_BYREF | VT_DISPATCH) && d.ppdispVal) return *d.ppdispVal;
  return nullptr;
}

// Reduces an operand to a plain value. An object is asked for its default member, which can run
// code behind that object, so callers fetch once and work on the result. Nothing raises 91.
Value Simple(const VARIANT& v) {
  const VARIANT& d = Deref(v);
  if (d.vt & VT_BYREF) return Simple(*Load(d));
  if (d.vt == VT_UNKNOWN) Fail(438);
  if (d.vt != VT_DISPATCH) return Value(d);
  if (!d.pdispVal) Fail(91);
  Value out;
  HostCallError error;
  HRESULT hr = InvokeHostId(d.pdispVal, DISPID_VALUE, CallShape::GetOrCall, {}, out.get(), &error);
  if (FAILED(hr)) {
    // An object without a default member is reported as 438, as the script would expect; other
    // failures keep the code and description that the object gave.
    if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) Fail(438);
    FailWith(error.Code, error.Description);
  }
  // Only one level is followed: a default member that yields another object is an error, which
  // also rules out endless chains.
  if (out->vt == VT_DISPATCH) Fail(438);
  return out;
}

namespace {

// The value itself for the plain cases, so hot paths skip a copy.
template <class F>
auto WithSimple(const VARIANT& v, F f) {
  // The VARIANT given to f may be a temporary that dies on return, so f must return its result by
  // value and keep no pointer into it.
  const VARIANT& d = Deref(v);
  if ((d.vt & VT_BYREF) || d.vt == VT_DISPATCH || d.vt == VT_UNKNOWN) {
    Value plain = Simple(d);
    return f(*plain);
  }
  return f(d);
}

double DecimalToDouble(const DECIMAL& dec) {
  // A DECIMAL is a 96-bit whole number divided by a power of ten, with the sign kept apart; the
  // factor is 2 to the 64th, the weight of Hi32. With Lo64 = 12345 and scale 2 the result is
  // 123.45. Digits beyond a double's precision are lost.
  double mag = static_cast<double>(dec.Hi32) * 18446744073709551616.0 + static_cast<double>(dec.Lo64);
  mag /= std::pow(10.0, dec.scale);
  return dec.sign & 0x80 ? -mag : mag;
}

// Expects a value without reference or object; those end in the type mismatch at the bottom. Null
// raises 94, True counts as -1, and Currency is stored in ten-thousandths, so 12345 reads as
// 1.2345. Text must be a number from end to end.
double PlainDouble(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return 0;
    case VT_NULL: Fail(94);
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I4: return v.lVal;
    case VT_UI4: return v.ulVal;
    case VT_INT: return v.intVal;
    case VT_UINT: return v.uintVal;
    case VT_I8: return static_cast<double>(v.llVal);
    case VT_UI8: return static_cast<double>(v.ullVal);
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_DATE: return v.date;
    case VT_CY: return static_cast<double>(v.cyVal.int64) / 10000.0;
    case VT_DECIMAL: return DecimalToDouble(v.decVal);
    case VT_BOOL: return v.boolVal ? -1 : 0;
    case VT_ERROR: return v.scode;
    case VT_BSTR: {
      double d = 0;
      if (!ParseNumber(com::BstrView(v.bstrVal), d)) Fail(13);
      return d;
    }
    default: Fail(13);
  }
}

// In the default floating-point mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double RoundEven(double d) { return std::nearbyint(d); }

}  // namespace

double ToDouble(const VARIANT& v) {
  const VARIANT& d = Deref(v);
  if (d.vt == VT_R8) return d.dblVal;
  if (d.vt == VT_I2) return d.iVal;
  if (d.vt == VT_I4) return d.lVal;
  return WithSimple(d, [](const VARIANT& p) { return PlainDouble(p); });
}

int32_t ToLong(const VARIANT& v) {
  const VARIANT& d = Deref(v);
  if (d.vt == VT_I2) return d.iVal;
  if (d.vt == VT_I4) return d.lVal;
  double x = RoundEven(ToDouble(d));
  // Written as a negated range test so that NaN, for which both comparisons are false, fails too.
  // The test follows the rounding: 2147483647.4 passes, 2147483647.5 rounds up and overflows. The
  // cast below would be undefined outside this range.
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) Fail(6);
  return static_cast<int32_t>(x);
}

int16_t ToInteger(const VARIANT& v) {
  int32_t n = ToLong(v);
  if (n < -32768 || n > 32767) Fail(6);
  return static_cast<int16_t>(n);
}

bool ToBool(const VARIANT& v) {
  const VARIANT& d = Deref(v);
  if (d.vt == VT_BOOL) return d.boolVal != VARIANT_FALSE;
  return WithSimple(d, [](const VARIANT& p) {
    if (p.vt == VT_BSTR) {
      std::u16string s = Lower(com::BstrView(p.bstrVal));
      if (s == u"true" || s == u"#true#") return true;
      if (s == u"false" || s == u"#false#") return false;
    }
    return PlainDouble(p) != 0;
  });
}

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 is written as 0.3. From 1E+15 upwards
// %G changes to exponent form. Zero is handled apart so that negative zero shows no sign.
std::u16string NumberText(double d) {
  if (std::isnan(d)) return u"NaN";
  if (std::isinf(d)) return d > 0 ? u"Infinity" : u"-Infinity";
  if (d == 0) return u"0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", d);
  std::u16string out;
  char sep = vcl::FormatSettings().DecimalSeparator;
  for (const char* p = buf; *p; ++p) out += *p == '.' ? static_cast<char16_t>(sep) : static_cast<char16_t>(*p);
  // "1.5E-07" is written "1.5E-07" and "1E+20" as "1E+20": only a mantissa's trailing zeros go.
  size_t e = out.find(u'E');
  if (e != std::u16string::npos && out.find(static_cast<char16_t>(sep)) < e) {
    size_t end = e;
    while (end > 0 && out[end - 1] == u'0') --end;
    if (end > 0 && out[end - 1] == static_cast<char16_t>(sep)) --end;
    out.erase(end, e - end);
  }
  return out;
}

// Returns false for text that is no number, and leaves the choice of error to the caller. On a
// false return out may still have been written, so it must not be used then.
bool ParseNumber(std::u16string_view s, double& out) {
  size_t i = 0, n = s.size();
  while (i < n && (s[i] == u' ' || s[i] == u'\t')) ++i;
  while (n > i && (s[n - 1] == u' ' || s[n - 1] == u'\t')) --n;
  if (i >= n) return false;
  if (n - i > 2 && s[i] == u'&' && (s[i + 1] == u'H' || s[i + 1] == u'h')) {
    uint64_t v = 0;
    for (size_t k = i + 2; k < n; ++k) {
      char16_t c = s[k];
      int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      // Testing v before the multiplication keeps it below 2 to the 36th, so it cannot wrap
      // however many digits follow, while leading zeros remain allowed.
      if (digit < 0 || v > 0xFFFFFFFFull) return false;
      v = v * 16 + static_cast<uint64_t>(digit);
    }
    if (v > 0xFFFFFFFFull) return false;
    // The count of digits decides the width, and the top bit of that width is the sign: &HFFFF is
    // -1, but &H0FFFF has five digits and is 65535. &HFFFFFFFF is again -1.
    out = v <= 0xFFFF && n - i - 2 <= 4 ? static_cast<double>(static_cast<int16_t>(v))
                                        : static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
  }
  // Only digits, signs, exponent letters and separators get through, which keeps strtod from
  // accepting forms such as "inf", "nan" or its own hexadecimal notation. Both the configured
  // separator and a point are taken as the decimal mark.
  std::string ascii;
  char sep = vcl::FormatSettings().DecimalSeparator;
  for (size_t k = i; k < n; ++k) {
    char16_t c = s[k];
    if (c == static_cast<char16_t>(sep)) ascii += '.';
    else if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'e' || c == u'E' || c == u'.')
      ascii += static_cast<char>(c);
    else
      return false;
  }
  if (ascii.empty() || ascii.size() > 400) return false;
  char* end = nullptr;
  out = std::strtod(ascii.c_str(), &end);
  // The whole text must be used up, so "1-2" and "1e" are refused, and "1e999" is refused because
  // it is not finite.
  return end && *end == 0 && end != ascii.c_str() && std::isfinite(out);
}

std::u16string DateText(double d) { return text::AnsiToWide(vcl::DateTimeToStr(d)); }

bool ParseDate(std::u16string_view s, double& out);

// Null raises 94 here, so code that lets Null pass, such as Concat in Binary, has to test for it
// first. Booleans are written in English whatever the locale.
std::u16string ToString(const VARIANT& v) {
  const VARIANT& d = Deref(v);
  if (d.vt == VT_BSTR) return std::u16string(com::BstrView(d.bstrVal));
  return WithSimple(d, [](const VARIANT& p) -> std::u16string {
    switch (p.vt) {
      case VT_EMPTY: return u"";
      case VT_NULL: Fail(94);
      case VT_BSTR: return std::u16string(com::BstrView(p.bstrVal));
      case VT_BOOL: return p.boolVal ? u"True" : u"False";
      case VT_DATE: return DateText(p.date);
      case VT_ERROR: return u"Error " + NumberText(p.scode);
      case VT_I2: case VT_I4: case VT_UI1: case VT_I1: case VT_UI2: case VT_UI4: case VT_INT: case VT_UINT:
      case VT_I8: case VT_UI8:
      case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL:
        return NumberText(p.vt == VT_R4 ? std::stod(std::to_string(p.fltVal)) : PlainDouble(p));
      default: Fail(13);
    }
  });
}

double ToDate(const VARIANT& v) {
  const VARIANT& d = Deref(v);
  if (d.vt == VT_DATE) return d.date;
  return WithSimple(d, [](const VARIANT& p) {
    if (p.vt == VT_BSTR) {
      double out = 0;
      // Text is tried as a date first and as a number second, so where both readings are possible
      // the date wins. A number is taken as the date's serial value.
      if (ParseDate(com::BstrView(p.bstrVal), out)) return out;
      if (ParseNumber(com::BstrView(p.bstrVal), out)) return out;
      Fail(13);
    }
    return PlainDouble(p);
  });
}

// Maps Latin A to Z and the Cyrillic letters U+0400 to U+042F; other characters, accented Latin
// ones included, stay as they are. The basic Cyrillic capitals lie 32 below their small letters,
// the row before them 80 below: U+0401 becomes U+0451. The length never changes.
std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    else if (c >= 0x410 && c <= 0x42F) c = static_cast<char16_t>(c + 32);
    else if (c >= 0x400 && c <= 0x40F) c = static_cast<char16_t>(c + 80);
  }
  return out;
}

std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    else if (c >= 0x430 && c <= 0x44F) c = static_cast<char16_t>(c - 32);
    else if (c >= 0x450 && c <= 0x45F) c = static_cast<char16_t>(c - 80);
  }
  return out;
}

namespace {

// Integer kinds widen Byte < Integer < Long; anything else computes in doubles.
enum class Kind { Byte, Integer, Long, Double, Date, Currency, Null };

// The order of the enumerators is a ranking that Wider and the tests against Kind::Long depend on,
// so a new kind must go in at its proper rank. Empty and Boolean rank as Integer, which makes True
// + True the Integer -2. Text and the wider integer types count as Double.
Kind KindOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_NULL: return Kind::Null;
    case VT_UI1: return Kind::Byte;
    case VT_EMPTY: case VT_I2: case VT_BOOL: return Kind::Integer;
    case VT_I4: case VT_I1: case VT_UI2: case VT_INT: return Kind::Long;
    case VT_DATE: return Kind::Date;
    case VT_CY: return Kind::Currency;
    default: return Kind::Double;
  }
}

int64_t IntOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return 0;
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_BOOL: return v.boolVal ? -1 : 0;
    case VT_I4: return v.lVal;
    case VT_I1: return v.cVal;
    case VT_UI2: return v.uiVal;
    case VT_INT: return v.intVal;
    default: return static_cast<int64_t>(PlainDouble(v));
  }
}

// Picks the narrowest type that holds r but is not narrower than k. Byte 200 + 100 gives Integer
// 300, Integer 30000 + 30000 gives Long 60000, and Long 2147483647 + 1 gives a Double. A small
// result of Long operands stays Long.
Value FitInteger(int64_t r, Kind k) {
  if (k == Kind::Byte && r >= 0 && r <= 255) {
    Value out;
    out->vt = VT_UI1;
    out->bVal = static_cast<BYTE>(r);
    return out;
  }
  if ((k == Kind::Byte || k == Kind::Integer) && r >= -32768 && r <= 32767) return MakeInt(r);
  if (r >= INT32_MIN && r <= INT32_MAX) return MakeLong(static_cast<int32_t>(r));
  return MakeDouble(static_cast<double>(r));
}

Value FromDouble(double r, Kind a, Kind b) {
  if (a == Kind::Date || b == Kind::Date) return MakeDate(r);
  if (a == Kind::Currency || b == Kind::Currency) {
    // The bound keeps r times 10000 within 64 bits; NaN fails the comparison and so overflows as
    // well. Rounding is to four decimals: 1.23456 is stored as 12346.
    if (!(std::fabs(r) < 922337203685477.0)) Fail(6);
    Value out;
    out->vt = VT_CY;
    out->cyVal.int64 = std::llround(r * 10000.0);
    return out;
  }
  return MakeDouble(r);
}

Kind Wider(Kind a, Kind b) { return a > b ? a : b; }

// Expects operands already resolved by Binary. Null on either side makes the result Null before
// any conversion, so even a text that is no number raises nothing beside it.
Value Arith(Op op, const VARIANT& a, const VARIANT& b) {
  if (a.vt == VT_NULL || b.vt == VT_NULL) return MakeNull();
  Kind ka = KindOf(a), kb = KindOf(b);
  // Text in arithmetic counts as a Double.
  Kind k = Wider(ka, kb);
  // Two operands of at most 32 bits cannot overflow the 64-bit sum or product. Division and power
  // stay out because they yield a Double even for whole operands: 7 / 2 is 3.5.
  if (k <= Kind::Long && op != Op::Div && op != Op::Pow) {
    int64_t x = IntOf(a), y = IntOf(b);
    switch (op) {
      case Op::Add: return FitInteger(x + y, k);
      case Op::Sub: return FitInteger(x - y, k);
      case Op::Mul: return FitInteger(x * y, k);
      default: break;
    }
  }
  double x = PlainDouble(a), y = PlainDouble(b);
  switch (op) {
    case Op::Add: return FromDouble(x + y, ka, kb);
    case Op::Sub: {
      // Date minus date is a number of days.
      if (ka == Kind::Date && kb == Kind::Date) return MakeDouble(x - y);
      return FromDouble(x - y, ka, kb);
    }
    // A date plus a number is still a date, but a multiplied date is not, so its kind is lowered
    // to Double before the result type is chosen.
    case Op::Mul: return FromDouble(x * y, ka == Kind::Date ? Kind::Double : ka, kb == Kind::Date ? Kind::Double : kb);
    case Op::Div:
      // Zero divided by zero is reported as Overflow, any other number divided by zero as Division
      // by zero.
      if (y == 0) Fail(x == 0 ? 6 : 11);
      return MakeDouble(x / y);
    case Op::Pow: {
      double r = std::pow(x, y);
      // A NaN that arises from ordinary operands means the power has no real result, as with -8 ^
      // 0.5, and is an invalid argument. An infinite result, which includes 0 ^ -1, is an
      // Overflow.
      if (std::isnan(r) && !std::isnan(x) && !std::isnan(y)) Fail(5);
      if (std::isinf(r)) Fail(6);
      return MakeDouble(r);
    }
    default: break;
  }
  Fail(51);
}

int32_t LongOf(const VARIANT& v) {
  if (v.vt == VT_I2) return v.iVal;
  if (v.vt == VT_I4) return v.lVal;
  if (v.vt == VT_BOOL) return v.boolVal ? -1 : 0;
  if (v.vt == VT_EMPTY) return 0;
  if (v.vt == VT_UI1) return v.bVal;
  double x = RoundEven(PlainDouble(v));
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) Fail(6);
  return static_cast<int32_t>(x);
}

Kind IntKind(const VARIANT& a, const VARIANT& b) {
  Kind ka = KindOf(a), kb = KindOf(b);
  if (ka > Kind::Long) ka = Kind::Long;
  if (kb > Kind::Long) kb = Kind::Long;
  return Wider(ka, kb);
}

Value IntegerOp(Op op, const VARIANT& a, const VARIANT& b) {
  if (a.vt == VT_NULL || b.vt == VT_NULL) return MakeNull();
  int64_t x = LongOf(a), y = LongOf(b);
  if (y == 0) Fail(11);
  int64_t r = op == Op::IntDiv ? x / y : x % y;
  return FitInteger(r, IntKind(a, b));
}

// Logical operators are bitwise on integers; Null follows the three-valued rules.
Value Logical(Op op, const VARIANT& a, const VARIANT& b) {
  // Null counts as fitting a Boolean, so that Null And False gives the Boolean False and not an
  // Integer 0.
  bool na = a.vt == VT_NULL, nb = b.vt == VT_NULL;
  bool bothBool = (a.vt == VT_BOOL || na) && (b.vt == VT_BOOL || nb);
  if (na || nb) {
    if (na && nb) return MakeNull();
    const VARIANT& other = na ? b : a;
    int32_t o = LongOf(other);
    // With one side Null the result is known only when the other side settles it alone: 0 for And,
    // -1 for Or, and for Imp either a right side of -1 or a left side of 0. Otherwise it is Null,
    // so Null And 5 is Null.
    switch (op) {
      case Op::And: if (o == 0) return bothBool ? MakeBool(false) : FitInteger(0, KindOf(other)); return MakeNull();
      case Op::Or: if (o == -1) return bothBool ? MakeBool(true) : FitInteger(-1, KindOf(other)); return MakeNull();
      case Op::Imp:
        if (na && o == -1) return bothBool ? MakeBool(true) : FitInteger(-1, KindOf(other));
        if (nb && o == 0) return bothBool ? MakeBool(true) : FitInteger(-1, KindOf(other));
        return MakeNull();
      default: return MakeNull();
    }
  }
  int32_t x = LongOf(a), y = LongOf(b), r = 0;
  switch (op) {
    case Op::And: r = x & y; break;
    case Op::Or: r = x | y; break;
    case Op::Xor: r = x ^ y; break;
    case Op::Eqv: r = ~(x ^ y); break;
    case Op::Imp: r = ~x | y; break;
    default: break;
  }
  if (bothBool) return MakeBool(r != 0);
  return FitInteger(r, IntKind(a, b));
}

}  // namespace

namespace {

// Clears small for a Long and never sets it, so the caller starts with true and passes the same
// flag for both operands. Other types return false and take the longer way through Binary.
bool Whole(const VARIANT& v, int64_t& out, bool& small) {
  if (v.vt == VT_I2) {
    out = v.iVal;
    return true;
  }
  if (v.vt == VT_I4) {
    out = v.lVal;
    small = false;
    return true;
  }
  return false;
}

}  // namespace

Value Binary(Op op, const VARIANT& av, const VARIANT& bv) {
  const VARIANT& a0 = Deref(av);
  const VARIANT& b0 = Deref(bv);
  // The common cases first: integers and doubles.
  if (op == Op::Add || op == Op::Sub || op == Op::Mul) {
    int64_t x = 0, y = 0;
    bool small = true;
    if (Whole(a0, x, small) && Whole(b0, y, small)) {
      int64_t r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
      return FitInteger(r, small ? Kind::Integer : Kind::Long);
    }
    bool da = a0.vt == VT_R8 || a0.vt == VT_I2 || a0.vt == VT_I4;
    bool db = b0.vt == VT_R8 || b0.vt == VT_I2 || b0.vt == VT_I4;
    if (da && db) {
      double x2 = PlainDouble(a0), y2 = PlainDouble(b0);
      return MakeDouble(op == Op::Add ? x2 + y2 : op == Op::Sub ? x2 - y2 : x2 * y2);
    }
  }
  Value ap, bp;
  const VARIANT* a = &a0;
  const VARIANT* b = &b0;
  if ((a0.vt & VT_BYREF) || a0.vt == VT_DISPATCH || a0.vt == VT_UNKNOWN) {
    ap = Simple(a0);
    a = ap.get();
  }
  if ((b0.vt & VT_BYREF) || b0.vt == VT_DISPATCH || b0.vt == VT_UNKNOWN) {
    bp = Simple(b0);
    b = bp.get();
  }
  switch (op) {
    case Op::Concat: {
      if (a->vt == VT_NULL && b->vt == VT_NULL) return MakeNull();
      // Refused before either text is copied.
      if (a->vt == VT_BSTR && b->vt == VT_BSTR &&
          size_t{SysStringLen(a->bstrVal)} + SysStringLen(b->bstrVal) > kMaxText)
        Fail(14);
      std::u16string s = a->vt == VT_NULL ? u"" : ToString(*a);
      if (b->vt != VT_NULL) {
        std::u16string t = ToString(*b);
        if (s.size() + t.size() > kMaxText) Fail(14);
        s += t;
      }
      return MakeString(s);
    }
    case Op::Add:
      if (a->vt == VT_BSTR && b->vt == VT_BSTR) {
        if (size_t{SysStringLen(a->bstrVal)} + SysStringLen(b->bstrVal) > kMaxText) Fail(14);
        std::u16string s(com::BstrView(a->bstrVal));
        s += com::BstrView(b->bstrVal);
        return MakeString(s);
      }
      if (a->vt == VT_EMPTY && b->vt == VT_BSTR) return Value(*b);
      if (b->vt == VT_EMPTY && a->vt == VT_BSTR) return Value(*a);
      return Arith(op, *a, *b);
    case Op::Sub: case Op::Mul: case Op::Div: case Op::Pow:
      return Arith(op, *a, *b);
    case Op::IntDiv: case Op::Mod:
      return IntegerOp(op, *a, *b);
    default:
      return Logical(op, *a, *b);
  }
}

Value Negate(const VARIANT& v) {
  Value p = Simple(v);
  switch (p->vt) {
    case VT_NULL: return p;
    case VT_EMPTY: return MakeInt(0);
    case VT_I2: case VT_BOOL: case VT_UI1: return MakeInt(-IntOf(*p));
    // Widened to 64 bits first, since -2147483648 has no positive counterpart in a Long; its
    // negation comes out as a Double.
    case VT_I4: return FitInteger(-static_cast<int64_t>(p->lVal), Kind::Long);
    case VT_DATE: return MakeDate(-p->date);
    case VT_CY: {
      p.get()->cyVal.int64 = -p->cyVal.int64;
      return p;
    }
    default: return MakeDouble(-PlainDouble(*p));
  }
}

Value Not(const VARIANT& v) {
  Value p = Simple(v);
  switch (p->vt) {
    case VT_NULL: return p;
    // A Boolean is flipped as a truth value, not bit by bit, so any nonzero boolVal turns into
    // False.
    case VT_BOOL: return MakeBool(p->boolVal == VARIANT_FALSE);
    case VT_EMPTY: return MakeInt(-1);
    // The complement is computed as an int, so the cast cuts it back to eight bits: Not on the
    // Byte 5 is 250, not -6.
    case VT_UI1: return FitInteger(static_cast<BYTE>(~p->bVal), Kind::Byte);
    case VT_I2: return MakeInt(~p->iVal);
    default: return MakeLong(~LongOf(*p));
  }
}

namespace {

int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// The result is reduced to -1, 0 or 1 because compare may return any magnitude, and Compare uses 2
// to mean Null. Order is by UTF-16 code unit, in text mode after lowering both sides.
int CompareStrings(std::u16string_view x, std::u16string_view y, bool text) {
  if (text) {
    std::u16string lx = Lower(x), ly = Lower(y);
    int c = lx.compare(ly);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  int c = x.compare(y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

int Compare(const VARIANT& av, const VARIANT& bv, bool text) {
  const VARIANT& a0 = Deref(av);
  const VARIANT& b0 = Deref(bv);
  if (a0.vt == VT_I2 && b0.vt == VT_I2) return a0.iVal < b0.iVal ? -1 : a0.iVal > b0.iVal ? 1 : 0;
  if (a0.vt == VT_I4 && b0.vt == VT_I4) return a0.lVal < b0.lVal ? -1 : a0.lVal > b0.lVal ? 1 : 0;
  auto quick = [](const VARIANT& v) { return v.vt == VT_I2 || v.vt == VT_I4 || v.vt == VT_R8; };
  if (quick(a0) && quick(b0)) {
    double x = PlainDouble(a0), y = PlainDouble(b0);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  Value a = Simple(a0), b = Simple(b0);
  if (a->vt == VT_NULL || b->vt == VT_NULL) return 2;
  bool sa = a->vt == VT_BSTR, sb = b->vt == VT_BSTR;
  if (sa && sb) return CompareStrings(com::BstrView(a->bstrVal), com::BstrView(b->bstrVal), text);
  if (sa || sb) {
    const VARIANT& other = sa ? *b : *a;
    // Empty against text is the empty text; a number is less than any text.
    if (other.vt == VT_EMPTY) {
      std::u16string_view s = com::BstrView(sa ? a->bstrVal : b->bstrVal);
      return sa ? CompareStrings(s, u"", text) : CompareStrings(u"", s, text);
    }
    // A Boolean against text is its name: "true" <> True.
    if (other.vt == VT_BOOL) {
      std::u16string_view s = com::BstrView(sa ? a->bstrVal : b->bstrVal);
      std::u16string_view name = other.boolVal ? u"True" : u"False";
      return sa ? CompareStrings(s, name, text) : CompareStrings(name, s, text);
    }
    if (!IsNumericType(other.vt)) Fail(13);
    return sa ? 1 : -1;
  }
  if (!IsNumericType(a->vt) || !IsNumericType(b->vt)) Fail(13);
  return Sign(PlainDouble(*a) - PlainDouble(*b)) == 0 ? 0 : (PlainDouble(*a) < PlainDouble(*b) ? -1 : 1);
}

Value Relation(Rel rel, const VARIANT& a, const VARIANT& b) {
  int c = Compare(a, b);
  // Null makes the outcome Null even for equality, so Null = Null is not True.
  if (c == 2) return MakeNull();
  switch (rel) {
    case Rel::Eq: return MakeBool(c == 0);
    case Rel::Ne: return MakeBool(c != 0);
    case Rel::Lt: return MakeBool(c < 0);
    case Rel::Le: return MakeBool(c <= 0);
    case Rel::Gt: return MakeBool(c > 0);
    case Rel::Ge: return MakeBool(c >= 0);
  }
  return MakeBool(false);
}

// Turns an array of a fixed element type into an array of VARIANT with the same bounds, so that
// elements can be used as script variables. Anything else, including an array that is already of
// VARIANT, passes through. The converted source is left with v.
Value ScriptArray(Value&& v) {
  VARTYPE vt = v->vt;
  if (!(vt & VT_ARRAY) || (vt & VT_BYREF) || (vt & VT_TYPEMASK) == VT_VARIANT || !v->parray) return std::move(v);
  SAFEARRAY* from = v->parray;
  VARTYPE base = vt & VT_TYPEMASK;
  UINT dims = SafeArrayGetDim(from);
  ULONG size = SafeArrayGetElemsize(from);
  if (dims == 0 || dims > 60 || size == 0 || size > 8 || base == VT_DECIMAL) Fail(13);
  std::vector<SAFEARRAYBOUND> bounds(from->rgsabound, from->rgsabound + dims);
  // Counted as a double so that the product of large bounds cannot wrap round and slip under the
  // limit.
  double total = 1;
  for (const SAFEARRAYBOUND& b : bounds) total *= b.cElements;
  if (total > kMaxElements) Fail(7);
  SAFEARRAY* to = SafeArrayCreate(VT_VARIANT, dims, bounds.data());
  if (!to) Fail(7);
  Value out;
  out.get()->vt = VT_ARRAY | VT_VARIANT;
  out.get()->parray = to;
  auto* src = static_cast<const unsigned char*>(from->pvData);
  auto* dst = static_cast<VARIANT*>(to->pvData);
  for (size_t i = 0; i < static_cast<size_t>(total); ++i) {
    // This VARIANT only borrows the element's bits and must not be cleared. VariantCopy gives the
    // new array its own string or object reference, so the two arrays can be freed independently.
    VARIANT borrowed{};
    borrowed.vt = base;
    std::memcpy(&borrowed.llVal, src + i * size, size);
    VariantCopy(&dst[i], &borrowed);
  }
  return out;
}

std::u16string TypeName(const VARIANT& v) {
  const VARIANT& d = Deref(v);
  if (d.vt & VT_ARRAY) return u"Variant()";
  switch (d.vt & VT_TYPEMASK) {
    case VT_EMPTY: return u"Empty";
    case VT_NULL: return u"Null";
    case VT_I2: return u"Integer";
    case VT_I4: return u"Long";
    case VT_R4: return u"Single";
    case VT_R8: return u"Double";
    case VT_CY: return u"Currency";
    case VT_DATE: return u"Date";
    case VT_BSTR: return u"String";
    case VT_BOOL: return u"Boolean";
    case VT_UI1: return u"Byte";
    case VT_DECIMAL: return u"Decimal";
    case VT_ERROR: return u"Error";
    case VT_UNKNOWN: return u"Unknown";
    case VT_DISPATCH: return DispatchOf(d) ? ObjectTypeName(DispatchOf(d)) : u"Nothing";
    default: return u"Variant";
  }
}

}  // namespace script::vbs
