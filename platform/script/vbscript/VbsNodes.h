#pragma once
// The nodes of the tree. The parser builds them; VbsEval.cpp runs them.
#include "platform/script/vbscript/VbsTree.h"

namespace script::vbs {

struct LiteralExpr final : Expr {
  Value V;
  Value Eval(Ctx&) override { return V; }
};

struct NameExpr final : Expr {
  enum class Bind { Unresolved, Local, Global, Builtin, Constant, Field, Member };
  std::u16string Name;   // as written
  std::u16string Lower;
  Bind Binding = Bind::Unresolved;
  int Slot = -1;
  Global* G = nullptr;
  const Builtin* Fn = nullptr;
  Value Constant;
  Proc* Self = nullptr;   // inside a function, its own name: the result slot, or a call with arguments
  bool Assigned = false;  // written by the script somewhere (for implicit locals)
  bool IsConst = false;   // a local constant
  bool Explicit = false;  // its text stands under Option Explicit
  // An implicit local (a name a procedure writes without declaring it): the
  // global of that name, which takes over once any text declares it.
  Global* Shadow = nullptr;

  void Refresh() {
    if ((Binding == Bind::Builtin || Binding == Bind::Constant) && G->Kind != Global::Kind::Unbound)
      Binding = Bind::Global;
    if (Shadow && Shadow->Kind != Global::Kind::Unbound) {
      Binding = Bind::Global;
      G = Shadow;
      Shadow = nullptr;
    }
  }
  VARIANT& Variable(Ctx& ctx);
  // The variable an Execute declared in the running procedure under this name, or null.
  VARIANT* FrameVariable(Ctx& ctx);
  Value Eval(Ctx& ctx) override;
  VARIANT* Ref(Ctx& ctx, SAFEARRAY** lock) override;
  void Assign(Ctx& ctx, Value&& v, bool set) override;
  void Perform(Ctx& ctx) override;
};

struct WithExpr;  // the object of the innermost With: a NameExpr of a hidden slot

struct MemberExpr final : Expr {
  ExprPtr Object;
  std::u16string Name;
  Value Eval(Ctx& ctx) override;
  void Assign(Ctx& ctx, Value&& v, bool set) override;
  void Perform(Ctx& ctx) override;
};

struct CallExpr final : Expr {
  ExprPtr Target;
  std::vector<ExprPtr> Arguments;
  bool Parens = false;  // written with (), so an object's default member is called
  Value Eval(Ctx& ctx) override;
  VARIANT* Ref(Ctx& ctx, SAFEARRAY** lock) override;
  void Assign(Ctx& ctx, Value&& v, bool set) override;
  void Perform(Ctx& ctx) override;
  Value Call(Ctx& ctx, bool statement);

 private:
  void Resolve();
  bool resolved_ = false;
  NameExpr* name_ = nullptr;
  MemberExpr* member_ = nullptr;
};

struct MeExpr final : Expr {
  Value Eval(Ctx& ctx) override;
};

struct NewExpr final : Expr {
  std::u16string Name;
  Global* G = nullptr;
  Value Eval(Ctx& ctx) override;
};

// Leaves the value alone; it exists so that IsParenthesized can tell foo (a) from foo a.
struct ParenExpr final : Expr {
  ExprPtr Inner;
  Value Eval(Ctx& ctx) override { return Inner->Eval(ctx); }
  bool IsParenthesized() const override { return true; }
};

struct MissingExpr final : Expr {
  Value Eval(Ctx&) override;
};

struct UnaryExpr final : Expr {
  bool IsNot = false;
  ExprPtr Inner;
  Value Eval(Ctx& ctx) override;
};

struct BinaryExpr final : Expr {
  Op Operator;
  ExprPtr Left, Right;
  Value Eval(Ctx& ctx) override;
};

struct RelExpr final : Expr {
  Rel Relation;
  ExprPtr Left, Right;
  Value Eval(Ctx& ctx) override;
};

struct IsExpr final : Expr {
  ExprPtr Left, Right;
  Value Eval(Ctx& ctx) override;
};

// ---- statements ----

struct CallStmt final : Stmt {
  ExprPtr Call;
  Flow Exec(Ctx& ctx) override;
};

struct AssignStmt final : Stmt {
  ExprPtr Target, Source;
  bool Set = false;
  Flow Exec(Ctx& ctx) override;

 private:
  // v = v & a & b: the parts appended to v in place, found on the first run.
  bool AppendInPlace(Ctx& ctx);
  enum class Form { Unknown, Plain, Append } form_ = Form::Unknown;
  std::vector<Expr*> tail_;
  std::vector<NameExpr*> reads_;  // variables the parts read: no objects among them
};

struct DimStmt final : Stmt {
  // Dim a() has IsArray set and no Bounds; Dim a(2, 3) has two.
  struct Item {
    std::unique_ptr<NameExpr> Target;
    std::vector<ExprPtr> Bounds;
    bool IsArray = false;
  };
  std::vector<Item> Items;
  bool IsReDim = false;
  bool Preserve = false;
  Flow Exec(Ctx& ctx) override;
};

struct EraseStmt final : Stmt {
  ExprPtr Target;
  Flow Exec(Ctx& ctx) override;
};

struct ConstStmt final : Stmt {
  std::unique_ptr<NameExpr> Target;
  ExprPtr Source;
  Flow Exec(Ctx& ctx) override;
};

struct IfStmt final : Stmt {
  std::vector<std::pair<ExprPtr, Block>> Branches;
  Block Else;
  Flow Exec(Ctx& ctx) override;
};

struct SelectStmt final : Stmt {
  // Case 1, 3 To 5, Is > 9 gives three tests: Value with A, Range with A and B, Is with Relation
  // and A.
  struct Test {
    enum class Kind { Value, Range, Is } Kind = Kind::Value;
    Rel Relation = Rel::Eq;
    ExprPtr A, B;
  };
  struct Case {
    std::vector<Test> Tests;
    bool IsElse = false;
    Block Body;
  };
  ExprPtr Subject;
  std::vector<Case> Cases;
  Flow Exec(Ctx& ctx) override;
};

struct ForStmt final : Stmt {
  // Step is null when the script leaves it out.
  ExprPtr Counter, From, To, Step;
  Block Body;
  Flow Exec(Ctx& ctx) override;
};

struct ForEachStmt final : Stmt {
  ExprPtr Element, Group;
  Block Body;
  Flow Exec(Ctx& ctx) override;
  void SetElement(Ctx& ctx, const VARIANT& item);
};

// Also stands for While ... Wend, as a test at the top with Until false.
struct DoStmt final : Stmt {
  ExprPtr Condition;  // may be null
  bool Until = false;
  bool AtTop = true;
  Block Body;
  Flow Exec(Ctx& ctx) override;
};

struct ExitStmt final : Stmt {
  Flow Kind = Flow::ExitProc;
  Flow Exec(Ctx&) override { return Kind; }
};

struct WithStmt final : Stmt {
  std::unique_ptr<NameExpr> Slot;
  ExprPtr Object;
  Block Body;
  Flow Exec(Ctx& ctx) override;
};

struct OnErrorStmt final : Stmt {
  bool ResumeNext = false;
  Flow Exec(Ctx& ctx) override;
};

}  // namespace script::vbs
