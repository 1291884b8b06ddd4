// Running the tree: names are slots, every value a VARIANT, host objects are
// reached through the shared IDispatch bridge.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "platform/script/vbscript/VbsNodes.h"
#include "platform/script/vbscript/VbsRuntime.h"

namespace script::vbs {

namespace {

// Runtime::Call refuses a call at this depth with error 28. CheckStack guards the stack
// separately, since frames differ in size.
constexpr int kMaxCallDepth = 1000;
constexpr HRESULT kTimeout = MakeHResult(0x800A01C2u);

[[noreturn]] void FailNamed(int number, std::u16string_view name) {
  throw VbsError{VbsCode(number), VbsDescription(number) + u": '" + std::u16string(name) + u"'"};
}

bool IsArrayValue(const VARIANT& v) { return (v.vt & VT_ARRAY) != 0; }

// The element of an array variable, by indices; error 9 outside the bounds.
VARIANT* Element(VARIANT& array, Args& indices) {
  // A null array is one declared without bounds and not yet given any, so every index is outside
  // it.
  SAFEARRAY* sa = array.parray;
  if (!sa || (array.vt & VT_TYPEMASK) != VT_VARIANT) Fail(9);
  if (indices.size() != SafeArrayGetDim(sa)) Fail(9);
  LONG idx[64];
  if (indices.size() > 64) Fail(9);
  for (size_t i = 0; i < indices.size(); ++i) idx[i] = ToLong(indices[i].Get());
  void* p = nullptr;
  if (FAILED(SafeArrayPtrOfIndex(sa, idx, &p))) Fail(9);
  // The pointer leads into the array's own storage and no lock is taken here. It holds until the
  // array is resized or erased, so a caller that runs code meanwhile has to lock the array, as
  // EvalArgs does.
  return static_cast<VARIANT*>(p);
}

// Arguments are evaluated from left to right. With byRef each one is first asked for the address
// of its variable; expressions without one, such as a + 1, give null and are passed as values.
Args EvalArgs(Ctx& ctx, std::vector<ExprPtr>& exprs, bool byRef) {
  Args args;
  args.reserve(exprs.size());
  for (ExprPtr& e : exprs) {
    Arg a;
    if (byRef) {
      SAFEARRAY* lock = nullptr;
      a.Ref = e->Ref(ctx, &lock);
      // While an element such as a(3) is passed by reference its array stays locked. DimStmt and
      // EraseStmt see the lock and fail with error 10, where they would otherwise free the memory
      // the callee is still pointing at.
      if (a.Ref && lock && SUCCEEDED(SafeArrayLock(lock))) a.Locked = lock;
    }
    if (!a.Ref) a.Val = e->Eval(ctx);
    args.push_back(std::move(a));
  }
  return args;
}

// Gives what a value followed by an argument list means: an array yields an element and an object
// calls its default member. Without arguments the value itself comes back, except that x() on an
// object still calls the default member. Nothing gives error 91 and any other value error 13.
Value ApplyValue(Ctx& ctx, VARIANT& holder, Args& args, bool statement, bool parens) {
  VARIANT& v = Target(holder);
  if (args.empty() && !(parens && DispatchOf(v))) return Load(v);
  if (IsArrayValue(v)) return Load(*Element(v, args));
  if (IDispatch* d = DispatchOf(v))
    return ctx.Rt.CallHostId(d, DISPID_VALUE, statement ? CallShape::CallStatement : CallShape::GetOrCall, args);
  if (v.vt == VT_DISPATCH) Fail(91);
  Fail(13);
}

}  // namespace

// Does not return. Failures that have a script error of their own are mapped to it, so that
// Err.Number is the one scripts test for; the rest keep the host's code and text, or hr and its
// standard description when the host gave none.
void FailHost(HRESULT hr, const HostCallError& error, std::u16string_view member) {
  if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) FailNamed(438, member);
  if (hr == DISP_E_BADPARAMCOUNT) FailNamed(450, member);
  if (hr == DISP_E_TYPEMISMATCH) Fail(13);
  if (hr == DISP_E_PARAMNOTOPTIONAL) Fail(449);
  VbsError e{error.Code ? error.Code : hr, error.Description.empty() ? DescribeHResult(hr) : error.Description};
  throw e;
}

// Runs the statements in turn until one gives a Flow other than Normal, which goes up to the loop
// or call that consumes it. Errors travel as exceptions and are caught per statement, which is
// what lets On Error Resume Next go on with the next one.
Flow RunBlock(Ctx& ctx, const Block& block) {
  for (const StmtPtr& s : block) {
    try {
      Flow f = s->Exec(ctx);
      if (f != Flow::Normal) return f;
    } catch (VbsError& e) {
      // Nested blocks pass through here too, so the innermost statement sets the position first
      // and the enclosing ones leave it alone.
      if (!e.Positioned) {
        e.Positioned = true;
        e.Chunk = s->At.Chunk;
        e.Line = s->At.Line;
        e.Column = s->At.Column;
      }
      // ResumeNext belongs to the frame. An error in a procedure without a handler ends that
      // procedure, and a caller with one goes on after its call statement. An error in the
      // condition of an If skips the whole If. The time limit is Fatal and gets past every
      // handler.
      if (e.Fatal || !ctx.Current->ResumeNext) throw;
      ctx.Rt.Charge(16384);
      ctx.Rt.Err.Number = VbsNumber(e.Code);
      ctx.Rt.Err.Description = e.Description;
      ctx.Rt.Err.Source = e.Source.empty() ? u"Microsoft VBScript runtime error" : e.Source;
    }
  }
  return Flow::Normal;
}

// ---- names ----

VARIANT* NameExpr::FrameVariable(Ctx& ctx) {
  // Extra holds what Execute declared during this call of a procedure, keyed by lower-case name.
  // The global branches ask here before they look at G, so such a variable hides a global of the
  // same name.
  auto* extra = ctx.Current->Extra.get();
  if (!extra) return nullptr;
  auto it = extra->find(Lower);
  return it == extra->end() ? nullptr : it->second.get();
}

// Gives the storage itself, so bindings without any fail with 501. It does not call Refresh;
// callers do that beforehand. An undeclared name yields its still empty slot, or error 500 under
// Explicit.
VARIANT& NameExpr::Variable(Ctx& ctx) {
  if (Binding == Bind::Local) return ctx.Current->Locals[Slot];
  if (Binding == Bind::Field) return ctx.Current->Me->Field(Slot);
  if (Binding == Bind::Global) {
    if (VARIANT* v = FrameVariable(ctx)) return *v;
    if (G->Kind == Global::Kind::Unbound) {
      if (Explicit) FailNamed(500, Name);
    }
    return *G->Slot.get();
  }
  Fail(501);
}

// Reading a bare name can run code: members, built-ins, procedures and members of added objects
// are called without arguments, so x = f calls f. An undeclared name that no added object knows is
// Empty, and reading it here does not make it a variable.
Value NameExpr::Eval(Ctx& ctx) {
  Refresh();
  switch (Binding) {
    case Bind::Local: return Load(ctx.Current->Locals[Slot]);
    case Bind::Field: return Load(ctx.Current->Me->Field(Slot));
    case Bind::Member: {
      Args none;
      return ctx.Current->Me->Member(Slot, Access::Get, none, true);
    }
    case Bind::Constant: return Constant;
    case Bind::Builtin: {
      Args none;
      if (Fn->MinArgs > 0) Fail(450);
      return Fn->Fn(ctx, none);
    }
    case Bind::Global:
      if (VARIANT* v = FrameVariable(ctx)) return Load(*v);
      switch (G->Kind) {
        case Global::Kind::Procedure: {
          Args none;
          return ctx.Rt.Call(*G->Procedure, none);
        }
        case Global::Kind::Unbound: {
          if (!ctx.Rt.MemberObjects.empty()) {
            if (IDispatch* owner = ctx.Rt.MemberOwner(Name)) {
              Args none;
              return ctx.Rt.CallHost(owner, Name, CallShape::GetOrCall, none);
            }
          }
          if (Explicit) FailNamed(500, Name);
          return Value();
        }
        default: return Load(*G->Slot);
      }
    default: Fail(51);
  }
}

