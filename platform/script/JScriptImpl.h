#pragma once
// Inside of the JScript engine, shared by the engine core and its library
// (ActiveXObject, Enumerator, VBArray). Not for use outside platform/script.
#include <duktape.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/DeadlineTicker.h"
#include "platform/script/HostCall.h"
#include "platform/script/JScriptEngine.h"
#include "platform/script/JScriptRegExp.h"
#include "platform/script/JScriptRewriter.h"

#define NUVO_HIDDEN(name) DUK_HIDDEN_SYMBOL(name)

namespace script {

class JsDispatch;

// A host object seen by the script: the proxy, its target (which carries the
// finalizer) and the reference the bridge holds.
struct HostRef {
  IDispatch* Object = nullptr;
  void* Proxy = nullptr;
  void* Target = nullptr;
};

std::string ToDukString(std::u16string_view s);
std::u16string FromDukString(const char* s, size_t len);

class JScriptEngine::Impl {
 public:
  explicit Impl(JScriptEngine& owner);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  static Impl& Of(duk_context* ctx);

  HRESULT AddCode(std::u16string_view code, ScriptErrorInfo& error);
  HRESULT AddObject(std::u16string_view name, IDispatch* object, bool addMembers);
  HRESULT Run(std::u16string_view name, std::span<const VARIANT> args, VARIANT* result,
              ScriptErrorInfo& error);
  HRESULT Eval(std::u16string_view expression, VARIANT* result, ScriptErrorInfo& error);
  void SetTimeout(LONG ms) { timeoutMs_ = ms; }
  bool Busy() const { return depth_ > 0; }

  duk_context* Context() const { return ctx_; }
  std::weak_ptr<JScriptEngine> Self() const { return owner_.weak_from_this(); }

  // ---- conversions (never throw into Duktape) ----
  void PushVariant(const VARIANT& v);
  void PushDispatch(IDispatch* object);
  // Owned copy in out (VT_EMPTY first).
  void ToVariant(duk_idx_t index, VARIANT* out);
  // The host object behind a value, or null when it is no host proxy.
  IDispatch* HostOf(duk_idx_t index);
  // Pushes an opaque value holding a copy of the array (the script hands it to VBArray).
  void PushSafeArray(SAFEARRAY* array, bool takeOwnership);
  // The array behind an opaque array value or a VBArray, or null.
  SAFEARRAY* SafeArrayOf(duk_idx_t index);
  // Pushes an Error object for a failed host call.
  void PushHostError(const HostCallError& error, int site);

  // ---- bridge entry points, called from the intrinsics ----
  // Returns true when the call went to a host object and its value (or the
  // error, with ok false) is on the stack top.
  bool TryHostCall(CallShape shape, bool& ok);
  // The same for an undeclared name among the AddMembers objects' members.
  bool TryGlobalMember(CallShape shape, bool& ok);
  bool Tick();  // false when the run-time limit has passed; the error is pushed
  // Replaces the string at the stack top by its rewritten form; false with a
  // SyntaxError pushed instead when it does not parse.
  bool RewriteEvalText();
  void PushTimeoutError();
  // The native regular-expression match (stack: source, flags, text, from):
  // 1 with the match or null pushed, -1 with the error pushed.
  int RegexMatch();
  // Gives the error on the stack top the position of the calling script function.
  void BlameCaller();

  // ---- host-called script objects ----
  HRESULT InvokeScriptObject(JsDispatch& wrapper, DISPID id, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* info);
  void DropWrapper(JsDispatch& wrapper);
  void FinalizeHost(duk_context* ctx);

  // Entered around every call into the engine; the first one starts the clock.
  class Entry {
   public:
    explicit Entry(Impl& impl);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    Impl& impl_;
  };

 private:
  struct Chunk {
    std::u16string Source;
  };
  struct Site {
    uint32_t Chunk = 0;
    SourceSite Position;
  };

  void InstallIntrinsics();
  void InstallHostHandler();
  HRESULT Compile(std::u16string_view code, RewriteMode mode, ScriptErrorInfo& error);
  ScriptErrorInfo ErrorFromStack(bool compile, uint32_t chunkHint);
  void FillSourceText(ScriptErrorInfo& info, uint32_t chunk);
  void PushRegexError(duk_errcode_t kind, HRESULT number, const std::string& text);
  void BlameScriptCaller();
  JsDispatch* WrapperFor(duk_idx_t index);
  // A date or currency the host handed in, as the VARIANT it was (false for other values).
  bool HostDateOf(duk_idx_t index, VARIANT* out);
  bool HostCurrencyOf(duk_idx_t index, VARIANT* out);
  HRESULT CallWithArgs(DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* info);
  void ExceptionToExcepInfo(EXCEPINFO* info);

  JScriptEngine& owner_;
  duk_context* ctx_ = nullptr;
  std::vector<Chunk> chunks_;
  std::vector<Site> sites_;
  std::unordered_map<IDispatch*, HostRef*> hostsByObject_;
  std::unordered_map<void*, HostRef*> hostsByProxy_;
  std::unordered_map<void*, JsDispatch*> wrappers_;  // by script object
  std::vector<com::ComPtr<IDispatch>> globalMembers_;  // added with AddMembers, in order
  uint32_t nextWrapperId_ = 1;
  int depth_ = 0;
  LONG timeoutMs_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  bool timedOut_ = false;
  DeadlineTicker ticker_;
  std::unique_ptr<JsRegexCache> regex_;
};

// Installs ActiveXObject, Enumerator and VBArray as globals.
void InstallJScriptLibrary(duk_context* ctx);
// Replaces the regular-expression methods of RegExp and String by ones that
// match under the run's time limit.
void InstallJScriptRegExp(duk_context* ctx);

}  // namespace script
