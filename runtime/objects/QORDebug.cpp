#include "runtime/objects/QORDebug.h"

const TQORDebug::Member TQORDebug::kMembers[] = {
    {"TraceLine", 0, 2, &TQORDebug::TraceLine},
};

TQORDebug::TQORDebug(std::weak_ptr<AnsiString> scriptContext)
    : TStrictObject(kMembers), scriptContext_(std::move(scriptContext)) {}

HRESULT TQORDebug::TraceLine(TCallContext& call) {
  int32_t line = 0;
  if (!call.Int(1, line) || !call.IsString(0)) return call.TypeMismatch();
  // The line number is not kept: the IDE learns the function only.
  if (std::shared_ptr<AnsiString> context = scriptContext_.lock()) *context = call.Text(0);
  return S_OK;
}
