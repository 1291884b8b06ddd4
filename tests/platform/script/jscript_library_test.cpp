/*
 * Runs JScript's Enumerator, VBArray and ActiveXObject against COM objects made in C++, and checks
 * the class and ProgID tables that ActiveXObject depends on. The script tests share a fixture that
 * puts a recording object into the engine as `coll`: a test gives it members and properties,
 * evaluates script text and compares the result as text. Reference counts are checked at the end,
 * so a reference kept too long fails the test. Class and ProgID registrations outlive a single
 * call, so the tests that make them also take them back.
 */
#include <gtest/gtest.h>

#include "platform/com/Activation.h"
#include "platform/script/ScriptControl.h"
#include "tests/support/RecordingObject.h"

namespace {
using scripttest::DispatchVariant;
using scripttest::IntVariant;
using scripttest::RecordingObject;
using scripttest::VectorEnum;
using scripttest::TextOf;
using scripttest::TextVariant;


class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control.OnError = [this](script::ScriptControl& c) { errors.push_back(c.Error().Description()); };
    control.SetLanguage(u"JScript");
    coll = RecordingObject::Create();
    control.AddObject(u"coll", coll);
  }
  // The order matters. Reset makes the engine let go of `coll`, and clearing the maps and recorded
  // calls frees the values they hold, which may refer to the object itself. Only then must the
  // fixture's own reference be the last one.
  void TearDown() override {
    control.Reset();
    coll->members.clear();
    coll->props.clear();
    coll->calls.clear();
    EXPECT_EQ(coll->refs, 1u);
    coll->Release();
  }
  // The outcome of Eval is not looked at here; a script that fails shows up as a wrong text or in
  // `errors`.
  std::u16string EvalText(std::u16string_view e) {
    com::Variant r;
    control.Eval(e, r.get());
    return TextOf(*r);
  }

  script::ScriptControl control;
  RecordingObject* coll = nullptr;
  std::vector<std::u16string> errors;
};

const char16_t kWalk[] =
    u"function walk(c) { var out = []; for (var e = new Enumerator(c); !e.atEnd(); e.moveNext()) "
    u"out.push(e.item()); return out.join(','); }";