// Gives the address of the variable, or null for what can only be passed as a value, such as
// constants, procedures and built-ins. Target leads on to the variable a ByRef parameter stands
// for, so passing a parameter along builds no chain of references.
VARIANT* NameExpr::Ref(Ctx& ctx, SAFEARRAY**) {
  Refresh();
  if (Binding == Bind::Local) {
    if (IsConst) return nullptr;
    return &Target(ctx.Current->Locals[Slot]);
  }
  if (Binding == Bind::Field) return &Target(ctx.Current->Me->Field(Slot));
  if (Binding == Bind::Global) {
    if (VARIANT* v = FrameVariable(ctx)) return &Target(*v);
  }
  if (Binding == Bind::Global && (G->Kind == Global::Kind::Variable || G->Kind == Global::Kind::Unbound)) {
    if (G->Kind == Global::Kind::Unbound) {
      if (Explicit) FailNamed(500, Name);
      G->Kind = Global::Kind::Variable;
    }
    return &Target(*G->Slot.get());
  }
  return nullptr;
}

// Looks for the place to store in a fixed order: local, field, member of the class, variable
// declared by Execute, member of an added object, global. Constants, procedures and built-ins give
// error 501.
void NameExpr::Assign(Ctx& ctx, Value&& v, bool set) {
  Refresh();
  if (Binding == Bind::Local) {
    if (IsConst) Fail(501);
    return StoreMove(ctx.Current->Locals[Slot], std::move(v));
  }
  if (Binding == Bind::Field) return StoreMove(ctx.Current->Me->Field(Slot), std::move(v));
  if (Binding == Bind::Member) {
    Args args;
    Arg a;
    a.Val = std::move(v);
    args.push_back(std::move(a));
    ctx.Current->Me->Member(Slot, set ? Access::PutRef : Access::Put, args, true);
    return;
  }
  if (Binding != Bind::Global) Fail(501);
  if (VARIANT* slot = FrameVariable(ctx)) return StoreMove(*slot, std::move(v));
  switch (G->Kind) {
    case Global::Kind::Unbound:
      if (!ctx.Rt.MemberObjects.empty()) {
        if (IDispatch* owner = ctx.Rt.MemberOwner(Name)) {
          Args args;
          Arg a;
          a.Val = std::move(v);
          args.push_back(std::move(a));
          ctx.Rt.CallHost(owner, Name, set ? CallShape::PutRef : CallShape::Put, args);
          return;
        }
      }
      if (Explicit) FailNamed(500, Name);
      // From here on the name is an ordinary global, and later uses no longer ask the added
      // objects for it.
      G->Kind = Global::Kind::Variable;
      [[fallthrough]];
    case Global::Kind::Variable: return StoreMove(*G->Slot.get(), std::move(v));
    default: Fail(501);
  }
}

// A name standing alone as a statement. Procedures and members are called with their result
// dropped. An undeclared name that no added object knows is an error here even without Explicit,
// unlike in Eval, where it is Empty.
void NameExpr::Perform(Ctx& ctx) {
  Refresh();
  if (Binding == Bind::Global && G->Kind == Global::Kind::Procedure) {
    Args none;
    ctx.Rt.Call(*G->Procedure, none);
    return;
  }
  if (Binding == Bind::Builtin) {
    Eval(ctx);
    return;
  }
  if (Binding == Bind::Member) {
    Args none;
    ctx.Current->Me->Member(Slot, Access::Call, none, true);
    return;
  }
  if (Binding == Bind::Global && G->Kind == Global::Kind::Unbound) {
    if (IDispatch* owner = ctx.Rt.MemberObjects.empty() ? nullptr : ctx.Rt.MemberOwner(Name)) {
      Args none;
      ctx.Rt.CallHost(owner, Name, CallShape::CallStatement, none);
      return;
    }
    FailNamed(Explicit ? 500 : 13, Name);
  }
  Eval(ctx);
}

// ---- members and calls ----

namespace {

// A failure of a host call carries the position of the call itself.
template <class F>
auto AtCall(const Where& at, F f) {
  try {
    return f();
  } catch (VbsError& e) {
    // An error raised inside a script class, which CallHost calls directly, already has the
    // position of its own statement and keeps it. RunBlock in turn respects the position set here.
    if (!e.Positioned) {
      e.Positioned = true;
      e.Chunk = at.Chunk;
      e.Line = at.Line;
      e.Column = at.Column;
    }
    throw;
  }
}

// The returned pointer is borrowed from keep, so keep has to live until the call on it is over. An
// object known just by IUnknown is asked for IDispatch, and keep then holds that reference in
// place of the first. Nothing and plain values give error 424.
IDispatch* ObjectOf(Ctx& ctx, Expr& e, Value& keep) {
  keep = e.Eval(ctx);
  const VARIANT& v = Deref(*keep);
  if (v.vt == VT_DISPATCH) {
    if (!v.pdispVal) Fail(424);
    return v.pdispVal;
  }
  if (v.vt == VT_UNKNOWN && v.punkVal) {
    IDispatch* d = nullptr;
    if (SUCCEEDED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) && d) {
      Value owned;
      owned.get()->vt = VT_DISPATCH;
      owned.get()->pdispVal = d;
      keep = std::move(owned);
      return d;
    }
  }
  Fail(424);
}

}  // namespace

Value MemberExpr::Eval(Ctx& ctx) {
  Value keep;
  IDispatch* d = ObjectOf(ctx, *Object, keep);
  Args none;
  // Just the call runs inside AtCall. Errors from evaluating Object happen earlier and get their
  // own position, or that of the statement.
  return AtCall(At, [&] { return ctx.Rt.CallHost(d, Name, CallShape::GetOrCall, none); });
}

void MemberExpr::Perform(Ctx& ctx) {
  Value keep;
  IDispatch* d = ObjectOf(ctx, *Object, keep);
  Args none;
  AtCall(At, [&] { return ctx.Rt.CallHost(d, Name, CallShape::CallStatement, none); });
}

void MemberExpr::Assign(Ctx& ctx, Value&& v, bool set) {
  Value keep;
  IDispatch* d = ObjectOf(ctx, *Object, keep);
  Args args;
  Arg a;
  a.Val = std::move(v);
  args.push_back(std::move(a));
  AtCall(At, [&] { return ctx.Rt.CallHost(d, Name, set ? CallShape::PutRef : CallShape::Put, args); });
}

namespace {

// An element of an array variable with its indices evaluated straight into
// the index list, the way loops over arrays go.
VARIANT* QuickElement(Ctx& ctx, VARIANT& var, std::vector<ExprPtr>& indices) {
  // Callers check for at most 8 indices before they come here; nothing in this function does.
  LONG idx[8];
  for (size_t i = 0; i < indices.size(); ++i) {
    Value v = indices[i]->Eval(ctx);
    idx[i] = ToLong(*v);
  }
  // The array is looked at after the indices are evaluated, because an index such as f(i) may run
  // code that resizes or replaces it.
  VARIANT& now = Target(var);
  if (!IsArrayValue(now) || !now.parray || (now.vt & VT_TYPEMASK) != VT_VARIANT) Fail(9);
  if (indices.size() != SafeArrayGetDim(now.parray)) Fail(9);
  void* p = nullptr;
  if (FAILED(SafeArrayPtrOfIndex(now.parray, idx, &p))) Fail(9);
  return static_cast<VARIANT*>(p);
}

}  // namespace

// The casts are done once and their results kept, so a call in a loop does not repeat them.
void CallExpr::Resolve() {
  resolved_ = true;
  name_ = dynamic_cast<NameExpr*>(Target.get());
  member_ = dynamic_cast<MemberExpr*>(Target.get());
}

