#pragma once
// What the Script Control asks of a language engine. An engine reports a
// failure by its HRESULT and fills the error record; the control raises
// OnError from it.
#include <span>
#include <string>
#include <string_view>

#include "platform/com/Com.h"

namespace script {

struct ScriptErrorInfo {
  HRESULT Number = S_OK;
  std::u16string Source;
  std::u16string Description;
  std::u16string Text;  // the source line the error is on
  LONG Line = 0;        // from 1; 0 when unknown
  LONG Column = 0;      // from 0
};

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;
  virtual HRESULT AddCode(std::u16string_view code, ScriptErrorInfo& error) = 0;
  virtual HRESULT AddObject(std::u16string_view name, IDispatch* object, bool addMembers) = 0;
  // args in the order the procedure receives them.
  virtual HRESULT Run(std::u16string_view name, std::span<const VARIANT> args, VARIANT* result,
                      ScriptErrorInfo& error) = 0;
  virtual HRESULT Eval(std::u16string_view expression, VARIANT* result, ScriptErrorInfo& error) = 0;
  // Milliseconds a call from the host may run; 0 or less: no limit.
  virtual void SetTimeout(LONG ms) = 0;
  // True while a call into the engine is on the stack.
  virtual bool Busy() const = 0;
};

}  // namespace script
