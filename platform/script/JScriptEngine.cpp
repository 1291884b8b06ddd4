/*
 * Runs JScript source on a Duktape heap and carries values and calls between scripts and COM
 * objects in both directions. Source is rewritten before it is compiled, and the result calls the
 * __j intrinsics, which find the Impl through the heap's user data and reach host objects through
 * the InvokeHost functions. Host objects appear in scripts as proxies, script objects reach the
 * host as JsDispatch wrappers, and maps in the Impl preserve the identity of both. Compiling
 * records a chunk of source and its sites, from which ErrorFromStack later derives line and
 * column. An Entry brackets each run, and only the outermost starts the deadline.
 */
#include "platform/script/JScriptEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/script/JScriptImpl.h"

// Duktape is a C library: its errors unwind with longjmp. Every function that
// may throw into the engine therefore runs with no C++ object alive in its
// own frame; the C++ work happens in helpers that return first.

namespace script {

namespace {

// A private interface id by which PushDispatch recognises a JsDispatch that comes back from the
// host. The pointer handed out for it is the IDispatch one and is read as a JsDispatch*, which
// relies on IDispatch staying the only base class.
const IID IID_JScriptObject = {0x6d3c9f41, 0x52a8, 0x4b1e, {0x9a, 0x30, 0x1f, 0x7e, 0x44, 0x0b, 0x2c, 0x91}};

// These are failure codes, so a method can return them directly as its HRESULT. ErrorFromStack
// starts from one of the first two and replaces it when the error carries a number of its own, as
// the timeout error does.
constexpr HRESULT kSyntaxError = MakeHResult(0x800A03EAu);
constexpr HRESULT kRuntimeError = MakeHResult(0x800A01B6u);
constexpr HRESULT kTimeout = MakeHResult(0x800A01C2u);

const char16_t kCompileSource[] = u"JScript compilation error";
const char16_t kRuntimeSource[] = u"JScript runtime error";

// Duktape requires that its fatal handler does not return, hence the abort.
void FatalHandler(void*, const char* msg) {
  std::fprintf(stderr, "JScript engine fatal error: %s\n", msg ? msg : "");
  std::abort();
}

// Widens byte by byte without decoding, so the text has to be plain ASCII.
std::u16string AsciiToU16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

bool IsLineBreak(char16_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Line n (from 1) of a text, without its line break.
std::u16string_view LineOf(std::u16string_view text, LONG n) {
  // Walks over n - 1 line breaks; CR LF counts as one. In "a\r\nb" with n = 2 the break is found
  // at 1, i moves on to 2 and start becomes 3, which gives "b". A line past the end gives an empty
  // view. The result points into text and is valid only as long as text is.
  size_t start = 0;
  for (LONG line = 1; line < n; ++line) {
    size_t i = start;
    while (i < text.size() && !IsLineBreak(text[i])) ++i;
    if (i >= text.size()) return {};
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  size_t end = start;
  while (end < text.size() && !IsLineBreak(text[end])) ++end;
  return text.substr(start, end - start);
}

// Duktape adds " (line N)" to the messages of its compile errors.
std::u16string StripLineSuffix(std::u16string text) {
  size_t at = text.rfind(u" (line ");
  if (at != std::u16string::npos && !text.empty() && text.back() == ')') text.resize(at);
  return text;
}

// The engine's wording for the most common failure, in the words scripts of
// this kind were written against.
std::u16string JScriptStyleMessage(std::u16string text) {
  // "identifier 'foo' undefined" becomes "'foo' is undefined". The size test is strict, so head
  // and tail cannot overlap and the name between them is not empty; other messages pass unchanged.
  const std::u16string_view head = u"identifier '", tail = u"' undefined";
  if (text.size() > head.size() + tail.size() && text.starts_with(head) && text.ends_with(tail))
    return u"'" + text.substr(head.size(), text.size() - head.size() - tail.size()) + u"' is undefined";
  return text;
}

duk_ret_t SafeGetProp(duk_context* ctx, void*) {
  duk_get_prop(ctx, 0);
  return 1;
}

duk_ret_t SafePutProp(duk_context* ctx, void*) {
  duk_put_prop(ctx, 0);
  return 0;
}

// Civil date from a day count since 1970-01-01.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Counts in eras of 400 years, 146097 days each, with years that start on 1 March, so the leap
  // day falls at a year's end. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10,
  // which gives day 1 of month 1. Months 1 and 2 belong to the next calendar year, so 1969 becomes
  // 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Maps a day of the March-based year to its month, 0 for March up to 11 for February; 153 is the
  // number of days in five consecutive months such as March to July.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

}  // namespace

// ---- text -------------------------------------------------------------------

std::string ToDukString(std::u16string_view s) {
  // Duktape keeps strings as CESU-8: each UTF-16 unit, surrogates included,
  // becomes its own sequence, so text round-trips unit for unit.
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // U+20AC becomes E2 82 AC. The surrogate pair D83D DE00 becomes ED A0 BD ED B8 80, six bytes
      // instead of the four of UTF-8.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The inverse of ToDukString, which also accepts four-byte UTF-8. Surrogates in three-byte form
// pass through as single units, so unpaired ones survive a round trip.
std::u16string FromDukString(const char* s, size_t len) {
  std::u16string out;
  out.reserve(len);
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < len) {
    unsigned c = p[i];
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < len) {
      out += static_cast<char16_t>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < len) {
      out += static_cast<char16_t>(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
      i += 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < len) {
      uint32_t cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) |
                    (p[i + 3] & 0x3F);
      // Splits a code point above FFFF into a surrogate pair: F0 9F 98 80 is 1F600, less 10000 is
      // F600, which gives D83D and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      i += 4;
    } else {
      // A stray or cut-off sequence costs one byte and leaves one replacement character; decoding
      // then resumes at the next byte, so the loop moves forward on bad input too.
      out += u'\uFFFD';
      ++i;
    }
  }
  return out;
}

// ---- the IDispatch face of a script value --------------------------------------

class JsDispatch final : public IDispatch {
 public:
  // heap is a raw Duktape pointer. It stays valid because WrapperFor stores the object in the
  // stash under id before the wrapper is made, and DropWrapper removes it only on the last
  // Release.
  JsDispatch(JScriptEngine::Impl* impl, std::weak_ptr<JScriptEngine> engine, uint32_t id, void* heap)
      : impl_(impl), engine_(std::move(engine)), id_(id), heap_(heap) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_JScriptObject) {
      AddRef();
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left) return left;
    // The weak pointer expires before the engine's destructor runs, so a Release during or after
    // the teardown skips the heap and just deletes the wrapper.
    if (impl_ && !engine_.expired()) impl_->DropWrapper(*this);
    delete this;
    return 0;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  // Script objects take any name: a name not seen before gets a new DISPID.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    for (UINT i = 0; i < count; ++i) {
      std::u16string_view name(names[i] ? names[i] : u"");
      // A DISPID is the position in names_ plus 1, since 0 is DISPID_VALUE. The first "foo" gets
      // 1, "bar" gets 2, and "foo" again gets 1. The list must only grow, or ids the host has kept
      // would name other members. Names are compared with case.
      auto it = std::find(names_.begin(), names_.end(), name);
      if (it == names_.end()) it = names_.insert(names_.end(), std::u16string(name));
      ids[i] = static_cast<DISPID>(it - names_.begin()) + 1;
    }
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT*) override {
    // The locked pointer keeps the engine alive until the call returns, even if the script or the
    // host drops the last other reference meanwhile.
    std::shared_ptr<JScriptEngine> engine = engine_.lock();
    if (!engine || !impl_) return E_UNEXPECTED;
    return impl_->InvokeScriptObject(*this, id, flags, params, result, info);
  }

  const std::u16string* NameOf(DISPID id) const {
    // Ids that were never given out, among them 0 and negative ones, have no name.
    if (id < 1 || static_cast<size_t>(id) > names_.size()) return nullptr;
    return &names_[static_cast<size_t>(id) - 1];
  }
  JScriptEngine::Impl* Owner() const { return impl_; }
  uint32_t Id() const { return id_; }
  void* Heap() const { return heap_; }
  // Called when the Impl goes away; Invoke then answers E_UNEXPECTED and Release leaves the heap
  // alone.
  void Detach() { impl_ = nullptr; }

 private:
  // Private, so that a wrapper can be ended through Release alone.
  ~JsDispatch() = default;

  // Starts at 1: that reference belongs to whoever asked WrapperFor for the wrapper.
  std::atomic<ULONG> refs_{1};
  JScriptEngine::Impl* impl_;
  std::weak_ptr<JScriptEngine> engine_;
  uint32_t id_;
  void* heap_;
  std::vector<std::u16string> names_;
};

// ---- intrinsics and proxy traps (no C++ objects in these frames) ----------------

