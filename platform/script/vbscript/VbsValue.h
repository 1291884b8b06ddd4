#pragma once
// VBScript's values: every one a VARIANT. The conversions, operators and
// comparisons the language applies to them, in one place. Failures throw
// VbsError with the language's error numbers.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Com.h"

namespace script::vbs {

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

using Value = com::Variant;

// The value behind any by-reference variant, copied.
Value Load(const VARIANT& v);
// The variable a slot stands for: a VT_BYREF|VT_VARIANT slot is followed.
inline VARIANT& Target(VARIANT& slot) {
  return slot.vt == (VT_BYREF | VT_VARIANT) && slot.pvarVal ? *slot.pvarVal : slot;
}
// Stores into a variable slot, writing through a by-reference slot (typed
// references get the value converted to their type).
void Store(VARIANT& slot, const VARIANT& value);
void StoreMove(VARIANT& slot, Value&& value);

Value MakeInt(int64_t v);  // VT_I2, VT_I4 or VT_R8, whichever holds it
Value MakeLong(int32_t v);
Value MakeDouble(double v);
Value MakeBool(bool v);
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

}  // namespace script::vbs
