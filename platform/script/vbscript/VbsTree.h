#pragma once
// The syntax tree of VBScript: built once per AddCode text by the parser,
// names bound to slots by the end of the parse, then run by walking nodes
// whose every name is already a slot.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/vbscript/VbsValue.h"

namespace script::vbs {

class Runtime;
class ClassObject;
struct Proc;
struct ClassDef;

struct Where {
  uint32_t Chunk = 0;
  int Line = 1;
  int Column = 0;
};

// A name the script may use before (or without) declaring it.
struct Global {
  enum class Kind { Unbound, Variable, Const, Object, Procedure, Class };
  std::u16string Name;
  Kind Kind = Kind::Unbound;
  Value Slot;
  Proc* Procedure = nullptr;
  ClassDef* Class = nullptr;
};

struct Frame {
  VARIANT* Locals = nullptr;
  Proc* Procedure = nullptr;  // null for global code
  bool ResumeNext = false;
  ClassObject* Me = nullptr;  // inside a class's procedure
  // Variables an Execute inside the procedure declared: found before globals.
  std::unique_ptr<std::unordered_map<std::u16string, Value>> Extra;
};

struct Ctx {
  Runtime& Rt;
  Frame* Current;
};

enum class Flow { Normal, ExitFor, ExitDo, ExitProc };

// An argument on its way into a call: a variable passed by reference, or a value.
struct Arg {
  Value Val;
  VARIANT* Ref = nullptr;
  SAFEARRAY* Locked = nullptr;
  Arg() = default;
  Arg(Arg&& o) noexcept : Val(std::move(o.Val)), Ref(o.Ref), Locked(o.Locked) { o.Locked = nullptr; }
  Arg& operator=(Arg&&) = delete;
  ~Arg() {
    if (Locked) SafeArrayUnlock(Locked);
  }
  const VARIANT& Get() const { return Ref ? *Ref : *Val; }
};
using Args = std::vector<Arg>;

struct Expr {
  Where At;
  virtual ~Expr() = default;
  virtual Value Eval(Ctx& ctx) = 0;
  // The variable (or array element) this expression names, for a by-reference
  // argument; null when it names none. lock receives an array to keep locked.
  virtual VARIANT* Ref(Ctx&, SAFEARRAY** /*lock*/) { return nullptr; }
  virtual void Assign(Ctx&, Value&&, bool /*set*/) { Fail(501); }
  // The call as a statement: no result asked for.
  virtual void Perform(Ctx& ctx) { Eval(ctx); }
  virtual bool IsParenthesized() const { return false; }
};
using ExprPtr = std::unique_ptr<Expr>;

struct Stmt {
  Where At;
  virtual ~Stmt() = default;
  virtual Flow Exec(Ctx& ctx) = 0;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

Flow RunBlock(Ctx& ctx, const Block& block);

struct Param {
  std::u16string Name;
  bool ByVal = false;
};

struct Proc {
  std::u16string Name;
  bool IsFunction = false;
  std::vector<Param> Params;
  int ResultSlot = -1;
  int SlotCount = 0;
  std::vector<std::u16string> SlotNames;  // lower case, by slot
  std::vector<std::pair<int, Value>> ConstInits;  // literal constants, set on entry
  Block Body;
  Where At;
};

// Built-ins take their arguments evaluated; a few need the engine.
using BuiltinFn = Value (*)(Ctx& ctx, Args& args);
struct Builtin {
  const char16_t* Name;
  BuiltinFn Fn;
  int MinArgs;
  int MaxArgs;  // -1: any
};
const Builtin* FindBuiltin(std::u16string_view lowerName);
// vb* constants and True/False-like names the parser folds.
bool FindConstant(std::u16string_view lowerName, Value& out);

// A member of a class: a field, a Sub or Function, or a property's procedures.
struct ClassMember {
  std::u16string Name;
  bool Public = true;
  int Field = -1;
  std::vector<ULONG> Bounds;  // a field declared as a fixed array
  bool IsArray = false;
  Value Init;  // a class constant's value
  Proc* Method = nullptr;
  Proc* Get = nullptr;
  Proc* Let = nullptr;
  Proc* Set = nullptr;
};

struct ClassDef {
  std::u16string Name;
  std::vector<ClassMember> Members;  // DISPID = index + 1
  std::unordered_map<std::u16string, int> ByName;  // lower case
  int FieldCount = 0;
  int Default = -1;
  Proc* Initialize = nullptr;
  Proc* Terminate = nullptr;
  int MemberFor(const std::u16string& lower, const std::u16string& name) {
    auto it = ByName.find(lower);
    if (it != ByName.end()) return it->second;
    Members.push_back(ClassMember{});
    Members.back().Name = name;
    int index = static_cast<int>(Members.size() - 1);
    ByName.emplace(lower, index);
    return index;
  }
};

struct CompileError {
  int Number;
  int Line;
  int Column;
};

struct Unit {
  Block Top;
  std::vector<std::unique_ptr<Proc>> Procs;
  std::vector<std::unique_ptr<Proc>> ClassProcs;
  std::vector<std::unique_ptr<ClassDef>> Classes;
  ExprPtr Expression;  // for an Eval text
};

enum class ParseMode { Program, Expression };
// Binds names against the runtime's globals (and, inside a running
// procedure, that procedure's slots: proc may be null). Throws CompileError.
// frame: the running procedure's frame an Execute text declares its variables in.
std::unique_ptr<Unit> Parse(Runtime& rt, std::u16string_view text, uint32_t chunk, ParseMode mode,
                            Proc* enclosing, Frame* frame = nullptr);

std::u16string CompileDescription(int number);

}  // namespace script::vbs
