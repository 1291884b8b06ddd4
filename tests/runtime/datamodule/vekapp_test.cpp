// The host-application wrapper: connection to the host's events, the sink's
// decoding of by-value and by-reference parameters, the property getters.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/datamodule/VEKApplication.h"
#include "tests/runtime/datamodule/FakeHost.h"

namespace {
using dmtest::FakeHostApp;
using dmtest::FakeHostObject;

// Checks a host-application wrapper against a fake host that fires raw VARIANT arrays at the
// wrapper's event sink. The fixture hooks closures that append the event and its arguments to
// seen, so a test connects, fires, and compares text. NameOf supplies the object part of that text
// by a late-bound read of Name, giving "null" for no object and "?" when the name can't be read,
// so swapped arguments show up. ConnectTo has to precede a fire that should be heard. The VARIANT
// builders own nothing, so the tests keep the objects and free the strings themselves.
std::string NameOf(IDispatch* d) {
  if (!d) return "null";
  DISPID id = DISPID_UNKNOWN;
  OLECHAR name[] = u"Name";
  LPOLESTR names[] = {name};
  if (FAILED(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return "?";
  DISPPARAMS none;
  com::Variant r;
  d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, r.get(), nullptr, nullptr);
  return r->vt == VT_BSTR ? text::BstrToAnsi(r->bstrVal) : "?";
}

std::string Text(BSTR b) { return text::BstrToAnsi(b); }

// No reference is added, so the result must not go to VariantClear, which would release one that
// was never taken.
VARIANT Dispatch(IDispatch* d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = d;  // borrowed: the test keeps the objects alive
  return v;
}
// The string stays the caller's: it must live through the call it is passed to and be freed by the
// caller afterwards.
VARIANT String(BSTR b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = b;
  return v;
}
VARIANT Long(LONG l) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = l;
  return v;
}
// The VARIANT carries the address of the caller's variable, so an answer written by the sink lands
// there directly. The variable must outlive the call.
VARIANT RefBool(VARIANT_BOOL* b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BOOL;
  v.pboolVal = b;
  return v;
}
// Passing the address of the BSTR, not the BSTR, lets a handler free the old string and put a new
// one in its place. The caller then owns whatever the variable holds.
VARIANT RefBstr(BSTR* b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = b;
  return v;
}
// The target keeps its own type tag, so the receiver has to look inside it for the value, and a
// write may change the type as well as the value.
VARIANT RefVariant(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

// Holds one fake host, four named objects and a wrapper whose events are already hooked. Adopt
// takes over the reference that each object is created with, so a count of 1 in the tests means
// that nobody but the fixture holds it.
class VekAppTest : public ::testing::Test {
 protected:
  VekAppTest()
      : host(com::ComPtr<FakeHostApp>::Adopt(new FakeHostApp())),
        doc(com::ComPtr<FakeHostObject>::Adopt(new FakeHostObject("doc"))),
        info(com::ComPtr<FakeHostObject>::Adopt(new FakeHostObject("info"))),
        obj(com::ComPtr<FakeHostObject>::Adopt(new FakeHostObject("obj"))),
        page(com::ComPtr<FakeHostObject>::Adopt(new FakeHostObject("page"))) {
    Hook();
  }

  // Every closure records "Event(args)" and answers var parameters.
  void Hook() {
    // Builds closures for events with a document and a second object. The name is captured as a
    // pointer, which works because the callers pass string literals.
    auto ui = [this](const char* name) {
      return [this, name](vcl::TObject*, IDispatch* d, IDispatch* e) {
        seen.push_back(std::string(name) + "(" + NameOf(d) + "," + NameOf(e) + ")");
      };
    };
    auto one = [this](const char* name) {
      return [this, name](vcl::TObject*, IDispatch* d) { seen.push_back(std::string(name) + "(" + NameOf(d) + ")"); };
    };
    app.OnDocClick = ui("OnDocClick");
    app.OnDocRightClick = ui("OnDocRightClick");
    app.OnDocDblClick = ui("OnDocDblClick");
    app.OnDocKeyPress = ui("OnDocKeyPress");
    app.OnDocObjectEnter = ui("OnDocObjectEnter");
    app.OnDocObjectLeave = ui("OnDocObjectLeave");
    app.OnDocPageChange = ui("OnDocPageChange");
    app.OnDocSelectViews = one("OnDocSelectViews");
    app.OnDocOpened = one("OnDocOpened");
    app.OnBeforeDocDestroy = one("OnBeforeDocDestroy");
    app.OnDocActivate = one("OnDocActivate");
    app.OnDocDeactivate = one("OnDocDeactivate");
    // The incoming value is recorded before it is overwritten, so seen shows what the host sent
    // and the caller's variable shows the answer. VARIANT_FALSE is recorded as 0 and VARIANT_TRUE
    // as -1.
    app.OnDocPopup = [this](vcl::TObject*, IDispatch* d, VARIANT_BOOL* popup) {
      seen.push_back("OnDocPopup(" + NameOf(d) + "," + (popup ? std::to_string(*popup) : "null") + ")");
      if (popup) *popup = VARIANT_TRUE;
    };
    app.OnDocObjectShowHint = [this](vcl::TObject*, IDispatch* d, IDispatch* o, BSTR* hint, VARIANT_BOOL* can) {
      seen.push_back("OnDocObjectShowHint(" + NameOf(d) + "," + NameOf(o) + "," + (hint ? Text(*hint) : "null") +
                     "," + (can ? std::to_string(*can) : "null") + ")");
      if (hint) {
        // The string is in-out: the handler that replaces it frees the old one, or it would leak.
        SysFreeString(*hint);
        *hint = text::AnsiToBstr("new hint");
      }
      if (can) *can = VARIANT_FALSE;
    };
    // The file and the perform flag are var parameters and get answers; the page name and view
    // come by value and are just read.
    app.OnDocNavigate = [this](vcl::TObject*, IDispatch* d, BSTR* file, BSTR pageName, BSTR view,
                               VARIANT_BOOL* perform) {
      seen.push_back("OnDocNavigate(" + NameOf(d) + "," + (file ? Text(*file) : "null") + "," + Text(pageName) +
                     "," + Text(view) + "," + (perform ? std::to_string(*perform) : "null") + ")");
      if (file) {
        SysFreeString(*file);
        *file = text::AnsiToBstr("b.vek");
      }
      if (perform) *perform = VARIANT_FALSE;
    };
    app.OnDocObjectChangeParam = [this](vcl::TObject*, IDispatch* d, IDispatch* o, BSTR name, LONG index,
                                        BSTR value) {
      seen.push_back("OnDocObjectChangeParam(" + NameOf(d) + "," + NameOf(o) + "," + Text(name) + "," +
                     std::to_string(index) + "," + Text(value) + ")");
    };
  }

  com::ComPtr<FakeHostApp> host;
  com::ComPtr<FakeHostObject> doc, info, obj, page;
  // Declared after the host and the objects, so it is destroyed before them and can still
  // disconnect from a live host.
  TVEKApplication app{nullptr};
  std::vector<std::string> seen;
};

TEST_F(VekAppTest, ConnectAdvisesAndDisconnectGivesEverythingBack) {
  app.ConnectTo(host.Get());
  EXPECT_TRUE(app.EventsConnected());
  EXPECT_EQ(host->Sinks(), 1u);
  // The cast selects the host's IVEKApplication base, so the comparison is between pointers to the
  // same interface.
  EXPECT_EQ(app.DefaultInterface(), static_cast<IVEKApplication*>(host.Get()));
  app.ConnectTo(host.Get());  // a second connection replaces the first
  // A count of 2 here would mean that the first sink was left advised, and each event would then
  // be heard twice.
  EXPECT_EQ(host->Sinks(), 1u);
  app.Disconnect();
  EXPECT_EQ(host->Sinks(), 0u);
  EXPECT_FALSE(app.EventsConnected());
  // Both the interface pointer and the connection have been released, leaving the fixture's
  // reference.
  EXPECT_EQ(host->Refs(), 1);
  // Raised after the disconnection: nobody hears it.
  host->Fire(vekapp_events::OnDocOpened, {Dispatch(doc.Get())});
  EXPECT_TRUE(seen.empty());
}

TEST_F(VekAppTest, HostWithoutEventsIsConnectedWithoutSink) {
  // The false argument makes a host that offers no events. Connecting must still give working
  // property getters, so a missing event source is not treated as a failed connection.
  auto plain = com::ComPtr<FakeHostApp>::Adopt(new FakeHostApp(false));
  app.ConnectTo(plain.Get());
  EXPECT_FALSE(app.EventsConnected());
  EXPECT_EQ(app.Name(), "FakeHost");
  EXPECT_TRUE(app.Documents());
  // With no active document the getter gives an empty pointer; after one is set it returns that
  // same object.
  EXPECT_FALSE(app.ActiveDocument());
  plain->SetActiveDocument(doc.Get());
  EXPECT_EQ(app.ActiveDocument().Get(), static_cast<IDispatch*>(doc.Get()));
  app.Disconnect();
  EXPECT_EQ(plain->Refs(), 1);
  // Without a host the getters answer with an empty string or pointer instead of failing.
  EXPECT_EQ(app.Name(), "");
  EXPECT_FALSE(app.Documents());
}

TEST_F(VekAppTest, SinkDecodesEveryConsumedEvent) {
  namespace ev = vekapp_events;
  app.ConnectTo(host.Get());
  BSTR pageName = text::AnsiToBstr("Page 1");
  BSTR view = text::AnsiToBstr("v1");
  BSTR param = text::AnsiToBstr("Length");
  BSTR value = text::AnsiToBstr("12.5");
  struct Row {
    DISPID Id;
    std::vector<VARIANT> Args;  // array order: last parameter first
    std::string Expected;
  };
  // The arguments are stored in reverse, as IDispatch::Invoke expects: {info, doc} must reach the
  // closure as (doc, info). The five-argument row runs value, 3, name, object, document and is
  // read back from the end, giving "doc,obj,Length,3,12.5".
  std::vector<Row> rows = {
      {ev::OnDocClick, {Dispatch(info.Get()), Dispatch(doc.Get())}, "OnDocClick(doc,info)"},
      {ev::OnDocRightClick, {Dispatch(info.Get()), Dispatch(doc.Get())}, "OnDocRightClick(doc,info)"},
      {ev::OnDocDblClick, {Dispatch(info.Get()), Dispatch(doc.Get())}, "OnDocDblClick(doc,info)"},
      {ev::OnDocKeyPress, {Dispatch(info.Get()), Dispatch(doc.Get())}, "OnDocKeyPress(doc,info)"},
      {ev::OnDocObjectEnter, {Dispatch(obj.Get()), Dispatch(doc.Get())}, "OnDocObjectEnter(doc,obj)"},
      {ev::OnDocObjectLeave, {Dispatch(obj.Get()), Dispatch(doc.Get())}, "OnDocObjectLeave(doc,obj)"},
      {ev::OnDocPageChange, {Dispatch(page.Get()), Dispatch(doc.Get())}, "OnDocPageChange(doc,page)"},
      {ev::OnDocSelectViews, {Dispatch(doc.Get())}, "OnDocSelectViews(doc)"},
      {ev::OnDocOpened, {Dispatch(doc.Get())}, "OnDocOpened(doc)"},
      {ev::OnBeforeDocDestroy, {Dispatch(doc.Get())}, "OnBeforeDocDestroy(doc)"},
      {ev::OnDocActivate, {Dispatch(doc.Get())}, "OnDocActivate(doc)"},
      {ev::OnDocDeactivate, {Dispatch(doc.Get())}, "OnDocDeactivate(doc)"},
      {ev::OnDocObjectChangeParam,
       {String(value), Long(3), String(param), Dispatch(obj.Get()), Dispatch(doc.Get())},
       "OnDocObjectChangeParam(doc,obj,Length,3,12.5)"},
      // An event the runtime does not consume reaches no closure.
      {7, {Dispatch(doc.Get())}, ""},
      // A wrong parameter count reaches no closure either.
      {ev::OnDocClick, {Dispatch(doc.Get())}, ""},
  };
  for (Row& row : rows) {
    // Cleared for each row, so a closure called by an earlier event can't satisfy or spoil this
    // one.
    seen.clear();
    host->Fire(row.Id, row.Args);
    std::vector<std::string> expected;
    // An empty Expected stands for no call at all, so seen must stay empty, not hold an empty
    // string.
    if (!row.Expected.empty()) expected.push_back(row.Expected);
    EXPECT_EQ(seen, expected) << "dispid " << row.Id;
  }
  for (BSTR b : {pageName, view, param, value}) SysFreeString(b);
}

TEST_F(VekAppTest, VarParametersAreWrittenBackThroughTheirReferences) {
  namespace ev = vekapp_events;
  app.ConnectTo(host.Get());

  // Starts as false so that the closure's VARIANT_TRUE is a visible change.
  VARIANT_BOOL popup = VARIANT_FALSE;
  host->Fire(ev::OnDocPopup, {RefBool(&popup), Dispatch(doc.Get())});
  EXPECT_EQ(seen.back(), "OnDocPopup(doc,0)");
  EXPECT_EQ(popup, VARIANT_TRUE);

  BSTR hint = text::AnsiToBstr("old hint");
  VARIANT_BOOL can = VARIANT_TRUE;
  // Mixes two by-reference types in one call: the flag arrives as -1 and leaves as VARIANT_FALSE,
  // and the hint is replaced by a new string.
  host->Fire(ev::OnDocObjectShowHint, {RefBool(&can), RefBstr(&hint), Dispatch(obj.Get()), Dispatch(doc.Get())});
  EXPECT_EQ(seen.back(), "OnDocObjectShowHint(doc,obj,old hint,-1)");
  EXPECT_EQ(Text(hint), "new hint");
  EXPECT_EQ(can, VARIANT_FALSE);
  SysFreeString(hint);

  // By reference to a VARIANT, as script hosts pass their variables.
  com::Variant file, perform;
  // The com::Variant takes charge of this string and of the one that replaces it, so neither is in
  // the list freed at the end.
  file->vt = VT_BSTR;
  file->bstrVal = text::AnsiToBstr("a.vek");
  // An unset script variable is empty. It must read as false, hence the 0 in the recorded text,
  // and become a VT_BOOL when the answer is written.
  perform->vt = VT_EMPTY;
  BSTR pageName = text::AnsiToBstr("P");
  BSTR view = text::AnsiToBstr("V");
  host->Fire(ev::OnDocNavigate, {RefVariant(perform.get()), String(view), String(pageName), RefVariant(file.get()),
                                 Dispatch(doc.Get())});
  EXPECT_EQ(seen.back(), "OnDocNavigate(doc,a.vek,P,V,0)");
  EXPECT_EQ(file->vt, VT_BSTR);
  EXPECT_EQ(Text(file->bstrVal), "b.vek");
  EXPECT_EQ(perform->vt, VT_BOOL);
  EXPECT_EQ(perform->boolVal, VARIANT_FALSE);

  // Given by value, the answer goes to a copy and the host's value stays.
  BSTR byValue = text::AnsiToBstr("kept");
  // Long(-1) stands in for a true flag, so the sink must convert an integer to a boolean. The
  // closure frees the file string that it is given; were that byValue itself, the check below
  // would read freed memory and the last loop would free it twice.
  host->Fire(ev::OnDocNavigate,
             {Long(-1), String(view), String(pageName), String(byValue), Dispatch(doc.Get())});
  EXPECT_EQ(seen.back(), "OnDocNavigate(doc,kept,P,V,-1)");
  EXPECT_EQ(Text(byValue), "kept");
  for (BSTR b : {pageName, view, byValue}) SysFreeString(b);
}

TEST_F(VekAppTest, InParametersPassedByReferenceAreFollowed) {
  app.ConnectTo(host.Get());
  // These locals give the by-reference VARIANTs a pointer variable to point at, and must stay in
  // scope until the event has been fired.
  IDispatch* d = doc.Get();
  IDispatch* o = obj.Get();
  BSTR name = text::AnsiToBstr("Width");
  LONG index = 4;
  com::Variant value;
  value->vt = VT_BSTR;
  value->bstrVal = text::AnsiToBstr("10");
  VARIANT refDoc, refObj, refName, refIndex;
  VariantInit(&refDoc);
  refDoc.vt = VT_BYREF | VT_DISPATCH;
  refDoc.ppdispVal = &d;
  VariantInit(&refObj);
  refObj.vt = VT_BYREF | VT_DISPATCH;
  refObj.ppdispVal = &o;
  refName = RefBstr(&name);
  VariantInit(&refIndex);
  refIndex.vt = VT_BYREF | VT_I4;
  refIndex.plVal = &index;
  // The five arguments come through references of different kinds. The value needs two steps, from
  // the reference to a VARIANT and from there to its string "10", yet the closure must receive the
  // same plain arguments as in a by-value call.
  host->Fire(vekapp_events::OnDocObjectChangeParam, {RefVariant(value.get()), refIndex, refName, refObj, refDoc});
  EXPECT_EQ(seen, std::vector<std::string>({"OnDocObjectChangeParam(doc,obj,Width,4,10)"}));
  SysFreeString(name);
  // Following a reference to an object must leave its count as it was.
  EXPECT_EQ(doc->Refs(), 1);
}

TEST_F(VekAppTest, SinkKeptByTheHostAfterTheWrapperIsGoneAnswersQuietly) {
  // Allocated separately from the fixture's app so that it can be destroyed in mid-test while the
  // host lives on.
  auto wrapper = std::make_unique<TVEKApplication>(nullptr);
  bool heard = false;
  wrapper->OnDocOpened = [&](vcl::TObject*, IDispatch*) { heard = true; };
  wrapper->ConnectTo(host.Get());
  // Destroyed without a call to Disconnect, so the destructor itself has to unadvise the sink and
  // release the host. The checks below confirm both: no sink is left and the host's count is back
  // to 1.
  wrapper.reset();
  EXPECT_EQ(host->Sinks(), 0u);
  // Firing now must not reach the destroyed wrapper or its closure, so heard stays false.
  host->Fire(vekapp_events::OnDocOpened, {Dispatch(doc.Get())});
  EXPECT_FALSE(heard);
  EXPECT_EQ(host->Refs(), 1);
  EXPECT_EQ(doc->Refs(), 1);
}
}  // namespace