namespace {

// Calls o.m(...) from a script. Stack: site, object, key, args. A host object gets one Invoke
// through TryHostCall; anything else is an ordinary method call made by the code below it. A call
// whose value is not used returns 0 results, which Duktape turns into undefined.
template <CallShape Shape>
duk_ret_t BridgeIntrinsic(duk_context* ctx) {
  bool ok = true;
  if (JScriptEngine::Impl::Of(ctx).TryHostCall(Shape, ok)) {
    if (!ok) (void)duk_throw(ctx);
    return Shape == CallShape::CallUsed ? 1 : 0;
  }
  duk_idx_t top = duk_get_top(ctx);
  if (Shape == CallShape::PutWithArgs) {
    duk_push_error_object(ctx, DUK_ERR_TYPE_ERROR, "Cannot assign to a function result");
    duk_dup(ctx, 0);
    // The hidden "site" property carries the index into sites_, from which ErrorFromStack takes
    // the line and column of this access.
    duk_put_prop_string(ctx, -2, NUVO_HIDDEN("site"));
    (void)duk_throw(ctx);
  }
  duk_dup(ctx, 2);
  duk_get_prop(ctx, 1);
  if (!duk_is_callable(ctx, -1)) {
    duk_push_error_object(ctx, DUK_ERR_TYPE_ERROR, "Object doesn't support this property or method");
    duk_dup(ctx, 0);
    duk_put_prop_string(ctx, -2, NUVO_HIDDEN("site"));
    (void)duk_throw(ctx);
  }
  // The function takes the place of the site and the key is removed, which leaves function, this,
  // args as duk_call_method wants them. For o.m(a, b) top was 5, so top - 3 passes two arguments.
  duk_replace(ctx, 0);
  duk_remove(ctx, 2);
  duk_call_method(ctx, top - 3);
  return Shape == CallShape::CallUsed ? 1 : 0;
}

[[noreturn]] void ThrowAtSite(duk_context* ctx, duk_errcode_t code, const char* text) {
  duk_push_error_object(ctx, code, "%s", text);
  duk_dup(ctx, 0);
  duk_put_prop_string(ctx, -2, NUVO_HIDDEN("site"));
  (void)duk_throw(ctx);
  // Not reached, because duk_throw unwinds with longjmp; it is here for [[noreturn]].
  std::abort();
}

[[noreturn]] void ThrowUndefinedName(duk_context* ctx) {
  // The name is passed as an argument for %s, so percent signs in it are not read as a format.
  duk_push_error_object(ctx, DUK_ERR_REFERENCE_ERROR, "'%s' is undefined", duk_safe_to_string(ctx, 1));
  duk_dup(ctx, 0);
  duk_put_prop_string(ctx, -2, NUVO_HIDDEN("site"));
  (void)duk_throw(ctx);
  std::abort();
}

// Pushes the global object; true when it (or its prototypes) has the name at index 1.
bool GlobalHas(duk_context* ctx) {
  // The global object stays on the stack whatever the answer; callers use it or pop it.
  duk_push_global_object(ctx);
  duk_dup(ctx, 1);
  return duk_has_prop(ctx, -2);
}

// Undeclared names: the globals first, then the members of AddMembers objects.
// Stack: site, name, args...
template <CallShape Shape>
duk_ret_t GlobalCallIntrinsic(duk_context* ctx) {
  constexpr duk_ret_t kReturns = Shape == CallShape::CallUsed ? 1 : 0;
  if (GlobalHas(ctx)) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, -2);
    if (!duk_is_callable(ctx, -1)) ThrowAtSite(ctx, DUK_ERR_TYPE_ERROR, "Function expected");
    // The function replaces the site and undefined replaces the name, so the stack reads function,
    // this, args. For f(1, 2) that makes a top of 4 and two arguments.
    duk_replace(ctx, 0);
    duk_pop(ctx);
    duk_push_undefined(ctx);
    duk_replace(ctx, 1);
    duk_call_method(ctx, duk_get_top(ctx) - 2);
    return kReturns;
  }
  // The global object has to go first: TryGlobalMember takes whatever lies above the name as an
  // argument.
  duk_pop(ctx);
  bool ok = true;
  if (!JScriptEngine::Impl::Of(ctx).TryGlobalMember(Shape, ok)) ThrowUndefinedName(ctx);
  if (!ok) (void)duk_throw(ctx);
  return kReturns;
}

// Stack: site, name.
duk_ret_t GlobalReadIntrinsic(duk_context* ctx) {
  // A global that exists but holds undefined is found here, so it hides a member of the same name.
  if (GlobalHas(ctx)) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, -2);
    return 1;
  }
  duk_pop(ctx);
  bool ok = true;
  if (!JScriptEngine::Impl::Of(ctx).TryGlobalMember(CallShape::Get, ok)) ThrowUndefinedName(ctx);
  if (!ok) (void)duk_throw(ctx);
  return 1;
}

// Stack: site, name, value. A name nobody has becomes a global, as in any script.
duk_ret_t GlobalWriteIntrinsic(duk_context* ctx) {
  bool known = GlobalHas(ctx);
  if (!known) {
    duk_pop(ctx);
    bool ok = true;
    if (JScriptEngine::Impl::Of(ctx).TryGlobalMember(CallShape::Put, ok)) {
      if (!ok) (void)duk_throw(ctx);
      // An assignment is an expression too, so the value written is pushed again as the result.
      duk_dup(ctx, 2);
      return 1;
    }
    duk_push_global_object(ctx);
  }
  // An assignment of the script's own: a read-only global (undefined, NaN)
  // ignores it instead of throwing, as outside strict code.
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "sloppyput");
  duk_remove(ctx, -2);
  // Puts the helper function below the global object, its first argument; key and value follow.
  duk_swap_top(ctx, -2);
  duk_dup(ctx, 1);
  duk_dup(ctx, 2);
  duk_call(ctx, 3);
  duk_pop(ctx);
  duk_dup(ctx, 2);
  return 1;
}

// x++, --x for a free name: read, step, write, answer the old or new number.
// Stack: site, name, step, postfix.
duk_ret_t GlobalStepIntrinsic(duk_context* ctx) {
  // Both are read first because duk_set_top drops them. With x = 5, x++ has step 1 and postfix
  // true: 6 is written and 5 returned; --x has step -1 and returns the 4 it wrote.
  const double step = duk_get_number(ctx, 2);
  const bool postfix = duk_get_boolean(ctx, 3);
  duk_set_top(ctx, 2);
  // Called as a plain C function, it works in this same frame and leaves the value on top. The
  // set_top below then restores site, name for the write.
  GlobalReadIntrinsic(ctx);
  const double old = duk_to_number(ctx, -1);
  duk_set_top(ctx, 2);
  duk_push_number(ctx, old + step);
  GlobalWriteIntrinsic(ctx);
  duk_push_number(ctx, postfix ? old : old + step);
  return 1;
}

// The operand of typeof for a free name: the global's value, else the
// AddMembers member's, else undefined (nobody has the name). Stack: site, name.
duk_ret_t GlobalTypeOfIntrinsic(duk_context* ctx) {
  if (GlobalHas(ctx)) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, -2);
    return 1;
  }
  duk_pop(ctx);
  bool ok = true;
  if (!JScriptEngine::Impl::Of(ctx).TryGlobalMember(CallShape::Get, ok)) {
    // typeof must not throw for a name that nobody has, which sets this apart from the plain read.
    duk_push_undefined(ctx);
    return 1;
  }
  if (!ok) (void)duk_throw(ctx);
  return 1;
}

bool IsReferenceError(duk_context* ctx) { return duk_get_error_code(ctx, -1) == DUK_ERR_REFERENCE_ERROR; }

// Names where declarations may hide them at run time (inside with, or in a
// function that calls eval). The closures passed in were defined where the
// name is used: a ReferenceError from them means the scope chain has no such
// name, and only then are the AddMembers objects asked.
// Stack: site, name, reader.
duk_ret_t DynamicReadIntrinsic(duk_context* ctx) {
  duk_dup(ctx, 2);
  if (duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS) return 1;
  if (!IsReferenceError(ctx)) (void)duk_throw(ctx);
  // Drops the reader and its error, so the stack is site, name again and no argument is passed on.
  duk_set_top(ctx, 2);
  bool ok = true;
  if (!JScriptEngine::Impl::Of(ctx).TryGlobalMember(CallShape::Get, ok)) ThrowUndefinedName(ctx);
  if (!ok) (void)duk_throw(ctx);
  return 1;
}

// The same where declarations may hide the name. Stack: site, name, reader.
duk_ret_t DynamicTypeOfIntrinsic(duk_context* ctx) {
  duk_dup(ctx, 2);
  if (duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS) return 1;
  if (!IsReferenceError(ctx)) (void)duk_throw(ctx);
  duk_set_top(ctx, 2);
  bool ok = true;
  if (!JScriptEngine::Impl::Of(ctx).TryGlobalMember(CallShape::Get, ok)) {
    duk_push_undefined(ctx);
    return 1;
  }
  if (!ok) (void)duk_throw(ctx);
  return 1;
}

