// The strict script-object skeleton: name lookup, the Invoke checks with
// their error codes, the exception guard, reference counting, QueryInterface.
#include <gtest/gtest.h>

#include "platform/vcl/SysUtils.h"
#include "runtime/objects/ScriptObject.h"
#include "tests/support/Invoke.h"

namespace {
using testsupport::CountingProbe;
using testsupport::InvokeAs;
using testsupport::InvokeRaw;
using testsupport::kArgErrUntouched;
using testsupport::ScriptArg;
using testsupport::Shape;

// A small object whose members take the skeleton through each of its ways: a plain read, a checked
// argument, a property both read and written, an object result, two kinds of exception and a
// careless argument access.
class TSample : public TStrictObject<TSample> {
 public:
  explicit TSample(bool* destroyed = nullptr) : TStrictObject(kMembers), destroyed_(destroyed) {}
  int32_t width = 10;
  AnsiString name;

 protected:
  // Protected, so the object can only go through its last Release and cannot be placed on the
  // stack. The flag lets a test see the moment.
  ~TSample() override {
    if (destroyed_) *destroyed_ = true;
  }

 private:
  HRESULT GetWidth(TCallContext& c) {
    SetVariantInt(c.Result, width);
    return S_OK;
  }
  HRESULT SetWidth(TCallContext& c) {
    int32_t n = 0;
    // Accepts numbers and cuts off the fraction, 3.9 gives 3, but refuses text, truth values, null
    // and empty. The width is assigned only afterwards, so a refused call leaves it as it was.
    if (!c.Int(0, n)) return c.TypeMismatch();
    width = n;
    return S_OK;
  }
  // Reading and writing share one method, and they need different counts: none for a read, one for
  // a put, where the value itself is counted. The table therefore leaves the count open and it is
  // tested here.
  HRESULT Name(TCallContext& c) {
    if (c.Flags & DISPATCH_PROPERTYPUT) {
      if (c.Count() != 1) return c.BadParamCount();
      if (!c.IsString(0)) return c.TypeMismatch();
      name = c.Text(0);
      return S_OK;
    }
    if (c.Count() != 0) return c.BadParamCount();
    SetVariantString(c.Result, name);
    return S_OK;
  }
  HRESULT Self(TCallContext& c) {
    IDispatch* d = nullptr;
    // QueryInterface counts the reference and SetVariantDispatch takes it over, so the result ends
    // up with exactly one.
    QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
    SetVariantDispatch(c.Result, d);
    return S_OK;
  }
  HRESULT Fail(TCallContext&) { throw vcl::Exception("\xD1\xE1\xEE\xE9"); }  // "Сбой"
  // Thrown as a plain number, so a guard that caught only exception classes would let it through
  // to the script engine.
  HRESULT Odd(TCallContext&) { throw 42; }
  // A slip: reads an argument it never counted.
  HRESULT Sloppy(TCallContext& c) {
    // With fewer than three arguments the read of index 2 throws. Both reads come before the
    // assignment, so the name keeps its old value then.
    name = c.Text(0) + VariantToText(c.Arg(2));
    if (c.Flags & DISPATCH_PROPERTYPUT) name += "=" + VariantToText(c.PutValue());
    SetVariantString(c.Result, name);
    return S_OK;
  }

  // Each row holds the name, the call kinds allowed, the argument count and the method. Kinds of 0
  // accept any call, and a count of -1 leaves the counting to the method. The position gives the
  // dispid, 1 for the first row, so inserting a row in the middle renumbers all that follow.
  static constexpr Member kMembers[] = {
      {"Width", DISPATCH_PROPERTYGET, 0, &TSample::GetWidth},
      {"SetWidth", DISPATCH_METHOD, 1, &TSample::SetWidth},
      {"Name", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, -1, &TSample::Name},
      {"Self", 0, 0, &TSample::Self},
      {"Fail", 0, 0, &TSample::Fail},
      {"Odd", 0, 0, &TSample::Odd},
      {"Sloppy", 0, -1, &TSample::Sloppy},
      {"Width", 0, 0, &TSample::Fail},  // never reached: the first equal name wins
  };
  bool* destroyed_;
};

// A wrapper-style class: numbered from 0, recognisable by its class name.
class TWrapper : public TStrictObject<TWrapper>, public IQORAClassInfo {
 public:
  // The second argument is the first dispid. Here 0 is a real member, while in TSample, which
  // leaves the argument out, it is none.
  TWrapper() : TStrictObject(kMembers, 0) {}
  AnsiString ClassName() override { return "TQORASample"; }
  // The address of the whole object, which is not the address of the class-info part it is called
  // through.
  void* Instance() override { return this; }

