#pragma once
// VBScript's values: every one a VARIANT. The conversions, operators and
// comparisons the language applies to them, in one place. Failures throw
// VbsError with the language's error numbers.
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Com.h"

namespace script::vbs {

// The longest text a script may build (characters), and the most elements of an array.
constexpr size_t kMaxText = 64u * 1024 * 1024;
constexpr double kMaxElements = 8.0 * 1024 * 1024;

// The language's own error numbers travel as 0x800A0000 | number.
constexpr HRESULT VbsCode(int number) { return MakeHResult(0x800A0000u | static_cast<uint32_t>(number)); }
// The number a script sees in Err.Number: the language's own, or the HRESULT.
int32_t VbsNumber(HRESULT code);
std::u16string VbsDescription(int number);

struct VbsError {
  VbsError(HRESULT code, std::u16string description, std::u16string source = {})
      : Code(code), Description(std::move(description)), Source(std::move(source)) {}
  HRESULT Code = S_OK;
  std::u16string Description;
  std::u16string Source;
  bool Positioned = false;
  uint32_t Chunk = 0;
  int Line = 0;
  int Column = 0;
  bool Fatal = false;  // the time limit: On Error Resume Next does not catch it
};

[[noreturn]] void Fail(int number);
[[noreturn]] void FailWith(HRESULT code, std::u16string description);

// A VARIANT owned by the interpreter. Plain values (numbers, dates, Empty,
// references) are copied and dropped without a call into the COM layer.
class Value {
 public:
  static bool Plain(VARTYPE vt) {
    return (vt & VT_BYREF) || (!(vt & VT_ARRAY) && vt != VT_BSTR && vt != VT_DISPATCH && vt != VT_UNKNOWN);
  }
  Value() : v_{} {}
  Value(const Value& o) : v_{} { CopyFrom(o.v_); }
  Value(Value&& o) noexcept : v_(o.v_) { o.v_.vt = VT_EMPTY; }
  explicit Value(const VARIANT& src) : v_{} { CopyFrom(src); }
  ~Value() {
    if (!Plain(v_.vt)) VariantClear(&v_);
  }
  Value& operator=(const Value& o) {
    if (this != &o) {
      Value copy(o);
      Swap(copy);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      Value gone(std::move(*this));
      v_ = o.v_;
      o.v_.vt = VT_EMPTY;
    }
    return *this;
  }
  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }
  const VARIANT* operator->() const { return &v_; }
  VARIANT* operator->() { return &v_; }
  VARIANT Detach() {
    VARIANT out = v_;
    v_ = VARIANT{};
    return out;
  }

 private:
  void CopyFrom(const VARIANT& src) {
    if (Plain(src.vt)) v_ = src;
    else VariantCopy(&v_, &src);
  }
  void Swap(Value& o) noexcept {
    VARIANT t = v_;
    v_ = o.v_;
    o.v_ = t;
  }
  VARIANT v_;
};

// The variant a VT_BYREF|VT_VARIANT points at, or the variant itself.
inline const VARIANT& Deref(const VARIANT& v) {
  return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
}

// The value behind any by-reference variant, copied.
Value LoadReference(const VARIANT& v);
inline Value Load(const VARIANT& v) {
  if (!(v.vt & VT_BYREF)) return Value(v);
  return LoadReference(v);
}
// The variable a slot stands for: a VT_BYREF|VT_VARIANT slot is followed.
inline VARIANT& Target(VARIANT& slot) {
  return slot.vt == (VT_BYREF | VT_VARIANT) && slot.pvarVal ? *slot.pvarVal : slot;
}
// Stores into a variable slot, writing through a by-reference slot (typed
// references get the value converted to their type).
void Store(VARIANT& slot, const VARIANT& value);
void StoreMove(VARIANT& slot, Value&& value);

// VT_I2, VT_I4 or VT_R8, whichever holds it.
inline Value MakeInt(int64_t v) {
  Value out;
  if (v >= -32768 && v <= 32767) {
    out->vt = VT_I2;
    out->iVal = static_cast<int16_t>(v);
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(v);
  } else {
    out->vt = VT_R8;
    out->dblVal = static_cast<double>(v);
  }
  return out;
}
inline Value MakeLong(int32_t v) {
  Value out;
  out->vt = VT_I4;
  out->lVal = v;
  return out;
}
inline Value MakeDouble(double v) {
  Value out;
  out->vt = VT_R8;
  out->dblVal = v;
  return out;
}
inline Value MakeBool(bool v) {
  Value out;
  out->vt = VT_BOOL;
  out->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return out;
}
Value MakeString(std::u16string_view s);
Value MakeDate(double d);
Value MakeNull();
Value MakeDispatch(IDispatch* d);  // adds a reference

bool IsNumericType(VARTYPE vt);
bool IsObject(const VARIANT& v);
IDispatch* DispatchOf(const VARIANT& v);  // null for Nothing or non-objects

// The plain value of an object (its default property), the value itself otherwise.
Value Simple(const VARIANT& v);

double ToDouble(const VARIANT& v);
int32_t ToLong(const VARIANT& v);  // banker's rounding, error 6 beyond range
int16_t ToInteger(const VARIANT& v);
bool ToBool(const VARIANT& v);
std::u16string ToString(const VARIANT& v);
double ToDate(const VARIANT& v);
// Numbers as VBScript writes them: 15 significant digits, "1E+20".
std::u16string NumberText(double d);
bool ParseNumber(std::u16string_view s, double& out);
bool ParseDate(std::u16string_view s, double& out);
// A #...# literal: month before day, whatever the locale.
bool ParseDateLiteral(std::u16string_view s, double& out);
double DateFromParts(int64_t year, int64_t month, int64_t day);  // month and day may overflow
void PartsOfDate(double date, int64_t& year, unsigned& month, unsigned& day);
std::u16string DateText(double d);

// Case-insensitive for ASCII and Cyrillic.
std::u16string Lower(std::u16string_view s);
std::u16string Upper(std::u16string_view s);

enum class Op { Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat, And, Or, Xor, Eqv, Imp };
Value Binary(Op op, const VARIANT& a, const VARIANT& b);
Value Negate(const VARIANT& a);
Value Not(const VARIANT& a);

// -1, 0, 1; 2 when either side is Null. text: compare without case.
int Compare(const VARIANT& a, const VARIANT& b, bool text = false);
enum class Rel { Eq, Ne, Lt, Le, Gt, Ge };
Value Relation(Rel rel, const VARIANT& a, const VARIANT& b);

std::u16string TypeName(const VARIANT& v);
// What TypeName says of an object: a class's name, the engine's objects' interface names.
std::u16string ObjectTypeName(IDispatch* d);

// A host's array of strings, numbers or objects as the VARIANT array scripts
// index and walk; any other value as it is.
Value ScriptArray(Value&& v);

}  // namespace script::vbs
