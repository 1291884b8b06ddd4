#pragma once
// The Script Control: one script engine, its named objects and the last error.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/Com.h"
#include "platform/script/ScriptEngine.h"

namespace script {

class ScriptControl;

// The last error until Clear. Line counts from 1, Column from 0, both in the
// text handed to AddCode (or Eval) where the error was found.
class ScriptError {
 public:
  HRESULT Number() const { return info_.Number; }
  const std::u16string& Source() const { return info_.Source; }
  const std::u16string& Description() const { return info_.Description; }
  const std::u16string& Text() const { return info_.Text; }
  LONG Line() const { return info_.Line; }
  LONG Column() const { return info_.Column; }
  void Clear() { info_ = ScriptErrorInfo(); }
  void Set(ScriptErrorInfo info) { info_ = std::move(info); }

 private:
  ScriptErrorInfo info_;
};

class ScriptControl {
 public:
  ScriptControl();
  // While a call into the control is on the stack the engine lives on until
  // that call returns; no OnError is raised after destruction.
  ~ScriptControl();
  ScriptControl(const ScriptControl&) = delete;
  ScriptControl& operator=(const ScriptControl&) = delete;

  // Raised synchronously, before the failing call returns.
  std::function<void(ScriptControl&)> OnError;

  // "JScript" (or "JavaScript"); "VBScript" is not available yet. Setting the
  // language starts a fresh engine.
  std::u16string Language() const;
  HRESULT SetLanguage(std::u16string_view language);
  // Milliseconds; -1 (or 0) means no limit.
  LONG Timeout() const;
  HRESULT SetTimeout(LONG ms);

  HRESULT AddCode(std::u16string_view code);
  HRESULT AddObject(std::u16string_view name, IDispatch* object, bool addMembers = false);
  // args: a vector of any element type (VT_VARIANT usually), passed in index order.
  HRESULT Run(std::u16string_view procedure, SAFEARRAY* args, VARIANT* result);
  HRESULT Eval(std::u16string_view expression, VARIANT* result);
  // Discards code, named objects and globals. Refused (E_UNEXPECTED) while a
  // call into the control is on the stack.
  HRESULT Reset();

  ScriptError& Error();
  bool Busy() const;

 private:
  struct State;
  class Call;
  static HRESULT Report(State& state, HRESULT hr, ScriptErrorInfo& info);
  std::shared_ptr<State> state_;
};

}  // namespace script
