#pragma once
// JScript: the front end's rewritten source run by Duktape, with host objects
// reached through the IDispatch bridge.
//
// Limits of this engine:
// - The run-time limit is checked in every loop condition (the system's
//   Duktape is built without its interrupt counter), so a single long native
//   call (a huge join, a regular expression) is not interrupted; deep
//   recursion ends with the engine's own stack limit error.
// - Errors the engine itself raises carry a line only; their Column is the
//   first non-blank character of that line. Host call failures and syntax
//   errors carry the exact column.
// - The members of objects added with AddMembers are seen by code added
//   (or evaluated) after them: the front end then sends every name no
//   enclosing function declares to a run-time lookup (globals first, then
//   the objects' GetIDsOfNames). Code added before such an object does not
//   see its members. typeof, delete, ++, -- and compound assignment on such
//   a name act on globals only.
// - Enumerator over a collection without _NewEnum walks Item(0) .. Item(Count - 1).
#include <memory>

#include "platform/script/ScriptEngine.h"

namespace script {

class JScriptEngine final : public ScriptEngine,
                            public std::enable_shared_from_this<JScriptEngine> {
 public:
  JScriptEngine();
  ~JScriptEngine() override;
  JScriptEngine(const JScriptEngine&) = delete;
  JScriptEngine& operator=(const JScriptEngine&) = delete;

  HRESULT AddCode(std::u16string_view code, ScriptErrorInfo& error) override;
  HRESULT AddObject(std::u16string_view name, IDispatch* object, bool addMembers) override;
  HRESULT Run(std::u16string_view name, std::span<const VARIANT> args, VARIANT* result,
              ScriptErrorInfo& error) override;
  HRESULT Eval(std::u16string_view expression, VARIANT* result, ScriptErrorInfo& error) override;
  void SetTimeout(LONG ms) override;
  bool Busy() const override;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace script
