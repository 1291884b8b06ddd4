// Instances of script classes. They are IDispatch objects, so hosts hold and
// call them as any other; script calls reach them without the Invoke.
#include "platform/script/vbscript/VbsNodes.h"
#include "platform/script/vbscript/VbsRuntime.h"

namespace script::vbs {

namespace {

[[noreturn]] void FailNamed450(const std::u16string& name) {
  throw VbsError{VbsCode(450), VbsDescription(450) + u": '" + name + u"'"};
}

}  // namespace

// PutWithArgs serves every plain put, with or without indices. The return after the switch is
// there for a value outside the enum.
CallShape ShapeOf(Access access) {
  switch (access) {
    case Access::Get: return CallShape::GetOrCall;
    case Access::Call: return CallShape::CallStatement;
    case Access::Put: return CallShape::PutWithArgs;
    case Access::PutRef: return CallShape::PutRef;
  }
  return CallShape::GetOrCall;
}

ClassObject* ClassObject::Create(Runtime& rt, ClassDef& def) { return new ClassObject(rt, def); }

// All fields are set to Empty first, because VariantCopy clears its destination and must not find
// raw memory there. The object shares the runtime's Alive flag, so it can tell when rt_ no longer
// points to anything usable.
ClassObject::ClassObject(Runtime& rt, ClassDef& def)
    : rt_(&rt), alive_(rt.Alive), def_(&def), fields_(static_cast<size_t>(def.FieldCount)) {
  for (VARIANT& f : fields_) VariantInit(&f);
  for (const ClassMember& m : def.Members) {
    if (m.Field >= 0 && m.Init->vt != VT_EMPTY) VariantCopy(&fields_[static_cast<size_t>(m.Field)], &*m.Init);
    if (m.Field < 0 || !m.IsArray) continue;
    VARIANT& f = fields_[static_cast<size_t>(m.Field)];
    // An array field without bounds stays like this, an array type with a null parray. Member
    // answers an indexed use of it with error 13 until storage is assigned.
    f.vt = VT_ARRAY | VT_VARIANT;
    f.parray = nullptr;
    if (m.Bounds.empty()) continue;
    std::vector<SAFEARRAYBOUND> b(m.Bounds.size());
    // Bounds holds element counts, not upper bounds: a field declared a(5), with indices 0 to 5,
    // has to arrive here as 6.
    for (size_t i = 0; i < b.size(); ++i) b[i] = SAFEARRAYBOUND{m.Bounds[i], 0};
    f.parray = SafeArrayCreate(VT_VARIANT, static_cast<UINT>(b.size()), b.data());
    if (f.parray) f.parray->fFeatures |= 0x0010;  // fixed size, as Dim a(n) makes it
  }
}

ClassObject::~ClassObject() {
  for (VARIANT& f : fields_) VariantClear(&f);
}

HRESULT ClassObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    AddRef();
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassObject::Release() {
  // The test comes before the decrement, so code in Class_Terminate can take and drop references
  // to Me (1 to 2 and back) without getting here again. If it stored Me somewhere, the count is
  // higher afterwards and the object survives this release. Once the runtime is gone, Terminate is
  // skipped because rt_ can't be used.
  if (refs_ == 1 && *alive_ && def_->Terminate) {
    // Class_Terminate runs on the last reference, with the object still whole.
    Args none;
    try {
      rt_->Call(*def_->Terminate, none, this);
    } catch (...) {
      // An error in Class_Terminate goes nowhere: there is no caller left,
      // and a release may come while another error unwinds.
    }
  }
  ULONG left = --refs_;
  if (!left) delete this;
  return left;
}

HRESULT ClassObject::GetTypeInfoCount(UINT* n) {
  if (n) *n = 0;
  return S_OK;
}

// Names are matched in lower case. A private member gets the same answer as one that does not
// exist, so hosts cannot find it by name.
HRESULT ClassObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count < 1) return E_INVALIDARG;
  if (!*alive_) return E_UNEXPECTED;
  auto it = def_->ByName.find(Lower(names[0]));
  if (it == def_->ByName.end() || !def_->Members[static_cast<size_t>(it->second)].Public) {
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  // DISPID 0 is DISPID_VALUE, the default member, so member index 0 is given out as 1. Invoke
  // subtracts the one again.
  ids[0] = it->second + 1;
  return S_OK;
}