TEST_F(LibraryTest, EnumeratorWalksANewEnumCollection) {
  coll->members[u"<newenum>"] = [](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
    result->vt = VT_UNKNOWN;
    // Each call hands out a new enumerator, so the second walk in the same expression starts at 1
    // again.
    result->punkVal = new VectorEnum({IntVariant(1), TextVariant(u"two"), IntVariant(3)});
    return S_OK;
  };
  control.AddCode(kWalk);
  EXPECT_EQ(EvalText(u"walk(coll) + ';' + walk(coll)"), u"1,two,3;1,two,3");
  // The enumerator is asked for as method and property at once, so a collection may offer it
  // either way.
  EXPECT_EQ(coll->calls[0].Flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  // Three moves over three items lead past the end: atEnd() is true and item() gives undefined.
  // After moveFirst() the item is 1 again, which makes "true" + "undefined" + "1".
  EXPECT_EQ(EvalText(u"var e = new Enumerator(coll); e.moveNext(); e.moveNext(); e.moveNext(); "
                     u"var s = String(e.atEnd()) + e.item(); e.moveFirst(); s + e.item()"),
            u"trueundefined1");
  EXPECT_TRUE(errors.empty());
}

TEST_F(LibraryTest, EnumeratorFallsBackToItemAndCount) {
  // This failure is what sends the Enumerator to Count and Item instead.
  coll->members[u"<newenum>"] = [](DISPPARAMS*, VARIANT*, EXCEPINFO*) { return DISP_E_MEMBERNOTFOUND; };
  coll->props[u"Count"] = IntVariant(3);
  coll->members[u"Item"] = [](DISPPARAMS* p, VARIANT* result, EXCEPINFO*) {
    result->vt = VT_I4;
    // The index starts at 0, so a Count of 3 asks for 0, 1 and 2 and gives 0, 10 and 20.
    result->lVal = p->rgvarg[0].lVal * 10;
    return S_OK;
  };
  control.AddCode(kWalk);
  EXPECT_EQ(EvalText(u"walk(coll)"), u"0,10,20");
  coll->props[u"Count"] = IntVariant(0);
  // The added '.' tells an empty walk from an evaluation that gave nothing.
  EXPECT_EQ(EvalText(u"walk(coll) + '.'"), u".");
}

TEST_F(LibraryTest, EnumeratorRefusesWhatIsNoCollection) {
  EXPECT_EQ(EvalText(u"try { new Enumerator(5); 'no' } catch (e) { 'refused' }"), u"refused");
  // No argument at all is allowed and acts as an empty collection, already at its end.
  EXPECT_EQ(EvalText(u"String(new Enumerator().atEnd())"), u"true");
}

TEST_F(LibraryTest, VBArrayReadsASafeArray) {
  // Two dimensions: 2 rows from 1, 3 columns from 0; element (i, j) = 10 * i + j.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 0}};
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, bounds);
  for (LONG i = 1; i <= 2; ++i)
    for (LONG j = 0; j < 3; ++j) {
      // The indices go in from the leftmost dimension on, row before column.
      LONG idx[2] = {i, j};
      com::Variant v = IntVariant(10 * i + j);
      // The array stores a copy of the element, so `v` may free its own at the end of each round.
      SafeArrayPutElement(sa, idx, v.get());
    }
  com::Variant value;
  value->vt = VT_ARRAY | VT_VARIANT;
  // From here on the Variant owns the array and destroys it when cleared, so the test must not
  // destroy `sa` itself.
  value->parray = sa;
  coll->props[u"grid"] = value;
  struct Case {
    const char16_t* Expression;
    const char16_t* Expected;
  };
  // toArray() flattens the array with the leftmost index moving fastest: (1,0), (2,0), (1,1),
  // (2,1), (1,2), (2,2) give 10,20,11,21,12,22. Without an argument the bounds are those of the
  // first dimension. Row 3 lies above the upper bound 2 and raises an error the script can catch.
  const Case cases[] = {
      {u"String(new VBArray(coll.grid).dimensions())", u"2"},
      {u"var a = new VBArray(coll.grid); [a.lbound(), a.ubound(), a.lbound(2), a.ubound(2)].join()", u"1,2,0,2"},
      {u"new VBArray(coll.grid).toArray().join()", u"10,20,11,21,12,22"},
      {u"String(new VBArray(coll.grid).getItem(2, 1))", u"21"},
      {u"try { new VBArray(coll.grid).getItem(3, 0); 'no' } catch (e) { 'range' }", u"range"},
      {u"try { new VBArray([1]); 'no' } catch (e) { 'refused' }", u"refused"},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.Expression), c.Expected) << ::testing::PrintToString(c.Expression[0]);

  // Handed back, the array is an array again.
  control.AddCode(u"coll.back(coll.grid);");
  ASSERT_EQ(coll->Last().ArgTypes, std::vector<VARTYPE>{VT_ARRAY | VT_VARIANT});
  EXPECT_EQ(SafeArrayGetDim(coll->Last().Args[0]->parray), 2u);
}

TEST_F(LibraryTest, VBArrayOfPlainElements) {
  // The elements are bare BSTRs and not VARIANTs, so their type has to come from the array's own
  // type.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG i = 0;
  BSTR a = com::AllocBstr(u"x");
  SafeArrayPutElement(sa, &i, a);
  // Storing a BSTR copies it, so the test's own string is still its to free.
  SysFreeString(a);
  i = 1;
  BSTR b = com::AllocBstr(u"y");
  SafeArrayPutElement(sa, &i, b);
  SysFreeString(b);
  com::Variant value;
  value->vt = VT_ARRAY | VT_BSTR;
  value->parray = sa;
  coll->props[u"names"] = value;
  EXPECT_EQ(EvalText(u"new VBArray(coll.names).toArray().join('+')"), u"x+y");
}

// ---- ActiveXObject and the class table ------------------------------------------

class RecordingFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      AddRef();
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // The object deletes itself with the last reference, so it has to be made with new. The count
  // starts at 1 for the test, which gives that reference back at the end.
  ULONG Release() override {
    ULONG left = --refs;
    if (!left) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    RecordingObject* made = RecordingObject::Create();
    made->props[u"Name"] = TextVariant(u"made");
    ++created;
    HRESULT hr = made->QueryInterface(riid, ppv);
    // QueryInterface has taken a reference for the caller, so this drops only the one from Create.
    // If the interface was refused, it frees the object.
    made->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG refs = 1;
  int created = 0;
};

const CLSID kTestClass = com::GuidOf("{5E0C7D3A-1B2F-4C8E-9A11-3D4F5E6A7B8C}");

TEST_F(LibraryTest, ActiveXObjectCreatesRegisteredClassesOnly) {
  auto* factory = new RecordingFactory();
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kTestClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  com::RegisterProgID(u"Nuvo.TestObject", kTestClass);

  // The ProgID is written in lower case here, so the lookup has to ignore case. The name "made"
  // proves that the object came from this factory.
  EXPECT_EQ(EvalText(u"new ActiveXObject('nuvo.testobject').Name"), u"made");
  EXPECT_EQ(factory->created, 1);
  EXPECT_EQ(EvalText(u"try { new ActiveXObject('No.Such.Thing'); 'no' } catch (e) { e.message }"),
            u"Automation server can't create object");

  // The class is revoked while its ProgID is still registered, so the name still resolves and the
  // refusal comes from the missing class.
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(EvalText(u"try { new ActiveXObject('Nuvo.TestObject'); 'no' } catch (e) { 'refused' }"), u"refused");
  com::UnregisterProgID(u"Nuvo.TestObject");
  // Only the test's reference may be left, so the class table must have released its own on
  // revoking.
  EXPECT_EQ(factory->refs, 1u);
  factory->Release();
  // Errors that a script catches must not reach OnError.
  EXPECT_TRUE(errors.empty());
}

TEST(Activation, ContextsDecideWhichRegistrationsServe) {
  auto* factory = new RecordingFactory();
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kTestClass, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  com::ComPtr<IDispatch> made;
  // The class is registered for in-process use only, so asking for a local server misses it, while
  // the same call with the matching context succeeds.
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(made.ReleaseAndGetAddressOf())),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(made.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_TRUE(made);
  made = nullptr;
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // A cookie is good for one revocation only.
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IDispatch,
                             reinterpret_cast<void**>(made.ReleaseAndGetAddressOf())),
            REGDB_E_CLASSNOTREG);

  // Single use: the second creation finds no class object.
  ASSERT_EQ(CoRegisterClassObject(kTestClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie), S_OK);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(made.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(made.ReleaseAndGetAddressOf())),
            REGDB_E_CLASSNOTREG);
  CoRevokeClassObject(cookie);
  // The created object is let go, and then the factory must be back at the test's own reference
  // after both registrations.
  made = nullptr;
  EXPECT_EQ(factory->refs, 1u);
  factory->Release();
}

TEST(Activation, ProgIdsComeFromTheTableThenTheResolver) {
  CLSID found;
  EXPECT_EQ(CLSIDFromProgID(u"Nuvo.Resolved", &found), CO_E_CLASSSTRING);
  // The resolver is asked for names the table does not have; nullopt means that it does not know
  // the name either.
  com::SetProgIdResolver([](std::u16string_view name) -> std::optional<CLSID> {
    if (name == u"Nuvo.Resolved") return kTestClass;
    return std::nullopt;
  });
  EXPECT_EQ(CLSIDFromProgID(u"Nuvo.Resolved", &found), S_OK);
  EXPECT_EQ(found, kTestClass);
  // The resolver is removed again so that the lookups after this rest on the table alone.
  com::SetProgIdResolver(nullptr);
  com::RegisterProgID(u"Nuvo.Table", kTestClass);
  EXPECT_EQ(CLSIDFromProgID(u"NUVO.TABLE", &found), S_OK);
  com::UnregisterProgID(u"Nuvo.Table");
  EXPECT_EQ(CLSIDFromProgID(u"Nuvo.Table", &found), CO_E_CLASSSTRING);
}

}  // namespace