// The binding of the name decides what the parentheses mean: a call, an array index or the default
// member of an object. As a statement the same work is done with a call shape that tells hosts no
// result is wanted.
Value CallExpr::Call(Ctx& ctx, bool statement) {
  if (!resolved_) Resolve();
  if (NameExpr* n = name_) {
    n->Refresh();
    // Self is the procedure the name itself stands for. In f = n * f(n - 1) the bare name on the
    // left is the result variable, while the one with arguments gets here and calls f again with
    // the same Me.
    if (n->Self && (Parens || !Arguments.empty())) {
      Args args = EvalArgs(ctx, Arguments, true);
      return ctx.Rt.Call(*n->Self, args, ctx.Current->Me);
    }
    switch (n->Binding) {
      case NameExpr::Bind::Builtin: {
        Args args = EvalArgs(ctx, Arguments, false);
        // Built-ins get values, never references, and their functions rely on this check of the
        // count. A negative MaxArgs means there is no upper limit.
        if (static_cast<int>(args.size()) < n->Fn->MinArgs ||
            (n->Fn->MaxArgs >= 0 && static_cast<int>(args.size()) > n->Fn->MaxArgs))
          FailNamed(450, n->Name);
        Value v = n->Fn->Fn(ctx, args);
        // A Byte result dropped by a statement is a type the language's own calls cannot take.
        if (statement && v->vt == VT_UI1) Fail(458);
        return v;
      }
      case NameExpr::Bind::Global:
        // A variable declared by Execute is used as a variable even when a global procedure has
        // its name.
        if (ctx.Current->Extra && n->FrameVariable(ctx)) goto variable;
        if (n->G->Kind == Global::Kind::Procedure) {
          Args args = EvalArgs(ctx, Arguments, true);
          return ctx.Rt.Call(*n->G->Procedure, args);
        }
        if (n->G->Kind == Global::Kind::Unbound) {
          if (IDispatch* owner = ctx.Rt.MemberObjects.empty() ? nullptr : ctx.Rt.MemberOwner(n->Name)) {
            Args args = EvalArgs(ctx, Arguments, true);
            return ctx.Rt.CallHost(owner, n->Name, statement ? CallShape::CallStatement : CallShape::GetOrCall, args);
          }
          FailNamed(n->Explicit ? 500 : 13, n->Name);
        }
        [[fallthrough]];
      case NameExpr::Bind::Local:
      variable: {
        VARIANT& var = vbs::Target(n->Variable(ctx));
        // The usual array read skips the argument list. An array of more than 8 dimensions takes
        // the longer way through ApplyValue and Element.
        if (IsArrayValue(var) && !Arguments.empty() && Arguments.size() <= 8)
          return Load(*QuickElement(ctx, var, Arguments));
        Args args = EvalArgs(ctx, Arguments, IsObject(var));
        // The variable is fetched again because evaluating the arguments may have run code since
        // var was reached. They are passed by reference just for an object, whose default member
        // may write to them; indices need values alone.
        return ApplyValue(ctx, n->Variable(ctx), args, statement, Parens);
      }
      case NameExpr::Bind::Constant: {
        if (!Arguments.empty()) Fail(13);
        return n->Constant;
      }
      case NameExpr::Bind::Member: {
        Args args = EvalArgs(ctx, Arguments, true);
        return ctx.Current->Me->Member(n->Slot, statement ? Access::Call : Access::Get, args, true);
      }
      case NameExpr::Bind::Field: {
        VARIANT& var = vbs::Target(n->Variable(ctx));
        if (IsArrayValue(var) && !Arguments.empty() && Arguments.size() <= 8)
          return Load(*QuickElement(ctx, var, Arguments));
        Args args = EvalArgs(ctx, Arguments, IsObject(var));
        return ApplyValue(ctx, n->Variable(ctx), args, statement, Parens);
      }
      default: Fail(51);
    }
  }
  if (MemberExpr* m = member_) {
    Value keep;
    IDispatch* d = ObjectOf(ctx, *m->Object, keep);
    Args args = EvalArgs(ctx, Arguments, true);
    return AtCall(m->At, [&] {
      return ctx.Rt.CallHost(d, m->Name, statement ? CallShape::CallStatement : CallShape::GetOrCall, args);
    });
  }
  // Any other target is evaluated first and its result is then indexed or called, as the second
  // pair of parentheses in f(1)(2) does.
  Value v = Target->Eval(ctx);
  Args args = EvalArgs(ctx, Arguments, IsObject(*v));
  return ApplyValue(ctx, *v.get(), args, statement, Parens);
}

Value CallExpr::Eval(Ctx& ctx) { return Call(ctx, false); }
void CallExpr::Perform(Ctx& ctx) { Call(ctx, true); }

// Gives the address of an array element so that it can be passed by reference, and names the array
// to lock. Each null return comes before the indices are evaluated, so EvalArgs can fall back on
// Eval without running them twice.
VARIANT* CallExpr::Ref(Ctx& ctx, SAFEARRAY** lock) {
  if (!resolved_) Resolve();
  NameExpr* n = name_;
  if (!n || Arguments.empty()) return nullptr;
  n->Refresh();
  if (n->Binding != NameExpr::Bind::Local && n->Binding != NameExpr::Bind::Field &&
      !(n->Binding == NameExpr::Bind::Global && (n->G->Kind == Global::Kind::Variable || n->FrameVariable(ctx))))
    return nullptr;
  VARIANT& v = vbs::Target(n->Variable(ctx));
  if (!IsArrayValue(v)) return nullptr;
  Args indices = EvalArgs(ctx, Arguments, false);
  VARIANT* element = Element(v, indices);
  if (lock) *lock = v.parray;
  return element;
}

// The new value is added behind the indices, so p(1) = 5 reaches a member as the arguments 1 and
// 5. Arrays store into the element directly, and an object in a variable receives the put on its
// default member.
void CallExpr::Assign(Ctx& ctx, Value&& value, bool set) {
  if (!resolved_) Resolve();
  if (MemberExpr* m = member_) {
    Value keep;
    IDispatch* d = ObjectOf(ctx, *m->Object, keep);
    Args args = EvalArgs(ctx, Arguments, false);
    Arg a;
    a.Val = std::move(value);
    args.push_back(std::move(a));
    AtCall(m->At, [&] { return ctx.Rt.CallHost(d, m->Name, CallShape::PutWithArgs, args); });
    return;
  }
  NameExpr* n = name_;
  if (n) n->Refresh();
  if (n && n->Binding == NameExpr::Bind::Member) {
    Args args = EvalArgs(ctx, Arguments, false);
    Arg a;
    a.Val = std::move(value);
    args.push_back(std::move(a));
    ctx.Current->Me->Member(n->Slot, set ? Access::PutRef : Access::Put, args, true);
    return;
  }
  if (!n || (n->Binding != NameExpr::Bind::Local && n->Binding != NameExpr::Bind::Global &&
             n->Binding != NameExpr::Bind::Field))
    Fail(501);
  if (n->Binding == NameExpr::Bind::Global && n->G->Kind == Global::Kind::Procedure && !n->FrameVariable(ctx))
    Fail(501);
  VARIANT& v = vbs::Target(n->Variable(ctx));
  if (IsArrayValue(v) && !Arguments.empty() && Arguments.size() <= 8) {
    StoreMove(*QuickElement(ctx, v, Arguments), std::move(value));
    return;
  }
  Args args = EvalArgs(ctx, Arguments, false);
  if (IsArrayValue(v)) {
    StoreMove(*Element(v, args), std::move(value));
    return;
  }
  if (IDispatch* d = DispatchOf(v)) {
    Arg a;
    a.Val = std::move(value);
    args.push_back(std::move(a));
    ctx.Rt.CallHostId(d, DISPID_VALUE, set ? CallShape::PutRef : CallShape::PutWithArgs, args);
    return;
  }
  Fail(13);
}

// An error value with DISP_E_PARAMNOTFOUND is how COM marks an optional argument that was left
// out, so hosts can put in their default.
Value MissingExpr::Eval(Ctx&) {
  Value v;
  v.get()->vt = VT_ERROR;
  v.get()->scode = DISP_E_PARAMNOTFOUND;
  return v;
}