 protected:
  // Called for interfaces the skeleton does not know itself. The class-info pointer goes out
  // without an AddRef, against the usual COM rule, so whoever asks for it must not release it.
  HRESULT QueryOther(REFIID riid, void** ppv) override {
    if (riid == IID_IQORAClassInfo) {
      *ppv = static_cast<IQORAClassInfo*>(this);
      return S_OK;
    }
    // Everything else goes back to the base class, which keeps its refusal in one place.
    return TStrictObject::QueryOther(riid, ppv);
  }

 private:
  HRESULT Zero(TCallContext& c) {
    SetVariantInt(c.Result, 0);
    return S_OK;
  }
  static constexpr Member kMembers[] = {
      {"First", 0, 0, &TWrapper::Zero},
      {"Second", 0, 0, &TWrapper::Zero},
  };
};

// Sloppy is the seventh row and gets 7, and the second "Width" row does not change the answer 1. A
// different case, a missing letter or a trailing space is enough to miss.
TEST(ScriptObject, NamesAreExactAndNumberedFromTheFirstDispid) {
  auto sample = com::MakeCom<TSample>();
  auto wrapper = com::MakeCom<TWrapper>();
  struct {
    IDispatch* target;
    const char* name;
    DISPID id;
  } cases[] = {
      {sample.Get(), "Width", 1},   {sample.Get(), "SetWidth", 2}, {sample.Get(), "Sloppy", 7},
      {sample.Get(), "width", -1},  {sample.Get(), "WIDTH", -1},   {sample.Get(), "Widt", -1},
      {sample.Get(), "Width ", -1}, {sample.Get(), "", -1},        {sample.Get(), "\xD8\xE8\xF0", -1},
      {wrapper.Get(), "First", 0},  {wrapper.Get(), "Second", 1},  {wrapper.Get(), "first", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set to a failure first, so the success seen below was really returned.
    HRESULT hr = E_FAIL;
    EXPECT_EQ(testsupport::NameToId(c.target, c.name, &hr), c.id);
    EXPECT_EQ(hr, S_OK);
  }
}

TEST(ScriptObject, OnlyTheFirstNameIsLookedAt) {
  auto sample = com::MakeCom<TSample>();
  std::u16string a = u"Width", b = u"SetWidth";
  LPOLESTR names[2] = {a.data(), b.data()};
  DISPID ids[2] = {77, 77};
  EXPECT_EQ(sample->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 1);
  // The second id keeps the 77 put there beforehand: it is neither looked up nor marked as
  // unknown.
  EXPECT_EQ(ids[1], 77);
}

TEST(ScriptObject, DispidOfNoMemberAnswersNullInEveryShape) {
  auto sample = com::MakeCom<TSample>();
  const Shape shapes[] = {Shape::JsGet,  Shape::JsCall,    Shape::JsStatement, Shape::JsPut,
                          Shape::JsCallPut, Shape::VbCall, Shape::VbStatement};
  // The table has eight rows numbered from 1, so 0 and 9 are the nearest ids on either side that
  // belong to no member.
  for (DISPID id : {DISPID_UNKNOWN, 0, 9, 1000, -5}) {
    for (Shape shape : shapes) {
      SCOPED_TRACE(std::string(testsupport::ShapeName(shape)) + " " + std::to_string(id));
      // Two arguments are passed in every shape and none is refused, so a missing member is
      // answered before any count is tested.
      auto out = InvokeAs(sample.Get(), shape, id, {ScriptArg(1), ScriptArg("x")});
      EXPECT_EQ(out.Hr, S_OK);
      EXPECT_EQ(out.ArgErr, kArgErrUntouched);
      // Forms without a result variant leave the helper's own one empty, and only the others
      // receive null.
      EXPECT_EQ(out.Result->vt, testsupport::ShapeHasResult(shape) ? VT_NULL : VT_EMPTY);
    }
  }
  EXPECT_EQ(sample->width, 10);
}

TEST(ScriptObject, DispidOfNoMemberFreesWhatTheResultHeld) {
  auto sample = com::MakeCom<TSample>();
  VARIANT result;
  VariantInit(&result);
  SetVariantString(&result, "old");
  DISPPARAMS none;
  EXPECT_EQ(sample->Invoke(DISPID_UNKNOWN, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_NULL);
  EXPECT_EQ(result.bstrVal, nullptr);

  CountingProbe probe;
  // Gives the variant a reference of its own to hold, since SetVariantDispatch does not add one.
  probe.AddRef();
  SetVariantDispatch(&result, &probe);
  sample->Invoke(DISPID_UNKNOWN, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
  EXPECT_EQ(result.vt, VT_NULL);
  // Overwriting only the type would have left this at 1: the old object has to be released before
  // null is stored.
  EXPECT_EQ(probe.Outstanding(), 0);
}

// Two stages share one way of reporting: the table refuses a wrong kind or count, and the member
// itself refuses a wrong type. A call must carry at least one of the kinds its row allows, so one
// with no flags fails for Width.
TEST(ScriptObject, CountAndCallKindAreTestedBeforeTheMemberRuns) {
  auto sample = com::MakeCom<TSample>();
  struct {
    const char* label;
    const char* member;
    WORD flags;
    std::vector<ScriptArg> args;
    HRESULT hr;
  } cases[] = {
      {"get with an argument", "Width", DISPATCH_PROPERTYGET, {ScriptArg(1)}, DISP_E_BADPARAMCOUNT},
      {"get as a statement", "Width", DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT},
      {"get as a put", "Width", DISPATCH_PROPERTYPUT, {ScriptArg(1)}, DISP_E_BADPARAMCOUNT},
      {"get with no flags", "Width", 0, {}, DISP_E_BADPARAMCOUNT},
      {"method without its argument", "SetWidth", DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT},
      {"method with two", "SetWidth", DISPATCH_METHOD, {ScriptArg(1), ScriptArg(2)}, DISP_E_BADPARAMCOUNT},
      {"method read as a property", "SetWidth", DISPATCH_PROPERTYGET, {ScriptArg(1)}, DISP_E_BADPARAMCOUNT},
      {"method given a text", "SetWidth", DISPATCH_METHOD, {ScriptArg("12")}, DISP_E_TYPEMISMATCH},
      {"method given a truth value", "SetWidth", DISPATCH_METHOD, {ScriptArg(true)}, DISP_E_TYPEMISMATCH},
      {"method given null", "SetWidth", DISPATCH_METHOD, {ScriptArg(nullptr)}, DISP_E_TYPEMISMATCH},
      {"method given nothing", "SetWidth", DISPATCH_METHOD, {ScriptArg::Empty()}, DISP_E_TYPEMISMATCH},
      {"put of a number as text", "Name", DISPATCH_PROPERTYPUT, {ScriptArg(5)}, DISP_E_TYPEMISMATCH},
      {"put without a value", "Name", DISPATCH_PROPERTYPUT, {}, DISP_E_BADPARAMCOUNT},
      {"put with two", "Name", DISPATCH_PROPERTYPUT, {ScriptArg("a"), ScriptArg("b")}, DISP_E_BADPARAMCOUNT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A result variant is passed even for methods and puts, so the check for an empty one can show
    // that a refused call stored nothing.
    auto out = InvokeRaw(sample.Get(), c.member, c.flags, c.args, true, c.flags == DISPATCH_PROPERTYPUT);
    EXPECT_EQ(out.Hr, c.hr);
    EXPECT_EQ(out.ArgErr, c.args.size()) << "the argument count, not an index";
    EXPECT_EQ(out.Result->vt, VT_EMPTY) << "nothing is produced";
  }
  // One object served all the rows, so a single refused call that wrote something would show here.
  EXPECT_EQ(sample->width, 10);
  EXPECT_EQ(sample->name, "");
}

TEST(ScriptObject, MembersWorkInTheShapesTheEnginesUse) {
  auto sample = com::MakeCom<TSample>();
  com::Variant variable;
  variable->vt = VT_I4;
  variable->lVal = 31;

  auto get = testsupport::Get(sample.Get(), "Width");
  EXPECT_EQ(get.Hr, S_OK);
  EXPECT_EQ(testsupport::Describe(*get.Result), "10");
  EXPECT_EQ(get.ArgErr, kArgErrUntouched);

  EXPECT_EQ(testsupport::CallStatement(sample.Get(), "SetWidth", {ScriptArg(3.9)}).Hr, S_OK);
  // The fraction is cut, not rounded: 3.9 would otherwise give 4.
  EXPECT_EQ(sample->width, 3);
  // The argument is a reference to the variable, and the member must follow it to the 31 inside.
  EXPECT_EQ(InvokeAs(sample.Get(), Shape::VbStatement, "SetWidth", {ScriptArg::ByRef(*variable.get())}).Hr, S_OK);
  EXPECT_EQ(sample->width, 31);
  // A used result in VBScript carries both the method and the property flag, and the second is
  // enough for a member that allows reads only.
  EXPECT_EQ(testsupport::Describe(*InvokeAs(sample.Get(), Shape::VbCall, "Width").Result), "31");
  // A used result of a method-only member still passes: the call carries METHOD.
  EXPECT_EQ(testsupport::Call(sample.Get(), "SetWidth", {ScriptArg(-2)}).Hr, S_OK);
  EXPECT_EQ(sample->width, -2);

  EXPECT_EQ(testsupport::Put(sample.Get(), "Name", "\xC8\xEC\xFF").Hr, S_OK);  // "Имя"
  EXPECT_EQ(sample->name, "\xC8\xEC\xFF");
  com::Variant text(ScriptArg("byref").Value());
  EXPECT_EQ(testsupport::Put(sample.Get(), "Name", ScriptArg::ByRef(*text.get())).Hr, S_OK);
  EXPECT_EQ(sample->name, "byref");
  EXPECT_EQ(testsupport::Describe(*testsupport::Get(sample.Get(), "Name").Result), "'byref'");
}

TEST(ScriptObject, ArgumentsArriveInScriptOrder) {
  auto sample = com::MakeCom<TSample>();
  // Sloppy joins its first and third argument: a wrong order shows at once.
  auto out = testsupport::Call(sample.Get(), "Sloppy", {ScriptArg("a"), ScriptArg("b"), ScriptArg("c")});
  EXPECT_EQ(out.Hr, S_OK);
  EXPECT_EQ(testsupport::Describe(*out.Result), "'ac'");
  // The put value is the last argument in script order, the first in the array.
  out = InvokeAs(sample.Get(), Shape::JsCallPut, "Sloppy", {ScriptArg("x"), ScriptArg("y"), ScriptArg("z")});
  EXPECT_EQ(out.Hr, S_OK);
  // The first argument x and the third z make "xz", then "=" and the put value add "=z". The put
  // value is thus also reachable as the last ordinary argument.
  EXPECT_EQ(sample->name, "xz=z");
}

// An exception must not cross Invoke, whose callers only understand return codes. The message of a
// known exception is passed on in its original bytes.
TEST(ScriptObject, GuardTurnsEveryExceptionIntoAnError) {
  auto sample = com::MakeCom<TSample>();
  auto fail = testsupport::Call(sample.Get(), "Fail");
  EXPECT_EQ(fail.Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(fail.Description, "\xD1\xE1\xEE\xE9");
  EXPECT_EQ(testsupport::Call(sample.Get(), "Odd").Hr, DISP_E_EXCEPTION);
  // Reading past the arguments is caught, not undefined.
  EXPECT_EQ(testsupport::Call(sample.Get(), "Sloppy", {ScriptArg("a")}).Hr, DISP_E_EXCEPTION);

  DISPPARAMS none;
  DISPID failId = testsupport::NameToId(sample.Get(), "Fail");
  // With no exception record to fill in, the guard must skip the description and still return the
  // error.
  EXPECT_EQ(sample->Invoke(failId, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_EXCEPTION);
}

TEST(ScriptObject, MissingParametersAndArgErrAreTolerated) {
  auto sample = com::MakeCom<TSample>();
  VARIANT result;
  VariantInit(&result);
  // A null parameter block counts as no arguments, which is what Width expects.
  EXPECT_EQ(sample->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal, 10);
  // A failure with no puArgErr to write.
  DISPPARAMS none;
  EXPECT_EQ(sample->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  DISPPARAMS broken;
  broken.cArgs = 2;
  // Two arguments are announced but no array is set. This answer comes instead of the bad-count
  // error that SetWidth would give for two, so the block is checked before the count and never
  // read.
  EXPECT_EQ(sample->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &broken, nullptr, nullptr, nullptr), E_INVALIDARG);
  // Named arguments are never looked at.
  VARIANT arg;
  VariantInit(&arg);
  SetVariantInt(&arg, 4);
  DISPID named = 99;
  // One argument carrying a name id no member knows. It is taken by position like any other and
  // sets the width to 4.
  DISPPARAMS withName{&arg, &named, 1, 1};
  EXPECT_EQ(sample->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &withName, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(sample->width, 4);
}

// With a type info count of 0 every index is out of range, so even the first one is refused.
TEST(ScriptObject, NoTypeInformation) {
  auto sample = com::MakeCom<TSample>();
  UINT count = 5;
  EXPECT_EQ(sample->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  // Filled with a pointer that is not null, so the check below proves that it is cleared on
  // failure. Callers might otherwise release it.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(sample.Get());
  EXPECT_EQ(sample->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
}

TEST(ScriptObject, CountStartsAtOneAndTheLastReleaseDestroys) {
  bool destroyed = false;
  // Made with plain new and no smart pointer, so the calls below are the only ones that change the
  // count.
  auto* obj = new TSample(&destroyed);
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_EQ(obj->AddRef(), 2u);
  EXPECT_EQ(obj->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(obj->Release(), 0u);
  // The object is gone here, so only the flag outside it may still be read.
  EXPECT_TRUE(destroyed);
}

TEST(ScriptObject, ResultObjectCarriesExactlyOneReference) {
  auto sample = com::MakeCom<TSample>();
  {
    auto out = testsupport::Call(sample.Get(), "Self");
    ASSERT_EQ(out.Result->vt, VT_DISPATCH);
    EXPECT_EQ(out.Result->pdispVal, static_cast<IDispatch*>(sample.Get()));
    // One reference is the test's own and one belongs to the result. When the result goes the
    // count must fall back to 1.
    EXPECT_EQ(sample->RefCount(), 2);
  }
  EXPECT_EQ(sample->RefCount(), 1);
}

TEST(ScriptObject, QueryInterfaceRules) {
  auto sample = com::MakeCom<TSample>();
  void* p = nullptr;
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch}) {
    EXPECT_EQ(sample->QueryInterface(*iid, &p), S_OK);
    // Both interfaces give the same address. COM compares IUnknown pointers to tell whether two
    // objects are one, so this must not vary.
    EXPECT_EQ(p, static_cast<IDispatch*>(sample.Get()));
    EXPECT_EQ(sample->RefCount(), 2);
    // Gives back the reference just received, so each round starts from 1 again.
    sample->Release();
  }
  // Class info is refused as well, because TSample does not offer it. The pointer is set before
  // each try to show that a refusal clears it.
  for (const IID* iid : {&IID_IQORAClassInfo, &IID_IEnumVARIANT, &IID_NULL}) {
    p = sample.Get();
    EXPECT_EQ(sample->QueryInterface(*iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(sample->RefCount(), 1);
}

TEST(ScriptObject, ClassInfoIsHandedOutWithoutAReference) {
  auto wrapper = com::MakeCom<TWrapper>();
  IQORAClassInfo* info = nullptr;
  ASSERT_EQ(wrapper->QueryInterface(IID_IQORAClassInfo, reinterpret_cast<void**>(&info)), S_OK);
  // Still 1: the successful query did not count a reference.
  EXPECT_EQ(wrapper->RefCount(), 1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ClassName(), "TQORASample");
  EXPECT_EQ(info->Instance(), wrapper.Get());
  // Class info is the second base, so its pointer differs from the dispatch one. Casting through
  // void* from one to the other would call through the wrong table.
  EXPECT_NE(static_cast<void*>(info), static_cast<void*>(static_cast<IDispatch*>(wrapper.Get())));

  // Finds the C++ object behind a script value, but only if its class name matches exactly, case
  // included. Objects without class info and a null pointer give null, so callers can pass any
  // dispatch pointer.
  EXPECT_EQ(OwnObjectOf(wrapper.Get(), "TQORASample"), wrapper.Get());
  EXPECT_EQ(OwnObjectOf(wrapper.Get(), "TQORABitmap"), nullptr);
  EXPECT_EQ(OwnObjectOf(wrapper.Get(), "tqorasample"), nullptr);
  auto sample = com::MakeCom<TSample>();
  EXPECT_EQ(OwnObjectOf(sample.Get(), "TQORASample"), nullptr);
  CountingProbe probe;
  EXPECT_EQ(OwnObjectOf(&probe, "TQORASample"), nullptr);
  EXPECT_EQ(OwnObjectOf(nullptr, "TQORASample"), nullptr);
  // The lookups above left no reference behind, whether they succeeded or not. The returned
  // pointer is only borrowed and is valid as long as the wrapper is.
  EXPECT_EQ(wrapper->RefCount(), 1);
  EXPECT_EQ(probe.Outstanding(), 0);
}
}  // namespace