// Stack: site, name, probe, caller (takes the arguments as one array), args...
template <CallShape Shape>
duk_ret_t DynamicCallIntrinsic(duk_context* ctx) {
  constexpr duk_ret_t kReturns = Shape == CallShape::CallUsed ? 1 : 0;
  // The probe only reads the name to learn whether the scope chain has it. If so, its value is
  // dropped and the call is left to the caller closure, which was defined in that scope.
  duk_dup(ctx, 2);
  if (duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS) {
    duk_pop(ctx);
    // Four values lie below the arguments. For f(1, 2) the top is 6 and count 2, and the caller
    // closure gets the single argument [1, 2].
    duk_idx_t count = duk_get_top(ctx) - 4;
    duk_dup(ctx, 3);
    duk_push_array(ctx);
    for (duk_idx_t i = 0; i < count; ++i) {
      duk_dup(ctx, 4 + i);
      duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
    duk_call(ctx, 1);
    return kReturns;
  }
  if (!IsReferenceError(ctx)) (void)duk_throw(ctx);
  duk_pop(ctx);
  // Index 3 goes before index 2, since removing 2 first would shift the other one. What remains is
  // site, name, args, as TryGlobalMember expects.
  duk_remove(ctx, 3);
  duk_remove(ctx, 2);
  bool ok = true;
  if (!JScriptEngine::Impl::Of(ctx).TryGlobalMember(Shape, ok)) ThrowUndefinedName(ctx);
  if (!ok) (void)duk_throw(ctx);
  return kReturns;
}

// Stack: site, name, strict writer, plain writer, value. A name nobody has
// becomes a global; a read-only one ignores the write.
duk_ret_t DynamicWriteIntrinsic(duk_context* ctx) {
  // The strict writer tells the cases apart by its error: a ReferenceError means the name is not
  // declared, a TypeError that it cannot be written. In the second case the plain writer repeats
  // the assignment, which non-strict code ignores silently.
  duk_dup(ctx, 2);
  duk_dup(ctx, 4);
  if (duk_pcall(ctx, 1) == DUK_EXEC_SUCCESS) {
    duk_pop(ctx);
    duk_dup(ctx, 4);
    return 1;
  }
  const duk_errcode_t code = duk_get_error_code(ctx, -1);
  if (code == DUK_ERR_TYPE_ERROR) {
    duk_pop(ctx);
    duk_dup(ctx, 3);
    duk_dup(ctx, 4);
    duk_call(ctx, 1);
    duk_pop(ctx);
    duk_dup(ctx, 4);
    return 1;
  }
  if (code != DUK_ERR_REFERENCE_ERROR) (void)duk_throw(ctx);
  duk_pop(ctx);
  // Leaves site, name, value, the stack that GlobalWriteIntrinsic reads in this frame.
  duk_remove(ctx, 3);
  duk_remove(ctx, 2);
  return GlobalWriteIntrinsic(ctx);
}

duk_ret_t RewriteIntrinsic(duk_context* ctx) {
  // eval returns an argument that is no string unchanged, so it is passed through without a
  // rewrite.
  if (!duk_is_string(ctx, 0)) return 1;
  if (!JScriptEngine::Impl::Of(ctx).RewriteEvalText()) (void)duk_throw(ctx);
  return 1;
}

duk_ret_t TickIntrinsic(duk_context* ctx) {
  if (!JScriptEngine::Impl::Of(ctx).Tick()) (void)duk_throw(ctx);
  duk_push_true(ctx);
  return 1;
}

// Traps: (target, key[, value], receiver). The helpers answer 1 with the value
// pushed, or -1 with an error pushed.
int HostGet(duk_context* ctx);
int HostSet(duk_context* ctx);
int HostHas(duk_context* ctx);
int HostDefaultValue(duk_context* ctx);

duk_ret_t TrapGet(duk_context* ctx) {
  if (HostGet(ctx) < 0) (void)duk_throw(ctx);
  return 1;
}
duk_ret_t TrapSet(duk_context* ctx) {
  if (HostSet(ctx) < 0) (void)duk_throw(ctx);
  return 1;
}
duk_ret_t TrapHas(duk_context* ctx) {
  if (HostHas(ctx) < 0) (void)duk_throw(ctx);
  return 1;
}
// The answer is false and the host is not asked, so delete on a host object removes nothing.
duk_ret_t TrapDelete(duk_context* ctx) {
  duk_push_false(ctx);
  return 1;
}
// A host object reports no keys of its own, so enumerating its proxy yields none.
duk_ret_t TrapOwnKeys(duk_context* ctx) {
  duk_push_array(ctx);
  return 1;
}
duk_ret_t DefaultValueFunction(duk_context* ctx) {
  if (HostDefaultValue(ctx) < 0) (void)duk_throw(ctx);
  return 1;
}
duk_ret_t HostFinalizer(duk_context* ctx) {
  JScriptEngine::Impl::Of(ctx).FinalizeHost(ctx);
  return 0;
}

// Gives null for a target without the property and for one whose finalizer has already cleared the
// pointer; callers have to test for it.
HostRef* RefOfTarget(duk_context* ctx, duk_idx_t target) {
  duk_get_prop_string(ctx, target, NUVO_HIDDEN("ref"));
  auto* ref = static_cast<HostRef*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  return ref;
}

std::u16string KeyText(duk_context* ctx, duk_idx_t index) {
  duk_size_t len = 0;
  const char* s = duk_is_string(ctx, index) ? duk_get_lstring(ctx, index, &len) : nullptr;
  if (!s) {
    // Other keys, such as the number in o[3], are converted on a copy so the stack value stays as
    // it was. The safe conversion does not throw, so no longjmp can skip the destructors here.
    duk_dup(ctx, index);
    s = duk_safe_to_lstring(ctx, -1, &len);
    std::u16string text = FromDukString(s, len);
    duk_pop(ctx);
    return text;
  }
  return FromDukString(s, len);
}

int HostGet(duk_context* ctx) {
  auto& impl = JScriptEngine::Impl::Of(ctx);
  HostRef* ref = RefOfTarget(ctx, 0);
  // Symbols have no name in IDispatch. Answering undefined lets the language look one up during a
  // conversion without an Invoke on the host.
  if (!ref || duk_is_symbol(ctx, 1)) {
    duk_push_undefined(ctx);
    return 1;
  }
  std::u16string name = KeyText(ctx, 1);
  // Conversions to a primitive read the host object's default value.
  if (name == u"valueOf" || name == u"toString") {
    // Hands out the function that reads DISPID_VALUE instead of asking the host for a member
    // called valueOf or toString.
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, "hostvalue");
    duk_remove(ctx, -2);
    return 1;
  }
  com::Variant result;
  HostCallError error;
  HRESULT hr = InvokeHost(ref->Object, name, CallShape::Get, {}, result.get(), &error);
  if (FAILED(hr)) {
    // The site is not known inside a trap; -1 makes PushHostError take the position from the
    // script function that called in.
    impl.PushHostError(error, -1);
    return -1;
  }
  impl.PushVariant(*result);
  return 1;
}

int HostSet(duk_context* ctx) {
  auto& impl = JScriptEngine::Impl::Of(ctx);
  HostRef* ref = RefOfTarget(ctx, 0);
  if (!ref || duk_is_symbol(ctx, 1)) {
    duk_push_false(ctx);
    return 1;
  }
  std::u16string name = KeyText(ctx, 1);
  com::Variant value;
  impl.ToVariant(2, value.get());
  HostCallError error;
  HRESULT hr = InvokeHost(ref->Object, name, CallShape::Put, std::span<const VARIANT>(value.get(), 1),
                          nullptr, &error);
  if (FAILED(hr)) {
    impl.PushHostError(error, -1);
    return -1;
  }
  duk_push_true(ctx);
  return 1;
}

int HostHas(duk_context* ctx) {
  HostRef* ref = RefOfTarget(ctx, 0);
  if (!ref || duk_is_symbol(ctx, 1)) {
    duk_push_false(ctx);
    return 1;
  }
  std::u16string name = KeyText(ctx, 1);
  // Inside with (host), the bridge's own intrinsics must still be found as globals.
  if (name.starts_with(u"__j")) {
    duk_push_false(ctx);
    return 1;
  }
  // GetIDsOfNames wants a writable, NUL-terminated text, which data() of a std::u16string is.
  LPOLESTR names[1] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  // Only the id is asked for, so testing a name inside with (host) does not run a property of the
  // host.
  HRESULT hr = ref->Object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  duk_push_boolean(ctx, SUCCEEDED(hr) && id != DISPID_UNKNOWN);
  return 1;
}

int HostDefaultValue(duk_context* ctx) {
  auto& impl = JScriptEngine::Impl::Of(ctx);
  duk_push_this(ctx);
  IDispatch* object = impl.HostOf(-1);
  duk_pop(ctx);
  // The function can be called with any this; for one that is no host object it answers a fixed
  // text.
  if (!object) {
    duk_push_string(ctx, "[object]");
    return 1;
  }
  com::Variant result;
  HostCallError error;
  HRESULT hr = InvokeHostId(object, DISPID_VALUE, CallShape::Get, {}, result.get(), &error);
  if (FAILED(hr)) {
    impl.PushHostError(error, -1);
    return -1;
  }
  impl.PushVariant(*result);
  return 1;
}

}  // namespace

// ---- the engine -------------------------------------------------------------------

JScriptEngine::Impl::Impl(JScriptEngine& owner) : owner_(owner) {
  // this becomes the heap's user data, which Of reads back. It has to be in place before the first
  // intrinsic or finalizer runs.
  ctx_ = duk_create_heap(nullptr, nullptr, nullptr, this, FatalHandler);
  if (!ctx_) std::abort();
  duk_push_global_stash(ctx_);
  // Holds the script objects that have a living wrapper, by wrapper id, which protects them from
  // garbage collection.
  duk_push_object(ctx_);
  duk_put_prop_string(ctx_, -2, "wraps");
  duk_pop(ctx_);
  InstallIntrinsics();
  InstallHostHandler();
  InstallJScriptLibrary(ctx_);
  InstallJScriptRegExp(ctx_);
}

