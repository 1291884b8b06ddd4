/*
 * Puts one language engine behind the control's host-facing calls. AddCode, AddObject, Run and
 * Eval hold their own shared pointers to the state and the engine, count themselves in Depth, and
 * preload the error record with the no-engine failure. A failure that comes with a record goes
 * through Report, which stores it and then raises OnError. SetLanguage has to succeed before these
 * calls can work; it and Reset swap the engine and are refused while Busy.
 */
#include "platform/script/ScriptControl.h"

#include <cstring>
#include <vector>

#include "platform/script/JScriptEngine.h"
#include "platform/script/VBScriptEngine.h"

namespace script {

// Shared between the control and the calls in progress, so a handler or script that destroys the
// control leaves valid memory for calls that are still unwinding.
struct ScriptControl::State {
  ScriptControl* Owner = nullptr;  // null once the control is destroyed
  std::u16string Language;
  LONG Timeout = 10000;
  std::shared_ptr<ScriptEngine> Engine;
  ScriptError Error;
  int Depth = 0;
};

// Keeps the state (and so the engine) alive while a call is on the stack.
class ScriptControl::Call {
 public:
  explicit Call(const std::shared_ptr<State>& state) : state_(state) { ++state_->Depth; }
  ~Call() { --state_->Depth; }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  std::shared_ptr<State> state_;
};

namespace {

bool SameAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char16_t>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

ScriptErrorInfo NoEngineError() {
  ScriptErrorInfo info;
  info.Number = E_UNEXPECTED;
  info.Source = u"Script Control";
  info.Description = u"The script language has not been set";
  return info;
}

// Index-order copies of a one-dimensional array's elements.
HRESULT ArgumentsOf(SAFEARRAY* args, std::vector<com::Variant>& out) {
  if (!args) return S_OK;
  if (SafeArrayGetDim(args) != 1) return E_INVALIDARG;
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(args, &vt))) return E_INVALIDARG;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(args, 1, &lower);
  SafeArrayGetUBound(args, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    void* slot = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(args, &i, &slot))) return E_INVALIDARG;
    com::Variant item;
    if (vt == VT_VARIANT) {
      VariantCopy(item.get(), static_cast<VARIANT*>(slot));
    } else {
      // Elements wider than a VARIANT's value (DECIMAL, records) are not read.
      VARIANT borrowed;
      VariantInit(&borrowed);
      // A VT_I4 array has 4-byte elements: the 4 bytes land in the value union and the tag becomes
      // VT_I4. Strings and interface pointers are only borrowed; VariantCopy gives item its own
      // copy or reference, so borrowed is never cleared. With wider elements the tag stays
      // VT_EMPTY and the argument arrives as Empty.
      if (vt != VT_DECIMAL && SafeArrayGetElemsize(args) <= 8) borrowed.vt = vt;
      std::memcpy(&borrowed.llVal, slot, std::min<size_t>(SafeArrayGetElemsize(args), 8));
      VariantCopy(item.get(), &borrowed);
    }
    out.push_back(std::move(item));
  }
  return S_OK;
}

}  // namespace

ScriptControl::ScriptControl() : state_(std::make_shared<State>()) { state_->Owner = this; }

ScriptControl::~ScriptControl() { state_->Owner = nullptr; }

std::u16string ScriptControl::Language() const { return state_->Language; }

HRESULT ScriptControl::SetLanguage(std::u16string_view language) {
  if (Busy()) return E_UNEXPECTED;
  if (SameAscii(language, u"JScript") || SameAscii(language, u"JavaScript")) {
    auto engine = std::make_shared<JScriptEngine>();
    engine->SetTimeout(state_->Timeout);
    state_->Engine = std::move(engine);
    state_->Language = std::u16string(language);
    return S_OK;
  }
  if (SameAscii(language, u"VBScript")) {
    auto engine = std::make_shared<VBScriptEngine>();
    engine->SetTimeout(state_->Timeout);
    state_->Engine = std::move(engine);
    state_->Language = std::u16string(language);
    return S_OK;
  }
  ScriptErrorInfo info;
  info.Number = E_NOTIMPL;
  info.Source = u"Script Control";
  info.Description = u"The script language is not available: " + std::u16string(language);
  return Report(*state_, E_NOTIMPL, info);
}

