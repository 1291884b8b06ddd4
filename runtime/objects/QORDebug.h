#pragma once
// The named object "debug" of a run the script IDE started: the trace calls
// woven into the source tell it which function runs, and that text goes to
// the IDE with a script error.
#include <memory>

#include "runtime/objects/ScriptObject.h"

class TQORDebug final : public TStrictObject<TQORDebug> {
 public:
  // The data module's script context; the object may outlive the module, so
  // it only watches the text.
  explicit TQORDebug(std::weak_ptr<AnsiString> scriptContext);

 private:
  ~TQORDebug() override = default;
  static const Member kMembers[];

  HRESULT TraceLine(TCallContext& call);

  std::weak_ptr<AnsiString> scriptContext_;
};