JScriptEngine::Impl::~Impl() {
  // Wrappers the host still holds go dead; releases during the teardown
  // must not reach back into the heap.
  for (auto& [heap, wrapper] : wrappers_) wrapper->Detach();
  wrappers_.clear();
  // Destroying the heap runs the finalizers, and FinalizeHost still looks into both host maps, so
  // these are cleared only afterwards.
  duk_destroy_heap(ctx_);
  ctx_ = nullptr;
  // Releases the references that no finalizer has given back.
  for (auto& [object, ref] : hostsByObject_) {
    ref->Object->Release();
    delete ref;
  }
  hostsByObject_.clear();
  hostsByProxy_.clear();
  globalMembers_.clear();
}

JScriptEngine::Impl& JScriptEngine::Impl::Of(duk_context* ctx) {
  // The user data belongs to the heap as a whole, so any context of it leads to the same Impl.
  duk_memory_functions funcs;
  duk_get_memory_functions(ctx, &funcs);
  return *static_cast<Impl*>(funcs.udata);
}

JScriptEngine::Impl::Entry::Entry(Impl& impl) : impl_(impl) {
  // Entries nest when the host calls a script object during a run. Only the outermost one, which
  // sees depth 0, clears the timeout flag and starts the clock, so a callback runs on what is left
  // of the outer run's time.
  if (impl_.depth_++ > 0) return;
  impl_.timedOut_ = false;
  if (impl_.timeoutMs_ > 0) {
    impl_.deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(impl_.timeoutMs_);
    impl_.ticker_.Start(impl_.deadline_);
  }
}

JScriptEngine::Impl::Entry::~Entry() { --impl_.depth_; }

void JScriptEngine::Impl::InstallIntrinsics() {
  struct Intrinsic {
    const char* Name;
    duk_c_function Function;
    // DUK_VARARGS keeps the argument count as called, which the functions that count from the
    // stack top need. A fixed number pads or cuts the arguments to exactly that many.
    duk_idx_t Args;
  };
  const Intrinsic intrinsics[] = {
      {"__jsc", BridgeIntrinsic<CallShape::CallUsed>, DUK_VARARGS},
      {"__jss", BridgeIntrinsic<CallShape::CallStatement>, DUK_VARARGS},
      {"__jsp", BridgeIntrinsic<CallShape::PutWithArgs>, DUK_VARARGS},
      {"__jst", TickIntrinsic, 0},
      {"__jsr", RewriteIntrinsic, 1},
      {"__jgv", GlobalReadIntrinsic, 2},
      {"__jgc", GlobalCallIntrinsic<CallShape::CallUsed>, DUK_VARARGS},
      {"__jgs", GlobalCallIntrinsic<CallShape::CallStatement>, DUK_VARARGS},
      {"__jgw", GlobalWriteIntrinsic, 3},
      {"__jgt", GlobalTypeOfIntrinsic, 2},
      {"__jgi", GlobalStepIntrinsic, 4},
      {"__jdv", DynamicReadIntrinsic, 3},
      {"__jdt", DynamicTypeOfIntrinsic, 3},
      {"__jdc", DynamicCallIntrinsic<CallShape::CallUsed>, DUK_VARARGS},
      {"__jds", DynamicCallIntrinsic<CallShape::CallStatement>, DUK_VARARGS},
      {"__jdw", DynamicWriteIntrinsic, 5},
  };
  duk_push_global_object(ctx_);
  for (const Intrinsic& i : intrinsics) {
    duk_push_string(ctx_, i.Name);
    duk_push_c_function(ctx_, i.Function, i.Args);
    // The three attributes are given but not set, so the intrinsics are read-only, cannot be
    // deleted and do not show up in for-in.
    duk_def_prop(ctx_, -3,
                 DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                     DUK_DEFPROP_HAVE_CONFIGURABLE);
  }
  duk_pop(ctx_);
}

void JScriptEngine::Impl::InstallHostHandler() {
  // The stash can be reached from C only, so scripts can neither see nor replace what is stored
  // here.
  duk_push_global_stash(ctx_);
  duk_push_object(ctx_);
  const duk_function_list_entry traps[] = {
      {"get", TrapGet, 3},        {"set", TrapSet, 4},         {"has", TrapHas, 2},
      {"deleteProperty", TrapDelete, 2}, {"ownKeys", TrapOwnKeys, 1}, {nullptr, nullptr, 0}};
  duk_put_function_list(ctx_, -1, traps);
  duk_put_prop_string(ctx_, -2, "hosthandler");
  duk_push_c_function(ctx_, HostFinalizer, 2);
  duk_put_prop_string(ctx_, -2, "hostfin");
  duk_push_c_function(ctx_, DefaultValueFunction, DUK_VARARGS);
  duk_put_prop_string(ctx_, -2, "hostvalue");
  // Helpers in the script language itself: a put with the rules of code
  // outside strict mode, and the local wall-clock time of a Date in ms.
  const struct {
    const char* Name;
    const char* Source;
  } helpers[] = {
      {"sloppyput", "function (o, k, v) { o[k] = v; }"},
      {"localms", "function (d) { return d.getTime() - d.getTimezoneOffset() * 60000; }"},
  };
  for (const auto& h : helpers) {
    duk_push_string(ctx_, h.Source);
    duk_push_string(ctx_, h.Name);
    // Takes the source and the file name from the stack and leaves the compiled function in their
    // place, ready to be stored.
    duk_compile(ctx_, DUK_COMPILE_FUNCTION);
    duk_put_prop_string(ctx_, -2, h.Name);
  }
  duk_pop(ctx_);
}

// ---- conversions --------------------------------------------------------------------

IDispatch* JScriptEngine::Impl::HostOf(duk_idx_t index) {
  // Identity comes from the proxy's heap address, so no property is read and no trap runs. The
  // pointer is borrowed: a caller that keeps it or passes it on has to AddRef it.
  if (!duk_is_object(ctx_, index)) return nullptr;
  auto it = hostsByProxy_.find(duk_get_heapptr(ctx_, index));
  return it == hostsByProxy_.end() ? nullptr : it->second->Object;
}

void JScriptEngine::Impl::PushDispatch(IDispatch* object) {
  if (!object) {
    duk_push_null(ctx_);
    return;
  }
  // A script object coming back is the script object itself.
  JsDispatch* own = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_JScriptObject, reinterpret_cast<void**>(&own))) && own) {
    // Owner and heap are read before the Release; the caller's own reference still holds the
    // object after it. A script object of another engine is not mine and is wrapped like any other
    // host object below.
    bool mine = own->Owner() == this;
    void* heap = own->Heap();
    own->Release();
    if (mine) {
      duk_push_heapptr(ctx_, heap);
      return;
    }
  }
  // The same COM pointer gives the same proxy as long as that lives, so comparing two reads of one
  // host object with === gives true.
  auto found = hostsByObject_.find(object);
  if (found != hostsByObject_.end()) {
    duk_push_heapptr(ctx_, found->second->Target);
    duk_get_prop_string(ctx_, -1, NUVO_HIDDEN("proxy"));
    duk_remove(ctx_, -2);
    return;
  }
  auto* ref = new HostRef{object, nullptr, nullptr};
  // This reference belongs to the HostRef and is given back by FinalizeHost or by the destructor.
  object->AddRef();
  duk_push_bare_object(ctx_);
  duk_idx_t target = duk_get_top_index(ctx_);
  duk_push_pointer(ctx_, ref);
  duk_put_prop_string(ctx_, target, NUVO_HIDDEN("ref"));
  duk_push_global_stash(ctx_);
  duk_get_prop_string(ctx_, -1, "hostfin");
  // The finalizer sits on the target, which is where the HostRef pointer is stored too.
  duk_set_finalizer(ctx_, target);
  duk_get_prop_string(ctx_, -1, "hosthandler");
  duk_remove(ctx_, -2);
  // Orders the stack as target, target, handler; duk_push_proxy takes the upper two and leaves the
  // target below the new proxy.
  duk_dup(ctx_, target);
  duk_swap_top(ctx_, -2);
  duk_push_proxy(ctx_, 0);
  ref->Proxy = duk_get_heapptr(ctx_, -1);
  ref->Target = duk_get_heapptr(ctx_, target);
  // The target keeps the proxy: both live and die together, so the proxy's
  // address stays valid until the finalizer has forgotten it.
  duk_dup_top(ctx_);
  duk_put_prop_string(ctx_, target, NUVO_HIDDEN("proxy"));
  duk_remove(ctx_, target);
  hostsByObject_[object] = ref;
  hostsByProxy_[ref->Proxy] = ref;
}

