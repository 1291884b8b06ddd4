#pragma once
// VBScript: our own interpreter (platform/script/vbscript) behind the same
// engine interface and host-call bridge as JScript.
//
// Limits of this engine:
// - Execute and Eval inside a procedure see its variables; what Execute
//   declares there belongs to that call of the procedure. Names are found in
//   a procedure's own variables, then in the globals of every text added.
// - The members of objects added with AddMembers are found for names no
//   script declares, at the moment they are used.
// - Run-time errors carry the position of the statement they happen in;
//   failures of host calls the position where the call's chain starts.
// - RegExp runs on PCRE2 read the JavaScript way; a match may take as many
//   backtracking steps as the time left allows (50 million without a time
//   limit), so one that explodes ends in the time-limit error; patterns are
//   at most 32,768 characters.
// - Calls nest 1,000 deep or within a 3 MiB stack budget, whichever ends
//   first ("Out of stack space"); texts hold at most 64 Mi characters and
//   arrays 8 Mi elements; a text handed to AddCode, Eval or Execute at most
//   16 Mi characters.
#include <memory>

#include "platform/script/ScriptEngine.h"

namespace script {

class VBScriptEngine final : public ScriptEngine {
 public:
  VBScriptEngine();
  ~VBScriptEngine() override;
  VBScriptEngine(const VBScriptEngine&) = delete;
  VBScriptEngine& operator=(const VBScriptEngine&) = delete;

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
