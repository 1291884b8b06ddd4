#pragma once
// JScript: the front end's rewritten source run by Duktape, with host objects
// reached through the IDispatch bridge.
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