void JScriptEngine::Impl::FinalizeHost(duk_context* ctx) {
  HostRef* ref = RefOfTarget(ctx, 0);
  if (!ref) return;
  // Duktape may finalize an object more than once, so the pointer is cleared first; a second run
  // finds null and returns.
  duk_push_pointer(ctx, nullptr);
  duk_put_prop_string(ctx, 0, NUVO_HIDDEN("ref"));
  duk_del_prop_string(ctx, 0, NUVO_HIDDEN("proxy"));
  auto byObject = hostsByObject_.find(ref->Object);
  // The entry is erased only if it still belongs to this ref, so an entry made later for the same
  // object stays.
  if (byObject != hostsByObject_.end() && byObject->second == ref) hostsByObject_.erase(byObject);
  auto byProxy = hostsByProxy_.find(ref->Proxy);
  if (byProxy != hostsByProxy_.end() && byProxy->second == ref) hostsByProxy_.erase(byProxy);
  IDispatch* object = ref->Object;
  delete ref;
  // Released last: it may run host code, which must no longer find the ref in the maps.
  object->Release();
}

void JScriptEngine::Impl::PushVariant(const VARIANT& value) {
  com::Variant direct;
  const VARIANT* v = &value;
  // A by-reference value is copied into direct, which owns the copy and clears it on return.
  if (value.vt & VT_BYREF) {
    VariantCopyInd(direct.get(), &value);
    v = direct.get();
  }
  if (v->vt & VT_ARRAY) {
    PushSafeArray(v->parray, false);
    return;
  }
  switch (v->vt) {
    case VT_NULL: duk_push_null(ctx_); return;
    case VT_I1: duk_push_int(ctx_, v->cVal); return;
    case VT_I2: duk_push_int(ctx_, v->iVal); return;
    case VT_I4: duk_push_int(ctx_, v->lVal); return;
    case VT_INT: duk_push_int(ctx_, v->intVal); return;
    case VT_UI1: duk_push_uint(ctx_, v->bVal); return;
    case VT_UI2: duk_push_uint(ctx_, v->uiVal); return;
    case VT_UI4: duk_push_uint(ctx_, v->ulVal); return;
    case VT_UINT: duk_push_uint(ctx_, v->uintVal); return;
    // A double holds integers exactly up to 2^53 only: 9007199254740993 arrives as
    // 9007199254740992.
    case VT_I8: duk_push_number(ctx_, static_cast<double>(v->llVal)); return;
    case VT_UI8: duk_push_number(ctx_, static_cast<double>(v->ullVal)); return;
    case VT_R4: duk_push_number(ctx_, v->fltVal); return;
    case VT_R8: duk_push_number(ctx_, v->dblVal); return;
    case VT_CY: {
      // A Number object that remembers the exact currency it came from.
      duk_get_global_string(ctx_, "Number");
      // Currency counts ten-thousandths, so 125000 is 12.5. The 64 raw bits are stored as two
      // 32-bit halves, because one double could not hold them all; HostCurrencyOf joins them
      // again.
      duk_push_number(ctx_, static_cast<double>(v->cyVal.int64) / 10000.0);
      if (duk_pnew(ctx_, 1) != DUK_EXEC_SUCCESS) {
        duk_pop(ctx_);
        duk_push_number(ctx_, static_cast<double>(v->cyVal.int64) / 10000.0);
        return;
      }
      const auto bits = static_cast<uint64_t>(v->cyVal.int64);
      duk_push_uint(ctx_, static_cast<duk_uint_t>(bits & 0xFFFFFFFFu));
      duk_put_prop_string(ctx_, -2, NUVO_HIDDEN("cylo"));
      duk_push_uint(ctx_, static_cast<duk_uint_t>(bits >> 32));
      duk_put_prop_string(ctx_, -2, NUVO_HIDDEN("cyhi"));
      return;
    }
    case VT_DECIMAL: {
      // The 96-bit magnitude is Hi32 * 2^64 + Lo64, divided by 10^scale: Lo64 12345 with scale 2
      // gives 123.45. Digits beyond a double's precision are lost.
      double mag = static_cast<double>(v->decVal.Hi32) * 18446744073709551616.0 +
                   static_cast<double>(v->decVal.Lo64);
      mag /= std::pow(10.0, v->decVal.scale);
      duk_push_number(ctx_, v->decVal.sign & 0x80 ? -mag : mag);
      return;
    }
    case VT_BOOL: duk_push_boolean(ctx_, v->boolVal != VARIANT_FALSE); return;
    case VT_BSTR: {
      std::string text = ToDukString(com::BstrView(v->bstrVal));
      duk_push_lstring(ctx_, text.data(), text.size());
      return;
    }
    case VT_DATE: {
      // Far beyond any calendar (or no number at all): an invalid date, not
      // an overflowing day count.
      if (!(std::fabs(v->date) < 1e9)) {
        duk_get_global_string(ctx_, "Date");
        duk_push_nan(ctx_);
        if (duk_pnew(ctx_, 1) != DUK_EXEC_SUCCESS) {
          duk_pop(ctx_);
          duk_push_undefined(ctx_);
        }
        return;
      }
      // In an OLE date the fraction runs forward from the day even when the day is negative. -1.25
      // gives whole -1 and 21600000 ms, which is 06:00 on 1899-12-29.
      double whole = std::trunc(v->date);
      double ms = std::round(std::fabs(v->date - whole) * 86400000.0);
      int64_t y = 0;
      unsigned m = 0, d = 0;
      // 25569 is the number of days from 1899-12-30 to 1970-01-01.
      CivilFromDays(static_cast<int64_t>(whole) - 25569, y, m, d);
      duk_get_global_string(ctx_, "Date");
      // The parts go to the Date constructor as local time, so the script sees the wall clock the
      // host meant in any time zone. Months count from 0. If ms was rounded up to 86400000 the
      // hour is 24, which Date carries into the next day.
      const double parts[] = {static_cast<double>(y), static_cast<double>(m - 1), static_cast<double>(d),
                              std::floor(ms / 3600000.0), std::fmod(std::floor(ms / 60000.0), 60.0),
                              std::fmod(std::floor(ms / 1000.0), 60.0), std::fmod(ms, 1000.0)};
      for (double p : parts) duk_push_number(ctx_, p);
      if (duk_pnew(ctx_, 7) != DUK_EXEC_SUCCESS) {
        duk_pop(ctx_);
        duk_push_undefined(ctx_);
        return;
      }
      // Handed back to the host, it is a date again (a Date the script
      // makes itself stays an object).
      duk_push_true(ctx_);
      duk_put_prop_string(ctx_, -2, NUVO_HIDDEN("vtdate"));
      return;
    }
    case VT_DISPATCH: PushDispatch(v->pdispVal); return;
    case VT_UNKNOWN: {
      com::ComPtr<IDispatch> dispatch;
      if (v->punkVal)
        v->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.ReleaseAndGetAddressOf()));
      // An object without IDispatch leaves dispatch empty, and the script gets null.
      PushDispatch(dispatch.Get());
      return;
    }
    // Types not listed, VT_EMPTY among them, become undefined.
    default: duk_push_undefined(ctx_); return;
  }
}

void JScriptEngine::Impl::ToVariant(duk_idx_t index, VARIANT* out) {
  // out has to be an initialised VARIANT, since its old content is freed here. Undefined and
  // anything not converted leave it VT_EMPTY.
  VariantClear(out);
  // The steps below push values, which would shift a negative index.
  index = duk_normalize_index(ctx_, index);
  switch (duk_get_type(ctx_, index)) {
    case DUK_TYPE_NULL: out->vt = VT_NULL; return;
    case DUK_TYPE_BOOLEAN:
      out->vt = VT_BOOL;
      out->boolVal = duk_get_boolean(ctx_, index) ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case DUK_TYPE_NUMBER: {
      double d = duk_get_number(ctx_, index);
      // Whole numbers that fit become VT_I4: 3 does, while 3.5, 2147483648 and NaN stay VT_R8.
      // Negative zero stays a double too, because an integer would lose its sign.
      if (d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0 && !(d == 0 && std::signbit(d))) {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(d);
      } else {
        out->vt = VT_R8;
        out->dblVal = d;
      }
      return;
    }
    case DUK_TYPE_STRING: {
      duk_size_t len = 0;
      const char* s = duk_get_lstring(ctx_, index, &len);
      out->vt = VT_BSTR;
      // The empty text is the null BSTR, as the system's own variants hold it.
      out->bstrVal = len ? com::AllocBstr(FromDukString(s, len)) : nullptr;
      return;
    }
    case DUK_TYPE_OBJECT: break;
    case DUK_TYPE_LIGHTFUNC: {
      // A light function has no heap object to wrap, so a copy is turned into a full function
      // object and converted in its place.
      duk_dup(ctx_, index);
      duk_to_object(ctx_, -1);
      ToVariant(-1, out);
      duk_pop(ctx_);
      return;
    }
    default: return;
  }
  if (IDispatch* host = HostOf(index)) {
    // The host gets back its own object, not a wrapper around the proxy; the added reference
    // belongs to out.
    host->AddRef();
    out->vt = VT_DISPATCH;
    out->pdispVal = host;
    return;
  }
  if (HostDateOf(index, out) || HostCurrencyOf(index, out)) return;
  if (SAFEARRAY* array = SafeArrayOf(index)) {
    SAFEARRAY* copy = nullptr;
    VARTYPE vt = VT_VARIANT;
    SafeArrayGetVartype(array, &vt);
    // Copied because the script object's finalizer destroys the original. If the copy fails, out
    // stays empty.
    if (SUCCEEDED(SafeArrayCopy(array, &copy))) {
      out->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
      out->parray = copy;
    }
    return;
  }
  out->vt = VT_DISPATCH;
  // WrapperFor returns a reference that already counts for the receiver, so there is no AddRef
  // here.
  out->pdispVal = WrapperFor(index);
}