HRESULT ClassObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* info, UINT*) {
  if (!*alive_) return E_UNEXPECTED;
  int index = id == DISPID_VALUE ? -1 : id - 1;
  // Index -1 stands for the default member, which Member resolves. Any other id has to fall within
  // Members: DISPID_NEWENUM, which is -4, becomes -5 and is refused here.
  if (index != -1 && (index < 0 || index >= static_cast<int>(def_->Members.size()))) return DISP_E_MEMBERNOTFOUND;
  // PROPERTYPUTREF is tested before PROPERTYPUT, so a caller that sets both gets the Set form.
  // Without a put flag, the lack of a result pointer marks the call as a statement.
  Access access = flags & DISPATCH_PROPERTYPUTREF ? Access::PutRef
                  : flags & DISPATCH_PROPERTYPUT  ? Access::Put
                  : result                        ? Access::Get
                                                  : Access::Call;
  // A host calling in from outside any script call starts the clock anew.
  if (rt_->Depth == 0) rt_->StartClock();
  try {
    Args args;
    UINT n = params ? params->cArgs : 0;
    // rgvarg is last to first; a put's value (the named argument) goes last.
    UINT named = params ? params->cNamedArgs : 0;
    // With three arguments of which one is named, i runs 2, 1 and stops, so args gets rgvarg[2]
    // and rgvarg[1]; the loop below then adds the value rgvarg[0] as the last one.
    for (UINT i = n; i-- > named;) {
      Arg a;
      a.Val = Value(params->rgvarg[i]);
      args.push_back(std::move(a));
    }
    for (UINT i = 0; i < named && i < n; ++i) {
      Arg a;
      a.Val = Value(params->rgvarg[i]);
      args.push_back(std::move(a));
    }
    Value out = Member(index, access, args, false);
    if (result) {
      VariantClear(result);
      *result = out.Detach();
    }
    return S_OK;
  } catch (const VbsError& e) {
    // No C++ exception may pass through a COM call. A script error becomes DISP_E_EXCEPTION with
    // its details in info; anything else becomes a bare E_FAIL.
    if (info) {
      ClearExcepInfo(info);
      info->scode = e.Code;
      info->bstrDescription = com::AllocBstr(e.Description);
      info->bstrSource = com::AllocBstr(e.Source.empty() ? u"Microsoft VBScript runtime error" : e.Source);
    }
    return DISP_E_EXCEPTION;
  } catch (...) {
    return E_FAIL;
  }
}

Value ClassObject::MemberByName(std::u16string_view name, Access access, Args& args, bool inside) {
  auto it = def_->ByName.find(Lower(name));
  if (it == def_->ByName.end()) throw VbsError{VbsCode(438), VbsDescription(438) + u": '" + std::u16string(name) + u"'"};
  return Member(it->second, access, args, inside);
}

// o.p(i) where p takes no arguments: i indexes what p gives.
Value ClassObject::CallThenIndex(Proc& proc, Args& args) {
  // A procedure with parameters gets the arguments as they are, and Runtime::Call checks their
  // number. Otherwise o.Items(2) first runs Items without arguments, then takes element 2 of the
  // array it gave or passes 2 to the default member of the object it gave.
  if (args.empty() || !proc.Params.empty()) return rt_->Call(proc, args, this);
  Args none;
  Value v = rt_->Call(proc, none, this);
  VARIANT& got = Target(*v.get());
  if (!(got.vt & VT_ARRAY)) {
    if (IDispatch* d = DispatchOf(got)) return rt_->CallHostId(d, DISPID_VALUE, CallShape::GetOrCall, args);
    FailNamed450(proc.Name);
  }
  if (!got.parray || (got.vt & VT_TYPEMASK) != VT_VARIANT || args.size() != SafeArrayGetDim(got.parray)) Fail(9);
  LONG idx[64];
  if (args.size() > 64) Fail(9);
  for (size_t i = 0; i < args.size(); ++i) idx[i] = ToLong(args[i].Get());
  void* p = nullptr;
  if (FAILED(SafeArrayPtrOfIndex(got.parray, idx, &p))) Fail(9);
  return Load(*static_cast<VARIANT*>(p));
}