Value UnaryExpr::Eval(Ctx& ctx) {
  Value v = Inner->Eval(ctx);
  return IsNot ? Not(*v) : Negate(*v);
}

Value BinaryExpr::Eval(Ctx& ctx) {
  Value l = Left->Eval(ctx);
  Value r = Right->Eval(ctx);
  Value v = Binary(Operator, *l, *r);
  // The cost of building a text grows with its length, so the length is charged.
  if (v->vt == VT_BSTR) ctx.Rt.Charge(SysStringLen(v->bstrVal));
  return v;
}

namespace {

// A literal against a value of the other kind takes the literal's kind: a
// text compared with 10 is read as a number, a number compared with "10"
// is written as text.
void MatchLiteral(const Expr& literalSide, Value& literal, Value& other) {
  if (!dynamic_cast<const LiteralExpr*>(&literalSide)) return;
  const VARIANT& o = Deref(*other);
  if (IsNumericType(literal->vt) && literal->vt != VT_EMPTY && literal->vt != VT_BOOL && o.vt == VT_BSTR) {
    other = MakeDouble(ToDouble(o));
  } else if (literal->vt == VT_BSTR && IsNumericType(o.vt) && o.vt != VT_EMPTY) {
    other = MakeString(ToString(o));
  }
}

}  // namespace

Value RelExpr::Eval(Ctx& ctx) {
  Value l = Left->Eval(ctx);
  Value r = Right->Eval(ctx);
  // When both sides are literals the right one decides: in "9" < 10 the first call turns "9" into
  // the number 9, and the second finds two numbers and changes nothing. Values of the same type
  // are compared as they are.
  if (l->vt != r->vt) {
    MatchLiteral(*Right, r, l);
    MatchLiteral(*Left, l, r);
  }
  return vbs::Relation(Relation, *l, *r);
}

// COM defines two pointers as the same object when their IUnknown is the same, so each side is
// asked for it; other interface pointers of one object may differ. Nothing gives null, which makes
// Nothing Is Nothing true.
Value IsExpr::Eval(Ctx& ctx) {
  Value l = Left->Eval(ctx);
  Value r = Right->Eval(ctx);
  if (!IsObject(*l) || !IsObject(*r)) Fail(424);
  auto identity = [](const VARIANT& v) -> IUnknown* {
    const VARIANT& d = Deref(v);
    IUnknown* p = d.vt == VT_DISPATCH ? static_cast<IUnknown*>(d.pdispVal) : d.punkVal;
    if (!p) return nullptr;
    IUnknown* u = nullptr;
    if (FAILED(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u))) || !u) return p;
    // The reference can go at once, because the pointer is just compared and l and r keep the
    // objects alive until then.
    u->Release();
    return u;
  };
  return MakeBool(identity(*l) == identity(*r));
}

// ---- statements ----

Flow CallStmt::Exec(Ctx& ctx) {
  Call->Perform(ctx);
  return Flow::Normal;
}

namespace {

// The variable two names stand for is the same one.
bool SameVariable(NameExpr& a, NameExpr& b) {
  // A false answer costs speed alone, since the assignment then takes the general way. A true one
  // lets AppendInPlace change the variable without evaluating the head of the expression.
  a.Refresh();
  b.Refresh();
  if (a.Binding != b.Binding || a.Self || b.Self != nullptr) return false;
  if (a.Binding == NameExpr::Bind::Local || a.Binding == NameExpr::Bind::Field)
    return a.Slot == b.Slot && !a.Shadow && !b.Shadow && !a.IsConst;
  return a.Binding == NameExpr::Bind::Global && a.G == b.G;
}

// The string variable an append may grow, or null.
VARIANT* AppendTarget(Ctx& ctx, NameExpr& n) {
  // Asked on each run, because the variable may hold another kind of value by then. A global is
  // skipped when the frame has Extra variables, one of which could hide it. A null BSTR counts as
  // no target, since there is no block to grow.
  n.Refresh();
  VARIANT* slot = nullptr;
  if (n.Binding == NameExpr::Bind::Local && !n.Shadow) slot = &ctx.Current->Locals[n.Slot];
  else if (n.Binding == NameExpr::Bind::Field) slot = &ctx.Current->Me->Field(n.Slot);
  else if (n.Binding == NameExpr::Bind::Global && n.G->Kind == Global::Kind::Variable && !ctx.Current->Extra)
    slot = n.G->Slot.get();
  if (!slot) return nullptr;
  VARIANT& v = Target(*slot);
  return v.vt == VT_BSTR && v.bstrVal ? &v : nullptr;
}

// Appends to a BSTR in place when its block has room, else grows the block
// by half again, so a loop of appends copies each character a few times only.
// The block keeps the layout every BSTR has: length before, terminator after.
void AppendToBstr(VARIANT& v, std::u16string_view tail) {
  // Works on the raw block, which must come from malloc and begin with the 4-byte length. The tail
  // must not lie in this same block, because realloc may move it; AppendInPlace builds its text in
  // a separate string.
  constexpr size_t kPrefix = sizeof(uint32_t);
  size_t len = SysStringLen(v.bstrVal);
  size_t total = len + tail.size();
  if (total > kMaxText) Fail(14);
  char* block = reinterpret_cast<char*>(v.bstrVal) - kPrefix;
  // For a total of 10 units this is 4 + 20 + 3 = 27 bytes. When the block is smaller it grows to 4
  // + (10 + 5 + 16) * 2 + 3 = 69, and later appends find the room through malloc_usable_size
  // without a capacity being stored.
  size_t need = kPrefix + total * sizeof(char16_t) + 3;
  if (malloc_usable_size(block) < need) {
    size_t grown = kPrefix + (total + total / 2 + 16) * sizeof(char16_t) + 3;
    char* bigger = static_cast<char*>(std::realloc(block, grown));
    // A failed realloc leaves the old block as it was, so the variable still holds its text when
    // the error is raised.
    if (!bigger) Fail(14);
    block = bigger;
    v.bstrVal = reinterpret_cast<BSTR>(block + kPrefix);
  }
  std::memcpy(block + kPrefix + len * sizeof(char16_t), tail.data(), tail.size() * sizeof(char16_t));
  auto bytes = static_cast<uint32_t>(total * sizeof(char16_t));
  std::memcpy(block, &bytes, kPrefix);
  std::memset(block + kPrefix + bytes, 0, 3);
}

}  // namespace

namespace {

// Built-ins that run no script code and touch no variable.
bool PureBuiltin(const Builtin* b) {
  // A built-in that can run script, wait for the user or return an object has to be listed here,
  // in the spelling of its Name. Otherwise AppendInPlace would keep a pointer to the variable
  // while that code runs.
  static const std::u16string_view impure[] = {u"eval", u"execute", u"executeglobal", u"msgbox", u"inputbox",
                                               u"createobject", u"getobject", u"err", u"getref"};
  for (std::u16string_view name : impure)
    if (name == b->Name) return false;
  return true;
}

// Whether evaluating e can run no script or host code, so long as the
// variables it reads (collected in reads) hold no objects when it runs.
bool PureParts(Expr* e, std::vector<NameExpr*>& reads) {
  if (dynamic_cast<LiteralExpr*>(e)) return true;
  if (auto* p = dynamic_cast<ParenExpr*>(e)) return PureParts(p->Inner.get(), reads);
  if (auto* u = dynamic_cast<UnaryExpr*>(e)) return PureParts(u->Inner.get(), reads);
  if (auto* b = dynamic_cast<BinaryExpr*>(e)) return PureParts(b->Left.get(), reads) && PureParts(b->Right.get(), reads);
  if (auto* r = dynamic_cast<RelExpr*>(e)) return PureParts(r->Left.get(), reads) && PureParts(r->Right.get(), reads);
  if (auto* n = dynamic_cast<NameExpr*>(e)) {
    if (n->Self) return false;
    if (n->Binding == NameExpr::Bind::Builtin) return n->Fn->MinArgs == 0 && PureBuiltin(n->Fn);
    if (n->Binding == NameExpr::Bind::Member) return false;
    reads.push_back(n);
    return true;
  }
  if (auto* c = dynamic_cast<CallExpr*>(e)) {
    auto* n = dynamic_cast<NameExpr*>(c->Target.get());
    if (!n || n->Self) return false;
    for (ExprPtr& a : c->Arguments)
      if (!PureParts(a.get(), reads)) return false;
    if (n->Binding == NameExpr::Bind::Builtin) return PureBuiltin(n->Fn);
    // a(i) on a variable: an array, checked when it runs.
    if (n->Binding == NameExpr::Bind::Member) return false;
    reads.push_back(n);
    return true;
  }
  // Expressions not handled above, member access and New among them, count as impure. A new kind
  // of expression therefore takes the slower but general way until it is added.
  return false;
}

// A variable read by an append holds a plain value (or an array) right now.
bool PlainNow(Ctx& ctx, NameExpr& n) {
  n.Refresh();
  switch (n.Binding) {
    case NameExpr::Bind::Constant: return true;
    case NameExpr::Bind::Local: case NameExpr::Bind::Field: break;
    case NameExpr::Bind::Global:
      if (n.G->Kind != Global::Kind::Variable && n.G->Kind != Global::Kind::Const) return false;
      break;
    default: return false;
  }
  const VARIANT& v = Deref(n.Variable(ctx));
  return !(v.vt & VT_BYREF) && !IsObject(v);
}

}  // namespace