LONG ScriptControl::Timeout() const { return state_->Timeout; }

HRESULT ScriptControl::SetTimeout(LONG ms) {
  state_->Timeout = ms;
  if (state_->Engine) state_->Engine->SetTimeout(ms);
  return S_OK;
}

// Takes the contents of info on failure. Success leaves the stored error alone, so an old error
// survives later successful calls until Clear. The record is stored before OnError runs, so the
// handler can read it through Error().
HRESULT ScriptControl::Report(State& state, HRESULT hr, ScriptErrorInfo& info) {
  if (SUCCEEDED(hr)) return hr;
  state.Error.Set(std::move(info));
  if (state.Owner && state.Owner->OnError) state.Owner->OnError(*state.Owner);
  return hr;
}

HRESULT ScriptControl::AddCode(std::u16string_view code) {
  // From here on only locals are used, as the script may destroy this control before the engine
  // returns.
  std::shared_ptr<State> state = state_;
  Call call(state);
  ScriptErrorInfo info = NoEngineError();
  std::shared_ptr<ScriptEngine> engine = state->Engine;
  if (!engine) return Report(*state, info.Number, info);
  return Report(*state, engine->AddCode(code, info), info);
}

HRESULT ScriptControl::AddObject(std::u16string_view name, IDispatch* object, bool addMembers) {
  if (name.empty() || !object) return E_INVALIDARG;
  std::shared_ptr<State> state = state_;
  Call call(state);
  ScriptErrorInfo info = NoEngineError();
  std::shared_ptr<ScriptEngine> engine = state->Engine;
  if (!engine) return Report(*state, info.Number, info);
  // The engine's AddObject fills no error record, so its failure is returned as a bare HRESULT and
  // OnError stays silent.
  return engine->AddObject(name, object, addMembers);
}

HRESULT ScriptControl::Run(std::u16string_view procedure, SAFEARRAY* args, VARIANT* result) {
  // The caller must pass an initialized VARIANT; it is emptied first so that a failed call does
  // not leave an old value behind.
  if (result) VariantClear(result);
  std::vector<com::Variant> owned;
  if (FAILED(ArgumentsOf(args, owned))) return E_INVALIDARG;
  std::vector<VARIANT> values;
  values.reserve(owned.size());
  // These are shallow copies: strings and objects still belong to owned, which therefore has to
  // outlive the engine call.
  for (com::Variant& v : owned) values.push_back(*v);
  std::shared_ptr<State> state = state_;
  Call call(state);
  ScriptErrorInfo info = NoEngineError();
  std::shared_ptr<ScriptEngine> engine = state->Engine;
  if (!engine) return Report(*state, info.Number, info);
  return Report(*state, engine->Run(procedure, values, result, info), info);
}

HRESULT ScriptControl::Eval(std::u16string_view expression, VARIANT* result) {
  if (result) VariantClear(result);
  std::shared_ptr<State> state = state_;
  Call call(state);
  ScriptErrorInfo info = NoEngineError();
  std::shared_ptr<ScriptEngine> engine = state->Engine;
  if (!engine) return Report(*state, info.Number, info);
  return Report(*state, engine->Eval(expression, result, info), info);
}

HRESULT ScriptControl::Reset() {
  if (Busy()) return E_UNEXPECTED;
  if (state_->Engine) {
    std::shared_ptr<ScriptEngine> engine;
    if (SameAscii(state_->Language, u"VBScript")) engine = std::make_shared<VBScriptEngine>();
    else engine = std::make_shared<JScriptEngine>();
    engine->SetTimeout(state_->Timeout);
    // Engine is null while the old engine is destroyed, so a call arriving from that teardown gets
    // the no-engine error instead of the fresh engine.
    state_->Engine.reset();
    state_->Engine = std::move(engine);
  }
  return S_OK;
}

ScriptError& ScriptControl::Error() { return state_->Error; }

bool ScriptControl::Busy() const {
  // Depth covers calls made through the control; the engine is asked as well, because it keeps its
  // own count.
  return state_->Depth > 0 || (state_->Engine && state_->Engine->Busy());
}

}  // namespace script