// Script calls and Invoke both end here. For a put the value is the last of args and the indices
// come before it; inside is true for code of the class itself and opens the private members.
Value ClassObject::Member(int index, Access access, Args& args, bool inside) {
  if (index == -1) {
    if (def_->Default < 0) Fail(438);
    index = def_->Default;
  }
  ClassMember& m = def_->Members[static_cast<size_t>(index)];
  if (!m.Public && !inside) throw VbsError{VbsCode(438), VbsDescription(438) + u": '" + m.Name + u"'"};
  // Keeps the object alive while its own code runs.
  com::ComPtr<IDispatch> self(this);
  if (m.Field >= 0) {
    VARIANT& f = Field(m.Field);
    bool put = access == Access::Put || access == Access::PutRef;
    // For o.a(2) = 7 args holds 2 and 7, which leaves one index. For o.a = 7 it leaves none, and
    // the whole field is replaced.
    size_t indices = put ? args.size() - 1 : args.size();
    if (indices == 0) {
      if (!put) return Load(f);
      Value v = Load(args.back().Get());
      StoreMove(f, std::move(v));
      return Value();
    }
    VARIANT& target = Target(f);
    if (!(target.vt & VT_ARRAY) || !target.parray) Fail(13);
    LONG idx[64];
    if (indices > 64 || indices != SafeArrayGetDim(target.parray)) Fail(9);
    for (size_t i = 0; i < indices; ++i) idx[i] = ToLong(args[i].Get());
    void* p = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(target.parray, idx, &p))) Fail(9);
    auto* element = static_cast<VARIANT*>(p);
    if (!put) return Load(*element);
    StoreMove(*element, Load(args.back().Get()));
    return Value();
  }
  if (m.Method) {
    if (access == Access::Put || access == Access::PutRef) Fail(450);
    return CallThenIndex(*m.Method, args);
  }
  if (access == Access::Get || access == Access::Call) {
    if (!m.Get) Fail(450);
    return CallThenIndex(*m.Get, args);
  }
  // Each kind of assignment prefers its own procedure but accepts the other, so a property with
  // just a Let also takes Set o.p = x. The value goes along as the last argument and lands in the
  // last parameter.
  Proc* p = access == Access::PutRef ? (m.Set ? m.Set : m.Let) : (m.Let ? m.Let : m.Set);
  if (!p) Fail(450);
  rt_->Call(*p, args, this);
  return Value();
}

Value MeExpr::Eval(Ctx& ctx) {
  // At the top level there is no instance: Me is Nothing there.
  return MakeDispatch(ctx.Current->Me);
}

Value NewExpr::Eval(Ctx& ctx) {
  // A script class named RegExp wins over the built-in one, because this branch is taken just when
  // no class has that name.
  if (G->Kind != Global::Kind::Class && Lower(Name) == u"regexp") return NewRegExp(ctx.Rt);
  if (G->Kind != Global::Kind::Class || !G->Class) throw VbsError{VbsCode(506), u"Class not defined: '" + Name + u"'"};
  ClassObject* object = ClassObject::Create(ctx.Rt, *G->Class);
  // The value takes over the reference the object was created with, hence no AddRef. It owns the
  // object before Class_Initialize runs, so an error in there releases it.
  Value v;
  v.get()->vt = VT_DISPATCH;
  v.get()->pdispVal = object;
  if (G->Class->Initialize) {
    Args none;
    ctx.Rt.Call(*G->Class->Initialize, none, object);
  }
  return v;
}

}  // namespace script::vbs