// Handles s = s & a & b without copying s. The shape is examined on the first run and remembered
// in form_; the contents of the variables are checked each time. Every false return comes before
// any part is evaluated, so Exec can start over in the general way.
bool AssignStmt::AppendInPlace(Ctx& ctx) {
  if (form_ == Form::Unknown) {
    form_ = Form::Plain;
    auto* target = dynamic_cast<NameExpr*>(Target.get());
    std::vector<Expr*> tail;
    Expr* e = Source.get();
    while (auto* b = dynamic_cast<BinaryExpr*>(e)) {
      if (b->Operator != Op::Concat) break;
      // The expression is nested to the left, ((s & a) & b), so the walk collects b and then a and
      // ends at s. The list is turned round below to evaluate the parts in written order.
      tail.push_back(b->Right.get());
      e = b->Left.get();
    }
    auto* head = dynamic_cast<NameExpr*>(e);
    bool pure = true;
    for (Expr* part : tail) pure = pure && PureParts(part, reads_);
    if (target && head && !tail.empty() && !Set && pure && SameVariable(*target, *head)) {
      form_ = Form::Append;
      tail_.assign(tail.rbegin(), tail.rend());
    }
  }
  if (form_ != Form::Append) return false;
  auto* target = static_cast<NameExpr*>(Target.get());
  VARIANT* v = AppendTarget(ctx, *target);
  if (!v) return false;
  for (NameExpr* n : reads_)
    if (!PlainNow(ctx, *n)) return false;
  std::u16string text;
  for (Expr* part : tail_) {
    Value p = part->Eval(ctx);
    const VARIANT& d = Deref(*p);
    if (d.vt == VT_BSTR) text += com::BstrView(d.bstrVal);
    else if (d.vt != VT_NULL) text += ToString(d);
    if (text.size() > kMaxText) Fail(14);
  }
  // The whole tail is built before s is touched, so s = s & s reads the old text, and an error in
  // one part leaves s unchanged. Null parts have added nothing.
  AppendToBstr(*v, text);
  // Just the added text is charged, whereas BinaryExpr charges the length of the whole result.
  ctx.Rt.Charge(text.size());
  return true;
}

// Set demands an object and stores it as it is. Without Set an object is first turned into a plain
// value by Simple; Nothing has no dispatch pointer and skips that step.
Flow AssignStmt::Exec(Ctx& ctx) {
  if (form_ != Form::Plain && AppendInPlace(ctx)) return Flow::Normal;
  Value v = Source->Eval(ctx);
  if (Set) {
    const VARIANT& d = Deref(*v);
    if (d.vt != VT_DISPATCH && d.vt != VT_UNKNOWN) Fail(424);
  } else if (IsObject(*v) && DispatchOf(*v)) {
    v = Simple(*v);
  }
  Target->Assign(ctx, std::move(v), Set);
  return Flow::Normal;
}

namespace {

// Dim a(n) makes an array of fixed size: ReDim refuses it, Erase empties its elements.
constexpr uint16_t kFixedSize = 0x0010;

Value NewArray(Ctx& ctx, std::vector<ExprPtr>& bounds) {
  std::vector<SAFEARRAYBOUND> b(bounds.size());
  // The product is kept as a double because it may pass every integer range: a(99999, 99999) asks
  // for 10,000,000,000 elements, which a 32-bit count would wrap to a small number.
  double total = 1;
  for (size_t i = 0; i < bounds.size(); ++i) {
    Value v = bounds[i]->Eval(ctx);
    int32_t upper = ToLong(*v);
    if (upper < -1) Fail(9);
    b[i].lLbound = 0;
    // An upper bound of 4 gives 5 elements and -1 gives none. The sum is done in 64 bits, since
    // 2147483647 + 1 does not fit in 32.
    b[i].cElements = static_cast<ULONG>(static_cast<int64_t>(upper) + 1);
    total *= b[i].cElements;
  }
  // A size no machine holds is refused before it is asked for.
  if (total > kMaxElements) Fail(7);
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, static_cast<UINT>(b.size()), b.data());
  if (!sa) Fail(7);
  Value out;
  out.get()->vt = VT_ARRAY | VT_VARIANT;
  out.get()->parray = sa;
  return out;
}

}  // namespace

// Plain variables need nothing here, because their slots start out Empty. Dim and ReDim share this
// code: Dim makes fixed arrays, and ReDim makes arrays that can change later.
Flow DimStmt::Exec(Ctx& ctx) {
  for (Item& item : Items) {
    if (!item.IsArray) continue;
    if (!IsReDim) {
      VARIANT* slot = item.Target->Ref(ctx, nullptr);
      // A Dim that runs again, as in a loop, finds its array already there and leaves the elements
      // alone.
      if (!slot || IsArrayValue(*slot)) continue;
      if (item.Bounds.empty()) {
        VariantClear(slot);
        slot->vt = VT_ARRAY | VT_VARIANT;
        slot->parray = nullptr;
        continue;
      }
      Value fixed = NewArray(ctx, item.Bounds);
      fixed.get()->parray->fFeatures |= kFixedSize;
      item.Target->Assign(ctx, std::move(fixed), false);
      continue;
    }
    VARIANT* slot = item.Target->Ref(ctx, nullptr);
    if (!slot) Fail(501);
    // A lock means an element is out as a reference argument, taken by EvalArgs; replacing the
    // storage now would leave that reference pointing at freed memory.
    if (IsArrayValue(*slot) && slot->parray && (slot->parray->cLocks || (slot->parray->fFeatures & kFixedSize)))
      Fail(10);
    Value fresh = NewArray(ctx, item.Bounds);
    if (Preserve && IsArrayValue(*slot) && slot->parray) {
      SAFEARRAY* old = slot->parray;
      SAFEARRAY* neu = fresh->parray;
      UINT dims = SafeArrayGetDim(old);
      if (dims != SafeArrayGetDim(neu)) Fail(9);
      // All bounds but the last entry have to match, because that entry is the one handed to
      // SafeArrayRedim. The old array is then resized in place, and the fresh one has served just
      // to evaluate and check the bounds.
      for (UINT d = 0; d + 1 < dims; ++d)
        if (old->rgsabound[d].cElements != neu->rgsabound[d].cElements) Fail(9);
      SAFEARRAYBOUND last = neu->rgsabound[dims - 1];
      if (FAILED(SafeArrayRedim(old, &last))) Fail(10);
      continue;
    }
    item.Target->Assign(ctx, std::move(fresh), false);
  }
  return Flow::Normal;
}