bool JScriptEngine::Impl::HostDateOf(duk_idx_t index, VARIANT* out) {
  duk_get_prop_string(ctx_, index, NUVO_HIDDEN("vtdate"));
  bool marked = duk_get_boolean(ctx_, -1);
  duk_pop(ctx_);
  if (!marked) return false;
  duk_push_global_stash(ctx_);
  duk_get_prop_string(ctx_, -1, "localms");
  duk_remove(ctx_, -2);
  duk_dup(ctx_, index);
  double local = std::nan("");
  if (duk_pcall(ctx_, 1) == DUK_EXEC_SUCCESS && duk_is_number(ctx_, -1)) local = duk_get_number(ctx_, -1);
  duk_pop(ctx_);
  // A Date that has become invalid is not reported as a date, and ToVariant goes on to pass it as
  // an object.
  if (!std::isfinite(local)) return false;
  // The day part counts from 1899-12-30; before it, the time part still
  // runs forward from the day's start, so it is subtracted.
  const double day = std::floor(local / 86400000.0);
  const double time = (local - day * 86400000.0) / 86400000.0;
  const double oleDay = day + 25569.0;
  out->vt = VT_DATE;
  out->date = oleDay >= 0 ? oleDay + time : oleDay - time;
  return true;
}

bool JScriptEngine::Impl::HostCurrencyOf(duk_idx_t index, VARIANT* out) {
  // The result tells whether the property exists, so a low half of 0 still counts. undefined is
  // pushed even when it is missing, hence the pop.
  if (!duk_get_prop_string(ctx_, index, NUVO_HIDDEN("cylo"))) {
    duk_pop(ctx_);
    return false;
  }
  const auto lo = static_cast<uint64_t>(duk_get_uint(ctx_, -1));
  duk_get_prop_string(ctx_, index, NUVO_HIDDEN("cyhi"));
  const auto hi = static_cast<uint64_t>(duk_get_uint(ctx_, -1));
  duk_pop_2(ctx_);
  out->vt = VT_CY;
  // -1.0000 is stored as -10000: lo FFFFD8F0 and hi FFFFFFFF join to the same negative 64-bit
  // number.
  out->cyVal.int64 = static_cast<int64_t>(hi << 32 | lo);
  return true;
}

JsDispatch* JScriptEngine::Impl::WrapperFor(duk_idx_t index) {
  void* heap = duk_get_heapptr(ctx_, index);
  // One script object has one wrapper while the host holds it, so the host can compare pointers.
  // The map itself holds no reference.
  auto found = wrappers_.find(heap);
  if (found != wrappers_.end()) {
    found->second->AddRef();
    return found->second;
  }
  uint32_t id = nextWrapperId_++;
  duk_push_global_stash(ctx_);
  duk_get_prop_string(ctx_, -1, "wraps");
  duk_dup(ctx_, index);
  // Keeps the object alive for the wrapper; without it the collector could free it while the
  // wrapper still has its address.
  duk_put_prop_index(ctx_, -2, id);
  duk_pop_2(ctx_);
  auto* wrapper = new JsDispatch(this, Self(), id, heap);
  wrappers_[heap] = wrapper;
  return wrapper;
}

void JScriptEngine::Impl::DropWrapper(JsDispatch& wrapper) {
  auto found = wrappers_.find(wrapper.Heap());
  if (found != wrappers_.end() && found->second == &wrapper) wrappers_.erase(found);
  if (!ctx_) return;
  duk_push_global_stash(ctx_);
  duk_get_prop_string(ctx_, -1, "wraps");
  // The script object can be collected from now on unless the script itself still refers to it.
  duk_del_prop_index(ctx_, -1, wrapper.Id());
  duk_pop_2(ctx_);
}

namespace {
duk_ret_t SafeArrayFinalizer(duk_context* ctx) {
  duk_get_prop_string(ctx, 0, NUVO_HIDDEN("sa"));
  auto* array = static_cast<SAFEARRAY*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  if (!array) return 0;
  // Cleared before the array is destroyed, so a repeated finalizer run does not free it twice.
  duk_push_pointer(ctx, nullptr);
  duk_put_prop_string(ctx, 0, NUVO_HIDDEN("sa"));
  SafeArrayDestroy(array);
  return 0;
}
}  // namespace

void JScriptEngine::Impl::PushSafeArray(SAFEARRAY* array, bool takeOwnership) {
  SAFEARRAY* held = array;
  // Without ownership the script gets its own copy, so the caller's array may go away after the
  // call. A null array or a failed copy becomes null in the script.
  if (!takeOwnership && array && FAILED(SafeArrayCopy(array, &held))) held = nullptr;
  if (!held) {
    duk_push_null(ctx_);
    return;
  }
  duk_push_object(ctx_);
  duk_push_pointer(ctx_, held);
  duk_put_prop_string(ctx_, -2, NUVO_HIDDEN("sa"));
  duk_push_c_function(ctx_, SafeArrayFinalizer, 2);
  duk_set_finalizer(ctx_, -2);
}

SAFEARRAY* JScriptEngine::Impl::SafeArrayOf(duk_idx_t index) {
  // Host proxies are ruled out first, so the lookup of "sa" touches script objects only. The array
  // stays owned by the object; callers copy it.
  if (!duk_is_object(ctx_, index) || HostOf(index)) return nullptr;
  duk_get_prop_string(ctx_, index, NUVO_HIDDEN("sa"));
  auto* array = static_cast<SAFEARRAY*>(duk_get_pointer(ctx_, -1));
  duk_pop(ctx_);
  return array;
}

void JScriptEngine::Impl::PushHostError(const HostCallError& error, int site) {
  std::string text = ToDukString(error.Description);
  // The description goes through %s because it may hold percent signs. %s stops at a NUL, so the
  // "description" property is set with its length as well.
  duk_push_error_object(ctx_, DUK_ERR_ERROR, "%s", text.c_str());
  // The HRESULT is visible to scripts as number, and ErrorFromStack reads it back when nobody
  // catches the error.
  duk_push_int(ctx_, error.Code);
  duk_put_prop_string(ctx_, -2, "number");
  duk_push_lstring(ctx_, text.data(), text.size());
  duk_put_prop_string(ctx_, -2, "description");
  if (site >= 0) {
    duk_push_int(ctx_, site);
    duk_put_prop_string(ctx_, -2, NUVO_HIDDEN("site"));
    return;
  }
  BlameCaller();
}

// An error made in native code carries the native position; the script
// position is that of the script function that called in.
void JScriptEngine::Impl::BlameCaller() {
  // Level -1 is the native function that runs now and -2 the one that called it. Without such a
  // caller the error stays without a blamed position.
  duk_inspect_callstack_entry(ctx_, -2);
  if (!duk_is_object(ctx_, -1)) {
    duk_pop(ctx_);
    return;
  }
  duk_get_prop_string(ctx_, -1, "lineNumber");
  duk_put_prop_string(ctx_, -3, NUVO_HIDDEN("line"));
  duk_get_prop_string(ctx_, -1, "function");
  // The file name of a compiled chunk is its number as text, set by Compile, by which
  // ErrorFromStack finds the source.
  duk_get_prop_string(ctx_, -1, "fileName");
  duk_put_prop_string(ctx_, -4, NUVO_HIDDEN("file"));
  duk_pop_2(ctx_);
}

void JScriptEngine::Impl::PushTimeoutError() {
  HostCallError error{kTimeout, u"Script execution exceeded the time limit"};
  PushHostError(error, -1);
}

bool JScriptEngine::Impl::Tick() {
  // Once the time is up each further tick fails, so a script that catches the timeout error is
  // stopped again at its next tick.
  if (timedOut_) {
    PushTimeoutError();
    return false;
  }
  // The ticker was started only if there is a limit, so the limit is tested first.
  if (timeoutMs_ <= 0 || !ticker_.Passed()) return true;
  timedOut_ = true;
  PushTimeoutError();
  return false;
}

bool JScriptEngine::Impl::RewriteEvalText() {
  duk_size_t len = 0;
  const char* s = duk_get_lstring(ctx_, -1, &len);
  std::u16string text = FromDukString(s, len);
  RewriteResult rewritten;
  try {
    // Numbering starts at the current size of sites_, so the site numbers in the rewritten code
    // are the indexes at which the new sites are appended below.
    rewritten = RewriteJScript(text, RewriteMode::EvalText, static_cast<uint32_t>(sites_.size()),
                               !globalMembers_.empty());
  } catch (const JScriptSyntaxError& e) {
    duk_push_error_object(ctx_, DUK_ERR_SYNTAX_ERROR, "%s", e.what());
    return false;
  }
  auto chunk = static_cast<uint32_t>(chunks_.size());
  chunks_.push_back(Chunk{std::move(text)});
  for (const SourceSite& site : rewritten.Sites) sites_.push_back(Site{chunk, site});
  std::string code = ToDukString(rewritten.Code);
  duk_push_lstring(ctx_, code.data(), code.size());
  // The rewritten text takes the place of the original, so the intrinsic returns the stack top in
  // either case.
  duk_replace(ctx_, -2);
  return true;
}

