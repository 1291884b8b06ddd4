#pragma once
// The running side of the VBScript engine: globals, the texts added so far,
// the Err object, procedure calls and the calls to host objects.
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/DeadlineTicker.h"
#include "platform/script/HostCall.h"
#include "platform/script/vbscript/VbsTree.h"

namespace script::vbs {

// The state of Err: what the last trapped error was.
struct ErrState {
  int32_t Number = 0;
  std::u16string Description;
  std::u16string Source;
};

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Global& GlobalFor(std::u16string_view name);
  Global* FindGlobal(std::u16string_view lower);

  // Parses and runs a text at global scope (AddCode, ExecuteGlobal).
  void AddProgram(std::u16string_view text);
  // An expression evaluated in the frame given (Eval).
  Value Evaluate(std::u16string_view text, Frame* frame);
  // Statements run in the frame given (Execute).
  void Execute(std::u16string_view text, Frame* frame);

  Value Call(Proc& proc, Args& args, ClassObject* me = nullptr);
  Value CallHost(IDispatch* object, std::u16string_view name, CallShape shape, Args& args);
  Value CallHostId(IDispatch* object, DISPID id, CallShape shape, Args& args);

  void Tick() {
    if (timeoutMs_ > 0 && ticker_.Passed()) CheckTime();
  }
  // A statement that did much work (a long text made) or failed and was
  // resumed reads the clock at once: a thousand of them can outlast a limit.
  void Charge(size_t units) {
    if (timeoutMs_ > 0 && units >= 16384) CheckTime();
  }
  void CheckTime();
  void StartClock();
  // True when the native stack used since the outermost entry nears its budget.
  bool StackLow() const {
    // The frame's address, not a local's: a sanitizer may keep locals off the stack.
    auto* here = static_cast<const char*>(__builtin_frame_address(0));
    return stackBase_ && stackBase_ - here > kStackBudget;
  }
  void CheckStack() const {
    if (StackLow()) Fail(28);
  }
  void SetTimeout(LONG ms) { timeoutMs_ = ms; }
  // Milliseconds left before the run's deadline; -1 when the run has no limit.
  int64_t MillisecondsLeft() const;
  bool HasDeadline() const { return timeoutMs_ > 0; }

  // The text of line `line` of a chunk, for error reports.
  std::u16string LineText(uint32_t chunk, int line) const;
  uint32_t ChunkCount() const { return static_cast<uint32_t>(chunks_.size()); }

  // Objects added with their members: a name no script declares is looked up among them.
  std::vector<com::ComPtr<IDispatch>> MemberObjects;
  IDispatch* MemberOwner(const std::u16string& name);

  ErrState Err;
  // False once the engine is going: objects that outlive it answer nothing.
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
  // What Err.Raise threw, so its source survives the trip through Invoke.
  std::unique_ptr<VbsError> Raised;
  IDispatch* ErrObject() const { return errObject_.Get(); }
  Frame GlobalFrame;
  Frame* Current = &GlobalFrame;
  int Depth = 0;

 private:
  uint32_t AddChunk(std::u16string_view text);

  std::unordered_map<std::u16string, std::unique_ptr<Global>> globals_;
  std::vector<std::u16string> chunks_;
  std::vector<std::unique_ptr<Unit>> units_;
  com::ComPtr<IDispatch> errObject_;
  LONG timeoutMs_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  DeadlineTicker ticker_;
  static constexpr ptrdiff_t kStackBudget = 3 * 1024 * 1024;
  static constexpr size_t kMaxSource = 16u * 1024 * 1024;
  const char* stackBase_ = nullptr;
};

// How a member of a script class is reached.
enum class Access { Get, Call, Put, PutRef };
CallShape ShapeOf(Access access);

// An instance of a script class: an IDispatch like any host object.
class ClassObject final : public IDispatch {
 public:
  static ClassObject* Create(Runtime& rt, ClassDef& def);
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* n) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT*) override;

  // From the script: a member by index (-1: the default one); inside = from the class's own code.
  Value Member(int index, Access access, Args& args, bool inside);
  Value MemberByName(std::u16string_view name, Access access, Args& args, bool inside);
  VARIANT& Field(int index) { return fields_[static_cast<size_t>(index)]; }
  ClassDef& Def() { return *def_; }

 private:
  ClassObject(Runtime& rt, ClassDef& def);
  ~ClassObject();
  Value CallThenIndex(Proc& proc, Args& args);
  Runtime* rt_;
  std::shared_ptr<bool> alive_;
  ClassDef* def_;
  std::vector<VARIANT> fields_;
  ULONG refs_ = 1;
};

// Err's IDispatch: Number, Description, Source, Clear, Raise.
com::ComPtr<IDispatch> MakeErrObject(Runtime& rt);
// GetRef's function object: its default member calls the procedure.
com::ComPtr<IDispatch> MakeProcObject(Runtime& rt, Proc& proc);

// A new RegExp object (New RegExp, CreateObject("VBScript.RegExp")).
Value NewRegExp(Runtime& rt);


// Host call failures as the script sees them.
[[noreturn]] void FailHost(HRESULT hr, const HostCallError& error, std::u16string_view member);

}  // namespace script::vbs