// An array of fixed size keeps its storage and has each element emptied. Any other array loses its
// storage and is left without dimensions until the next ReDim. Locked arrays are refused as in
// ReDim.
Flow EraseStmt::Exec(Ctx& ctx) {
  VARIANT* slot = Target->Ref(ctx, nullptr);
  if (!slot || !IsArrayValue(*slot)) Fail(13);
  if (slot->parray && slot->parray->cLocks) Fail(10);
  if (slot->parray && (slot->parray->fFeatures & kFixedSize)) {
    SAFEARRAY* sa = slot->parray;
    double count = 1;
    for (UINT d = 0; d < sa->cDims; ++d) count *= sa->rgsabound[d].cElements;
    auto* data = static_cast<VARIANT*>(sa->pvData);
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) VariantClear(&data[i]);
    return Flow::Normal;
  }
  VariantClear(slot);
  slot->vt = VT_ARRAY | VT_VARIANT;
  slot->parray = nullptr;
  return Flow::Normal;
}

// Stores straight into the slot, because NameExpr::Assign refuses constants with error 501. A
// variable of the frame comes first, so a Const run by Execute inside a procedure stays with that
// call.
Flow ConstStmt::Exec(Ctx& ctx) {
  Value v = Source->Eval(ctx);
  if (VARIANT* slot = Target->Binding == NameExpr::Bind::Global ? Target->FrameVariable(ctx) : nullptr) {
    StoreMove(*slot, std::move(v));
  } else if (Target->Binding == NameExpr::Bind::Local) {
    StoreMove(ctx.Current->Locals[Target->Slot], std::move(v));
  } else if (Target->Binding == NameExpr::Bind::Global) {
    VariantCopy(Target->G->Slot.get(), v.get());
  }
  return Flow::Normal;
}

Flow IfStmt::Exec(Ctx& ctx) {
  for (auto& [cond, body] : Branches) {
    Value c = cond->Eval(ctx);
    // A Null condition counts as false and is tested first, so ToBool never sees it. The first
    // true branch ends the search, and later conditions are not evaluated.
    if (c->vt != VT_NULL && ToBool(*c)) return RunBlock(ctx, body);
  }
  return RunBlock(ctx, Else);
}

// The subject is evaluated once. Tests run in written order until one hits, so those behind it are
// not evaluated, and a Case Else hits without any test.
Flow SelectStmt::Exec(Ctx& ctx) {
  Value subject = Subject->Eval(ctx);
  for (Case& c : Cases) {
    bool hit = c.IsElse;
    for (Test& t : c.Tests) {
      if (hit) break;
      Value a = t.A->Eval(ctx);
      switch (t.Kind) {
        case Test::Kind::Value: hit = Compare(*subject, *a) == 0; break;
        case Test::Kind::Range: {
          Value b = t.B->Eval(ctx);
          int lo = Compare(*subject, *a), hi = Compare(*subject, *b);
          // Compare can also give 2, which would pass lo >= 0 and so has to be excluded. For 5 in
          // 1 To 10, lo is positive and hi negative, which is a hit.
          hit = lo != 2 && hi != 2 && lo >= 0 && hi <= 0;
          break;
        }
        case Test::Kind::Is: {
          Value r = Relation(t.Relation, *subject, *a);
          hit = r->vt == VT_BOOL && r->boolVal;
          break;
        }
      }
    }
    if (hit) return RunBlock(ctx, c.Body);
  }
  return Flow::Normal;
}

// Start, end and step are evaluated once, before the first round. For i = 1 To 10 Step 4 runs with
// 1, 5 and 9 and leaves 13 in i. A negative step turns the comparison round, and a step of 0 never
// ends by itself.
Flow ForStmt::Exec(Ctx& ctx) {
  Value from = From->Eval(ctx);
  Value to = To->Eval(ctx);
  Value step = Step ? Step->Eval(ctx) : MakeInt(1);
  // Integer bounds keep an integer counter; anything else counts in doubles.
  auto plain = [](const VARIANT& v) { return v.vt == VT_I2 || v.vt == VT_I4; };
  if (plain(*from) && plain(*to) && plain(*step)) {
    int64_t i = ToLong(*from), last = ToLong(*to), s = ToLong(*step);
    Counter->Assign(ctx, MakeInt(i), false);
    while (s >= 0 ? i <= last : i >= last) {
      ctx.Rt.Tick();
      Flow f = RunBlock(ctx, Body);
      if (f == Flow::ExitFor) break;
      // Exit Do inside a For belongs to a loop further out, so it ends this one and is passed on;
      // DoStmt does the same with Exit For.
      if (f == Flow::ExitProc || f == Flow::ExitDo) return f;
      Value now = Counter->Eval(ctx);
      if (!plain(Deref(*now))) {
        // The body has put another kind of value in the counter, so this step is taken in doubles.
        // With a counter of 2.5 and step 1 the variable gets 3.5 and i becomes 3; as last is
        // whole, the test on i agrees with the one on d.
        double d = ToDouble(*now) + static_cast<double>(s);
        Counter->Assign(ctx, MakeDouble(d), false);
        if (s >= 0 ? d > static_cast<double>(last) : d < static_cast<double>(last)) break;
        i = static_cast<int64_t>(std::floor(d));
        continue;
      }
      i = ToLong(*now) + s;
      // The sum is held in 64 bits, so a loop up to 2147483647 ends in the overflow error on its
      // last step and does not wrap round to negative numbers.
      if (i > INT32_MAX || i < INT32_MIN) Fail(6);
      Counter->Assign(ctx, MakeInt(i), false);
    }
    return Flow::Normal;
  }
  // Texts and other kinds are converted to numbers once, before the loop.
  auto numeric = [](Value& v) {
    const VARIANT& d = Deref(*v);
    if (!IsNumericType(d.vt) || d.vt == VT_EMPTY || d.vt == VT_BOOL) v = MakeDouble(ToDouble(d));
  };
  numeric(from);
  numeric(to);
  numeric(step);
  double s = ToDouble(*step), last = ToDouble(*to);
  Counter->Assign(ctx, std::move(from), false);
  while (true) {
    double i = ToDouble(*Counter->Eval(ctx));
    if (s >= 0 ? i > last : i < last) break;
    ctx.Rt.Tick();
    Flow f = RunBlock(ctx, Body);
    if (f == Flow::ExitFor) break;
    if (f == Flow::ExitProc || f == Flow::ExitDo) return f;
    Value now = Counter->Eval(ctx);
    // The step is added to whatever the body left in the counter, so rounding adds up: from 0 in
    // steps of 0.1 the eleventh round sees 0.9999999999999999, not 1.
    Counter->Assign(ctx, Binary(Op::Add, *now, *step), false);
  }
  return Flow::Normal;
}

Flow ForEachStmt::Exec(Ctx& ctx) {
  Value group = Group->Eval(ctx);
  const VARIANT& g = Deref(*group);
  if (IsArrayValue(g)) {
    SAFEARRAY* sa = g.parray;
    // An array that was never given bounds has no elements, so the loop does not run and its
    // variable keeps its value.
    if (!sa) return Flow::Normal;
    double count = 1;
    for (UINT d = 0; d < sa->cDims; ++d) count *= sa->rgsabound[d].cElements;
    auto* data = static_cast<VARIANT*>(sa->pvData);
    bool variants = (g.vt & VT_TYPEMASK) == VT_VARIANT;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
      ctx.Rt.Tick();
      if (!variants) Fail(13);
      SetElement(ctx, data[i]);
      Flow f = RunBlock(ctx, Body);
      if (f == Flow::ExitFor) return Flow::Normal;
      if (f == Flow::ExitProc || f == Flow::ExitDo) return f;
    }
    // A loop that ran to its end leaves its variable Empty.
    if (count > 0) Element->Assign(ctx, Value(), false);
    return Flow::Normal;
  }
  IDispatch* d = DispatchOf(g);
  if (!d) Fail(451);
  Args none;
  Value e;
  try {
    e = ctx.Rt.CallHostId(d, DISPID_NEWENUM, CallShape::NewEnum, none);
  } catch (VbsError&) {
    Fail(451);
  }
  // Hosts return the enumerator as either type. The pointer is borrowed from e; it gets a
  // reference of its own from QueryInterface.
  IUnknown* u = e->vt == VT_UNKNOWN ? e->punkVal : e->vt == VT_DISPATCH ? e->pdispVal : nullptr;
  com::ComPtr<IEnumVARIANT> it;
  if (!u || FAILED(u->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(it.ReleaseAndGetAddressOf()))) ||
      !it)
    Fail(451);
  bool any = false;
  while (true) {
    ctx.Rt.Tick();
    Value item;
    ULONG fetched = 0;
    // Any result other than one item with S_OK ends the loop, so a failure of the enumerator looks
    // like its normal end.
    if (it->Next(1, item.get(), &fetched) != S_OK || fetched != 1) break;
    any = true;
    SetElement(ctx, *item);
    Flow f = RunBlock(ctx, Body);
    if (f == Flow::ExitFor) return Flow::Normal;
    if (f == Flow::ExitProc || f == Flow::ExitDo) return f;
  }
  if (any) Element->Assign(ctx, Value(), false);
  return Flow::Normal;
}