// Stack: site, name, args... (the put value last).
bool JScriptEngine::Impl::TryGlobalMember(CallShape shape, bool& ok) {
  std::u16string name = KeyText(ctx_, 1);
  LPOLESTR names[1] = {name.data()};
  for (size_t m = 0; m < globalMembers_.size(); ++m) {
    // Index and own reference, not an iterator: the calls below run host code, and an AddObject
    // from there could move the vector's storage.
    com::ComPtr<IDispatch> object = globalMembers_[m];
    DISPID id = DISPID_UNKNOWN;
    // The first object that knows the name answers, in the order the objects were added.
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) || id == DISPID_UNKNOWN) continue;
    duk_idx_t top = duk_get_top(ctx_);
    std::vector<VARIANT> args(static_cast<size_t>(top > 2 ? top - 2 : 0));
    for (size_t i = 0; i < args.size(); ++i) {
      VariantInit(&args[i]);
      ToVariant(static_cast<duk_idx_t>(2 + i), &args[i]);
    }
    com::Variant result;
    HostCallError error;
    HRESULT hr = InvokeHostId(object.Get(), id, shape, args, result.get(), &error);
    // InvokeHostId works on copies, so these variants are still ours to clear.
    for (VARIANT& v : args) VariantClear(&v);
    ok = SUCCEEDED(hr);
    if (!ok)
      PushHostError(error, duk_get_int(ctx_, 0));
    else if (shape == CallShape::CallUsed || shape == CallShape::Get)
      PushVariant(*result);
    // true means that the name was found, even if the call failed; the error is then on the stack
    // with ok false, and the caller must throw it instead of reporting an undefined name.
    return true;
  }
  return false;
}

// Stack: site, object, key, args... (the put value last).
bool JScriptEngine::Impl::TryHostCall(CallShape shape, bool& ok) {
  IDispatch* object = HostOf(1);
  if (!object) return false;
  // After the deadline no more host calls are started, even between two ticks.
  if (timedOut_) {
    PushTimeoutError();
    ok = false;
    return true;
  }
  // Holds the object through the Invoke, in case the callee drops the other references.
  com::ComPtr<IDispatch> keep(object);
  int site = duk_get_int(ctx_, 0);
  std::u16string name = KeyText(ctx_, 2);
  duk_idx_t top = duk_get_top(ctx_);
  size_t count = static_cast<size_t>(top > 3 ? top - 3 : 0);
  // Most calls have a few arguments: no allocation for those.
  VARIANT fixed[8];
  // Eight arguments still fit into fixed; nine make spill hold them all.
  std::vector<VARIANT> spill(count > 8 ? count : 0);
  VARIANT* args = count > 8 ? spill.data() : fixed;
  for (size_t i = 0; i < count; ++i) {
    // ToVariant clears its target first, so the raw stack memory has to be initialised.
    VariantInit(&args[i]);
    ToVariant(static_cast<duk_idx_t>(3 + i), &args[i]);
  }
  com::Variant result;
  HostCallError error;
  // Takes over the arguments and clears them after the call, so there is no VariantClear here,
  // unlike in TryGlobalMember.
  HRESULT hr = InvokeHostOwned(object, name, shape, std::span<VARIANT>(args, count), result.get(), &error);
  ok = SUCCEEDED(hr);
  if (!ok) {
    PushHostError(error, site);
    return true;
  }
  if (shape == CallShape::CallUsed) PushVariant(*result);
  return true;
}

// ---- compiling and running ---------------------------------------------------------

void JScriptEngine::Impl::FillSourceText(ScriptErrorInfo& info, uint32_t chunk) {
  // An unknown chunk or line leaves the text empty and the column as it was.
  if (chunk >= chunks_.size() || info.Line <= 0) return;
  std::u16string_view line = LineOf(chunks_[chunk].Source, info.Line);
  info.Text = std::u16string(line);
  // A negative column means not known; the first character that is no blank is taken, so "  foo()"
  // gives 2.
  if (info.Column < 0) {
    size_t first = 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
    info.Column = static_cast<LONG>(first);
  }
}

// Reads the error value on the stack top (left there).
ScriptErrorInfo JScriptEngine::Impl::ErrorFromStack(bool compile, uint32_t chunkHint) {
  ScriptErrorInfo info;
  info.Source = compile ? kCompileSource : kRuntimeSource;
  info.Number = compile ? kSyntaxError : kRuntimeError;
  info.Column = -1;
  uint32_t chunk = chunkHint;
  // A script can throw a host object too; reading its properties would call the host, so it goes
  // straight to the general text below.
  if (duk_is_object(ctx_, -1) && !HostOf(-1)) {
    if (duk_get_prop_string(ctx_, -1, NUVO_HIDDEN("site")) &&
        static_cast<size_t>(duk_get_int(ctx_, -1)) < sites_.size()) {
      const Site& site = sites_[static_cast<size_t>(duk_get_int(ctx_, -1))];
      chunk = site.Chunk;
      info.Line = site.Position.Line;
      info.Column = site.Position.Column;
    } else {
      // Without a site, the position left by BlameCaller comes before the engine's own lineNumber
      // and fileName, which for an error made in native code name the native place.
      bool blamed = duk_has_prop_string(ctx_, -2, NUVO_HIDDEN("line"));
      if (duk_get_prop_string(ctx_, -2, blamed ? NUVO_HIDDEN("line") : "lineNumber")) info.Line = duk_get_int(ctx_, -1);
      duk_pop(ctx_);
      if (duk_get_prop_string(ctx_, -2, blamed ? NUVO_HIDDEN("file") : "fileName") && duk_is_string(ctx_, -1)) {
        const char* name = duk_get_string(ctx_, -1);
        // A file name starting with a digit is a chunk number. Any other name is not script source
        // we hold, so the line is dropped.
        if (*name >= '0' && *name <= '9') chunk = static_cast<uint32_t>(std::strtoul(name, nullptr, 10));
        else info.Line = 0;
      }
      duk_pop(ctx_);
    }
    duk_pop(ctx_);
    if (duk_get_prop_string(ctx_, -1, "number") && duk_is_number(ctx_, -1))
      info.Number = static_cast<HRESULT>(duk_get_int(ctx_, -1));
    duk_pop(ctx_);
    duk_size_t len = 0;
    if (duk_get_prop_string(ctx_, -1, "description") && duk_is_string(ctx_, -1)) {
      const char* s = duk_get_lstring(ctx_, -1, &len);
      info.Description = FromDukString(s, len);
    }
    duk_pop(ctx_);
    if (info.Description.empty()) {
      if (duk_get_prop_string(ctx_, -1, "message") && duk_is_string(ctx_, -1)) {
        const char* s = duk_get_lstring(ctx_, -1, &len);
        info.Description = JScriptStyleMessage(StripLineSuffix(FromDukString(s, len)));
      }
      duk_pop(ctx_);
    }
  }
  if (info.Description.empty()) {
    // Reached for a thrown primitive or host object and for an error without text. The conversion
    // works on a copy, since the caller still owns the value on the stack.
    duk_dup_top(ctx_);
    duk_size_t len = 0;
    const char* s = duk_safe_to_lstring(ctx_, -1, &len);
    info.Description = u"Exception thrown and not caught: " + FromDukString(s, len);
    duk_pop(ctx_);
  }
  // A script may set number to 0 or a positive value. Callers return Number as their HRESULT, and
  // that would look like success.
  if (SUCCEEDED(info.Number)) info.Number = kRuntimeError;
  FillSourceText(info, chunk);
  if (info.Column < 0) info.Column = 0;
  return info;
}

HRESULT JScriptEngine::Impl::Compile(std::u16string_view code, RewriteMode mode, ScriptErrorInfo& error) {
  auto chunk = static_cast<uint32_t>(chunks_.size());
  // Stored before the rewrite, so a syntax error can quote its source line too.
  chunks_.push_back(Chunk{std::u16string(code)});
  RewriteResult rewritten;
  try {
    rewritten = RewriteJScript(code, mode, static_cast<uint32_t>(sites_.size()), !globalMembers_.empty());
  } catch (const JScriptSyntaxError& e) {
    error = ScriptErrorInfo{kSyntaxError, kCompileSource, AsciiToU16(e.what()), {}, e.Line, e.Column};
    FillSourceText(error, chunk);
    return kSyntaxError;
  }
  for (const SourceSite& s : rewritten.Sites) sites_.push_back(Site{chunk, s});
  std::string source = ToDukString(rewritten.Code);
  std::string fileName = std::to_string(chunk);
  duk_push_lstring(ctx_, fileName.data(), fileName.size());
  // With DUK_COMPILE_EVAL the compiled function returns the value of the expression, which Eval
  // hands out.
  duk_uint_t flags = mode == RewriteMode::Expression ? DUK_COMPILE_EVAL : 0;
  if (duk_pcompile_lstring_filename(ctx_, flags, source.data(), source.size()) != 0) {
    error = ErrorFromStack(true, chunk);
    duk_pop(ctx_);
    return error.Number;
  }
  // The compiled function is left on the stack for the caller to run; on failure nothing is left.
  return S_OK;
}