// Assigned the way Set does it, so an object in the collection arrives as the object and not as
// the value of its default member.
void ForEachStmt::SetElement(Ctx& ctx, const VARIANT& item) { Element->Assign(ctx, Load(item), true); }

// Without a condition just an Exit or an error ends the loop; Tick in each round is where the time
// limit gets its chance. A Null condition counts as false, so While Null stops and Until Null goes
// on.
Flow DoStmt::Exec(Ctx& ctx) {
  auto proceed = [&] {
    if (!Condition) return true;
    Value c = Condition->Eval(ctx);
    bool b = c->vt != VT_NULL && ToBool(*c);
    return Until ? !b : b;
  };
  while (true) {
    ctx.Rt.Tick();
    if (AtTop && !proceed()) break;
    Flow f = RunBlock(ctx, Body);
    if (f == Flow::ExitDo) break;
    if (f == Flow::ExitProc || f == Flow::ExitFor) return f;
    if (!AtTop && !proceed()) break;
  }
  return Flow::Normal;
}

Flow WithStmt::Exec(Ctx& ctx) {
  Value v = Object->Eval(ctx);
  // With Nothing is allowed; using a member of it is the error.
  if (!IsObject(*v)) Fail(424);
  // The object is evaluated once and held in Slot for the body. An Exit from inside the block
  // comes back as a Flow, so the object is let go in that case too.
  Slot->Assign(ctx, std::move(v), true);
  Flow f = RunBlock(ctx, Body);
  Slot->Assign(ctx, Value(), true);
  return f;
}

// The setting belongs to the frame of the running procedure and ends with it. Either form of the
// statement also clears Err, so an error has to be read before it.
Flow OnErrorStmt::Exec(Ctx& ctx) {
  ctx.Current->ResumeNext = ResumeNext;
  ctx.Rt.Err = ErrState();
  return Flow::Normal;
}

// ---- the runtime ----

Runtime::Runtime() { errObject_ = MakeErrObject(*this); }

// The flag is cleared before the globals go. ClassObject::Release then skips Class_Terminate, and
// instances a host still holds answer calls with E_UNEXPECTED.
Runtime::~Runtime() {
  *Alive = false;
  // Script objects held in globals may call back while they go.
  for (auto& [name, g] : globals_) VariantClear(g->Slot.get());
}

// The object added first wins when several know the name. Nothing is remembered between calls, so
// members that come and go are found as they are at the time. The name is copied because
// GetIDsOfNames takes a writable string.
IDispatch* Runtime::MemberOwner(const std::u16string& name) {
  for (const com::ComPtr<IDispatch>& object : MemberObjects) {
    std::u16string text = name;
    LPOLESTR names[1] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    if (SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) && id != DISPID_UNKNOWN) return object.Get();
  }
  return nullptr;
}

// Finds or creates the entry. Each Global is allocated on its own, so the pointers held in the
// tree stay valid as the map grows. The key is lower case, while Name keeps the spelling of the
// first use for messages.
Global& Runtime::GlobalFor(std::u16string_view name) {
  std::u16string lower = Lower(name);
  auto it = globals_.find(lower);
  if (it != globals_.end()) return *it->second;
  auto g = std::make_unique<Global>();
  g->Name = std::u16string(name);
  Global& ref = *g;
  globals_.emplace(std::move(lower), std::move(g));
  return ref;
}

// Expects a name already in lower case and, unlike GlobalFor, creates nothing.
Global* Runtime::FindGlobal(std::u16string_view lower) {
  auto it = globals_.find(std::u16string(lower));
  return it == globals_.end() ? nullptr : it->second.get();
}

uint32_t Runtime::AddChunk(std::u16string_view text) {
  // The parse holds a token per word: a text past this size is refused before it starts.
  if (text.size() > kMaxSource) Fail(7);
  chunks_.emplace_back(text);
  return static_cast<uint32_t>(chunks_.size() - 1);
}

std::u16string Runtime::LineText(uint32_t chunk, int line) const {
  if (chunk >= chunks_.size() || line < 1) return u"";
  const std::u16string& s = chunks_[chunk];
  size_t start = 0;
  for (int l = 1; l < line; ++l) {
    size_t nl = s.find_first_of(u"\r\n", start);
    if (nl == std::u16string::npos) return u"";
    // CR, LF and CRLF each end one line. In "a\r\nb" the break is found at 1 and the next line
    // starts at 3, past both characters.
    start = nl + (s[nl] == u'\r' && nl + 1 < s.size() && s[nl + 1] == u'\n' ? 2 : 1);
  }
  size_t end = s.find_first_of(u"\r\n", start);
  return s.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

namespace {

VbsError FromCompile(const CompileError& e, uint32_t chunk) {
  VbsError out{VbsCode(e.Number), CompileDescription(e.Number), u"Microsoft VBScript compilation error"};
  // Marking the position as known keeps RunBlock from replacing it with that of the Execute
  // statement that supplied the text.
  out.Positioned = true;
  out.Chunk = chunk;
  out.Line = e.Line;
  out.Column = e.Column;
  return out;
}

}  // namespace

// Parses a text and runs its top level in the global frame. After a compile error no tree is kept,
// but the text is, so LineText can still show the line.
void Runtime::AddProgram(std::u16string_view text) {
  uint32_t chunk = AddChunk(text);
  std::unique_ptr<Unit> unit;
  try {
    unit = Parse(*this, text, chunk, ParseMode::Program, nullptr);
  } catch (const CompileError& e) {
    throw FromCompile(e, chunk);
  }
  Unit& u = *unit;
  // The tree is stored before it runs and stays, because the procedures and classes it defines are
  // called later. It also stays when the top level fails half-way.
  units_.push_back(std::move(unit));
  Ctx ctx{*this, &GlobalFrame};
  // This can be reached from inside a procedure, so the running frame is put back on both ways
  // out.
  Frame* saved = Current;
  Current = &GlobalFrame;
  // Each text's global code starts without an error handler.
  bool savedResume = GlobalFrame.ResumeNext;
  GlobalFrame.ResumeNext = false;
  // When global code started this text, its own handler setting comes back afterwards; otherwise
  // the setting is left off. A destructor does it so that an error takes the same way.
  struct Restore {
    Frame& F;
    bool Resume;
    ~Restore() { F.ResumeNext = Resume; }
  } restore{GlobalFrame, saved == &GlobalFrame ? savedResume : false};
  try {
    RunBlock(ctx, u.Top);
  } catch (...) {
    Current = saved;
    throw;
  }
  Current = saved;
}

Value Runtime::Evaluate(std::u16string_view text, Frame* frame) {
  uint32_t chunk = AddChunk(text);
  std::unique_ptr<Unit> unit;
  try {
    unit = Parse(*this, text, chunk, ParseMode::Expression, frame ? frame->Procedure : nullptr);
  } catch (const CompileError& e) {
    throw FromCompile(e, chunk);
  }
  // An expression defines nothing that outlives it: its tree and text go
  // when it is done, so a script evaluating in a loop does not grow.
  Ctx ctx{*this, frame ? frame : &GlobalFrame};
  try {
    Value v = unit->Expression->Eval(ctx);
    // The text is dropped just when it is still the last one. If the expression itself added
    // texts, removing it would shift their numbers, which are the positions errors refer to. After
    // an error it stays, so its line can be shown.
    if (chunk + 1 == chunks_.size()) chunks_.pop_back();
    return v;
  } catch (VbsError& e) {
    if (!e.Positioned) {
      e.Positioned = true;
      e.Chunk = chunk;
      e.Line = 1;
      e.Column = 0;
    }
    throw;
  }
}

// At the top level this is the same as adding a program. Inside a procedure the text runs in that
// procedure's own frame, so it sees the local variables, and an On Error in it changes the
// procedure's handler.
void Runtime::Execute(std::u16string_view text, Frame* frame) {
  if (!frame || !frame->Procedure) return AddProgram(text);
  uint32_t chunk = AddChunk(text);
  std::unique_ptr<Unit> unit;
  try {
    unit = Parse(*this, text, chunk, ParseMode::Program, frame->Procedure, frame);
  } catch (const CompileError& e) {
    throw FromCompile(e, chunk);
  }
  Unit& u = *unit;
  units_.push_back(std::move(unit));
  Ctx ctx{*this, frame};
  RunBlock(ctx, u.Top);
}

// Runs a procedure with its own slots for parameters, locals and result. Values in args are moved
// out, so the caller can't use them afterwards. The number of arguments has to match exactly.
Value Runtime::Call(Proc& proc, Args& args, ClassObject* me) {
  if (args.size() != proc.Params.size()) FailNamed(450, proc.Name);
  if (Depth >= kMaxCallDepth) Fail(28);
  CheckStack();
  Tick();
  std::vector<VARIANT> slots(static_cast<size_t>(proc.SlotCount));
  for (VARIANT& s : slots) VariantInit(&s);
  // Clears the slots on a normal return and on an error alike. A slot that refers to the caller's
  // variable is just a reference, and clearing it leaves that variable alone.
  struct Cleanup {
    std::vector<VARIANT>& Slots;
    ~Cleanup() {
      for (VARIANT& s : Slots) VariantClear(&s);
    }
  } cleanup{slots};
  for (size_t i = 0; i < args.size(); ++i) {
    Arg& a = args[i];
    if (a.Ref && !proc.Params[i].ByVal) {
      // The slot refers to the caller's variable, so assigning the parameter writes through to it.
      // A ByVal parameter gets a loaded value of its own in the next branch.
      slots[i].vt = VT_BYREF | VT_VARIANT;
      slots[i].pvarVal = a.Ref;
    } else if (a.Ref) {
      Value v = Load(*a.Ref);
      slots[i] = v.Detach();
    } else if (a.Val->vt & VT_BYREF) {
      // A host's reference stays one, so the procedure writes through it.
      slots[i] = proc.Params[i].ByVal ? Load(*a.Val).Detach() : a.Val.Detach();
    } else {
      slots[i] = a.Val.Detach();
    }
  }
  for (auto& [slot, value] : proc.ConstInits) VariantCopy(&slots[static_cast<size_t>(slot)], value.get());
  // The false is ResumeNext: a handler in the caller does not cover the statements of this
  // procedure. The last field is Extra, which starts out null for each call.
  Frame frame{slots.data(), &proc, false, me, nullptr};
  Frame* saved = Current;
  Current = &frame;
  ++Depth;
  Ctx ctx{*this, &frame};
  try {
    RunBlock(ctx, proc.Body);
  } catch (...) {
    // The caller may go on after this error under its own handler, so depth and frame have to be
    // right before it is thrown on.
    --Depth;
    Current = saved;
    throw;
  }
  --Depth;
  Current = saved;
  if (proc.ResultSlot < 0) return Value();
  // Read before the slots are cleared on return. A Sub has no result slot and has already returned
  // Empty.
  Value out = Load(slots[static_cast<size_t>(proc.ResultSlot)]);
  return out;
}

namespace {

// The bridge's variants: a variable passed as VT_BYREF|VT_VARIANT.
std::vector<VARIANT> BridgeArgs(Args& args) {
  std::vector<VARIANT> out(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].Ref) {
      VariantInit(&out[i]);
      out[i].vt = VT_BYREF | VT_VARIANT;
      out[i].pvarVal = args[i].Ref;
    } else {
      // Ownership moves into the returned list. CallHostId clears it after the call, while
      // CallHost hands it over to InvokeHostOwned.
      out[i] = args[i].Val.Detach();
    }
  }
  return out;
}

}  // namespace

namespace {

Access AccessOf(CallShape shape) {
  switch (shape) {
    case CallShape::CallStatement: return Access::Call;
    case CallShape::Put: case CallShape::PutWithArgs: return Access::Put;
    case CallShape::PutRef: return Access::PutRef;
    default: return Access::Get;
  }
}

}  // namespace

Value Runtime::CallHost(IDispatch* object, std::u16string_view name, CallShape shape, Args& args) {
  // Our own class instances are called directly: their errors keep their positions.
  if (auto* c = dynamic_cast<ClassObject*>(object))
    return c->MemberByName(name, AccessOf(shape), args, Current->Me == c);
  std::vector<VARIANT> rg = BridgeArgs(args);
  Value result;
  HostCallError error;
  bool wants = shape == CallShape::GetOrCall || shape == CallShape::NewEnum;
  // A failed call on the Err object may leave a complete error in Raised, which is thrown in place
  // of one built from hr. Emptying it first makes sure an earlier error is not taken for this one.
  Raised.reset();
  HRESULT hr = InvokeHostOwned(object, name, shape, rg, wants ? result.get() : nullptr, &error);
  if (FAILED(hr) && Raised && object == errObject_.Get()) {
    VbsError e = *Raised;
    Raised.reset();
    throw e;
  }
  if (FAILED(hr)) FailHost(hr, error, name);
  if (result->vt & VT_BYREF) return ScriptArray(Load(*result));
  return ScriptArray(std::move(result));
}

// For an instance of a script class the default member is called directly. Other ids go through
// its Invoke, so For Each over one asks for -4, is told there is no such member, and ends in error
// 451.
Value Runtime::CallHostId(IDispatch* object, DISPID id, CallShape shape, Args& args) {
  if (auto* c = dynamic_cast<ClassObject*>(object); c && id == DISPID_VALUE)
    return c->Member(-1, AccessOf(shape), args, false);
  std::vector<VARIANT> rg = BridgeArgs(args);
  Value result;
  HostCallError error;
  bool wants = shape == CallShape::GetOrCall || shape == CallShape::NewEnum;
  HRESULT hr = InvokeHostId(object, id, shape, rg, wants ? result.get() : nullptr, &error);
  for (VARIANT& v : rg) VariantClear(&v);
  if (FAILED(hr)) FailHost(hr, error, id == DISPID_VALUE ? u"<default>" : u"");
  if (result->vt & VT_BYREF) return ScriptArray(Load(*result));
  return ScriptArray(std::move(result));
}

void Runtime::StartClock() {
  // Frames below this one count against the stack budget; this frame is gone soon, its depth is not.
  stackBase_ = static_cast<const char*>(__builtin_frame_address(0));
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_ > 0 ? timeoutMs_ : 0);
  ticker_.Start(deadline_);
}

// A negative result means there is no limit and 0 that the time is used up, so the two must not be
// treated alike.
int64_t Runtime::MillisecondsLeft() const {
  if (timeoutMs_ <= 0) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  return left.count() > 0 ? left.count() : 0;
}

void Runtime::CheckTime() {
  if (std::chrono::steady_clock::now() < deadline_) return;
  VbsError e{kTimeout, u"Script execution exceeded the time limit"};
  // Fatal makes RunBlock throw the error on even under On Error Resume Next, so a script cannot go
  // on past its time limit.
  e.Fatal = true;
  throw e;
}

}  // namespace script::vbs