HRESULT JScriptEngine::Impl::AddCode(std::u16string_view code, ScriptErrorInfo& error) {
  Entry entry(*this);
  duk_idx_t base = duk_get_top(ctx_);
  HRESULT hr = Compile(code, RewriteMode::Program, error);
  if (FAILED(hr)) return hr;
  if (duk_pcall(ctx_, 0) != DUK_EXEC_SUCCESS) {
    error = ErrorFromStack(false, static_cast<uint32_t>(chunks_.size() - 1));
    duk_set_top(ctx_, base);
    return error.Number;
  }
  // Drops the result of the top-level code; whatever it declared stays in the heap for later
  // calls.
  duk_set_top(ctx_, base);
  return S_OK;
}

HRESULT JScriptEngine::Impl::AddObject(std::u16string_view name, IDispatch* object, bool addMembers) {
  // Objects added with members are searched in this order for names the globals lack. The object
  // becomes a global under its own name in either case.
  if (addMembers) globalMembers_.emplace_back(object);
  std::string key = ToDukString(name);
  PushDispatch(object);
  duk_put_global_lstring(ctx_, key.data(), key.size());
  return S_OK;
}

HRESULT JScriptEngine::Impl::Run(std::u16string_view name, std::span<const VARIANT> args, VARIANT* result,
                                 ScriptErrorInfo& error) {
  Entry entry(*this);
  duk_idx_t base = duk_get_top(ctx_);
  std::string key = ToDukString(name);
  // A name that is missing and one that is no function are reported alike. The lookup pushes a
  // value either way, so the stack is reset.
  if (!duk_get_global_lstring(ctx_, key.data(), key.size()) || !duk_is_callable(ctx_, -1)) {
    duk_set_top(ctx_, base);
    error = ScriptErrorInfo{DISP_E_UNKNOWNNAME, kRuntimeSource,
                            u"The procedure is not defined: " + std::u16string(name), {}, 0, 0};
    return DISP_E_UNKNOWNNAME;
  }
  for (const VARIANT& a : args) PushVariant(a);
  if (duk_pcall(ctx_, static_cast<duk_idx_t>(args.size())) != DUK_EXEC_SUCCESS) {
    error = ErrorFromStack(false, chunks_.empty() ? 0 : static_cast<uint32_t>(chunks_.size() - 1));
    duk_set_top(ctx_, base);
    return error.Number;
  }
  // Converted before the stack is reset, while the result is still protected from garbage
  // collection.
  if (result) ToVariant(-1, result);
  duk_set_top(ctx_, base);
  return S_OK;
}

HRESULT JScriptEngine::Impl::Eval(std::u16string_view expression, VARIANT* result, ScriptErrorInfo& error) {
  Entry entry(*this);
  duk_idx_t base = duk_get_top(ctx_);
  HRESULT hr = Compile(expression, RewriteMode::Expression, error);
  // Compile has left the stack balanced, so there is nothing to reset here.
  if (FAILED(hr)) return hr;
  if (duk_pcall(ctx_, 0) != DUK_EXEC_SUCCESS) {
    error = ErrorFromStack(false, static_cast<uint32_t>(chunks_.size() - 1));
    duk_set_top(ctx_, base);
    return error.Number;
  }
  if (result) ToVariant(-1, result);
  duk_set_top(ctx_, base);
  return S_OK;
}

// ---- calls from the host into script objects -------------------------------------------

void JScriptEngine::Impl::ExceptionToExcepInfo(EXCEPINFO* info) {
  // The error stays on the stack; InvokeScriptObject resets the top afterwards.
  ScriptErrorInfo error = ErrorFromStack(false, chunks_.empty() ? 0 : static_cast<uint32_t>(chunks_.size() - 1));
  if (!info) return;
  ClearExcepInfo(info);
  // The strings are newly allocated and pass to whoever receives the EXCEPINFO.
  info->bstrSource = com::AllocBstr(error.Source);
  info->bstrDescription = com::AllocBstr(error.Description);
  info->scode = error.Number;
}

// Stack: function, this. Arguments come from rgvarg, last to first.
HRESULT JScriptEngine::Impl::CallWithArgs(DISPPARAMS* params, VARIANT* result,
                                          EXCEPINFO* info) {
  UINT count = params ? params->cArgs : 0;
  // IDispatch passes arguments reversed: for f(1, 2) rgvarg[0] is 2 and rgvarg[1] is 1, so
  // counting down pushes 1 first.
  for (UINT i = count; i > 0; --i) PushVariant(params->rgvarg[i - 1]);
  if (duk_pcall_method(ctx_, static_cast<duk_idx_t>(count)) != DUK_EXEC_SUCCESS) {
    ExceptionToExcepInfo(info);
    return DISP_E_EXCEPTION;
  }
  if (result) ToVariant(-1, result);
  return S_OK;
}

HRESULT JScriptEngine::Impl::InvokeScriptObject(JsDispatch& wrapper, DISPID id, WORD flags,
                                                DISPPARAMS* params, VARIANT* result, EXCEPINFO* info) {
  if (result) VariantClear(result);
  // If this call comes from a host method the script is running, the outer deadline goes on
  // applying.
  Entry entry(*this);
  duk_idx_t base = duk_get_top(ctx_);
  duk_push_heapptr(ctx_, wrapper.Heap());
  HRESULT hr = S_OK;
  UINT count = params ? params->cArgs : 0;
  if (id == DISPID_VALUE) {
    // The default member of a function is the call itself, with this undefined. With METHOD and
    // PROPERTYGET both set, an object that is no function falls through to the read and returns
    // itself.
    if ((flags & DISPATCH_METHOD) && duk_is_callable(ctx_, -1)) {
      duk_push_undefined(ctx_);
      hr = CallWithArgs(params, result, info);
    } else if ((flags & DISPATCH_PROPERTYGET) && count == 0) {
      if (result) ToVariant(-1, result);
    } else {
      hr = DISP_E_MEMBERNOTFOUND;
    }
    duk_set_top(ctx_, base);
    return hr;
  }
  const std::u16string* name = wrapper.NameOf(id);
  if (!name) {
    duk_set_top(ctx_, base);
    return DISP_E_MEMBERNOTFOUND;
  }
  std::string key = ToDukString(*name);
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    // The value to store is rgvarg[0], so a put without arguments, or without params at all, is
    // refused.
    if (count < 1) {
      duk_set_top(ctx_, base);
      return DISP_E_BADPARAMCOUNT;
    }
    duk_push_lstring(ctx_, key.data(), key.size());
    PushVariant(params->rgvarg[0]);
    if (duk_safe_call(ctx_, SafePutProp, nullptr, 3, 1) != DUK_EXEC_SUCCESS) {
      ExceptionToExcepInfo(info);
      hr = DISP_E_EXCEPTION;
    }
    duk_set_top(ctx_, base);
    return hr;
  }
  duk_dup_top(ctx_);
  duk_push_lstring(ctx_, key.data(), key.size());
  if (duk_safe_call(ctx_, SafeGetProp, nullptr, 2, 1) != DUK_EXEC_SUCCESS) {
    ExceptionToExcepInfo(info);
    duk_set_top(ctx_, base);
    return DISP_E_EXCEPTION;
  }
  if ((flags & DISPATCH_METHOD) && duk_is_callable(ctx_, -1)) {
    // CallWithArgs expects the function below its this value, and the object is still the lower of
    // the two.
    duk_swap_top(ctx_, -2);
    hr = CallWithArgs(params, result, info);
  } else if ((flags & DISPATCH_PROPERTYGET) && count == 0) {
    if (result) ToVariant(-1, result);
  } else {
    // A method call on something that is no function finds no member; a plain property read that
    // brings arguments has too many.
    hr = (flags & DISPATCH_METHOD) ? DISP_E_MEMBERNOTFOUND : DISP_E_BADPARAMCOUNT;
  }
  duk_set_top(ctx_, base);
  return hr;
}

// ---- public face ----------------------------------------------------------------------

JScriptEngine::JScriptEngine() : impl_(std::make_unique<Impl>(*this)) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs to delete it.
JScriptEngine::~JScriptEngine() = default;

HRESULT JScriptEngine::AddCode(std::u16string_view code, ScriptErrorInfo& error) {
  return impl_->AddCode(code, error);
}
HRESULT JScriptEngine::AddObject(std::u16string_view name, IDispatch* object, bool addMembers) {
  return impl_->AddObject(name, object, addMembers);
}
HRESULT JScriptEngine::Run(std::u16string_view name, std::span<const VARIANT> args, VARIANT* result,
                           ScriptErrorInfo& error) {
  return impl_->Run(name, args, result, error);
}
HRESULT JScriptEngine::Eval(std::u16string_view expression, VARIANT* result, ScriptErrorInfo& error) {
  return impl_->Eval(expression, result, error);
}
void JScriptEngine::SetTimeout(LONG ms) { impl_->SetTimeout(ms); }
bool JScriptEngine::Busy() const { return impl_->Busy(); }

}  // namespace script
