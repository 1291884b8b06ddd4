// The sixteen document events reach their procedures with their arguments
// in order, through the wrapper's closures and through the host's event
// sink, and the out-values come back.
#include "tests/runtime/datamodule/DataModuleFixture.h"

namespace {
using dmtest::DataModuleTest;
using dmtest::FakeHostApp;
using dmtest::FakeHostObject;
using dmtest::Fn;

// Supplies one procedure for each event. Each logs its own name and arguments, so one log line
// proves both which procedure ran and in what order the arguments came. The three procedures that
// take a record r also change it, to test the way back.
std::vector<testsupport::FunctionBlock> EventProcedures() {
  // For "OnDocClick" the body becomes log.Add('OnDocClick ' + d.Name + ' ' + e.Name), which logs
  // "OnDocClick doc info" for the objects doc and info.
  auto ui = [](const char* name) {
    return Fn(name, "d, e", std::string("log.Add('") + name + " ' + d.Name + ' ' + e.Name);");
  };
  auto one = [](const char* name) { return Fn(name, "d", std::string("log.Add('") + name + " ' + d.Name);"); };
  return {
      ui("OnDocClick"),
      ui("OnDocRightClick"),
      ui("OnDocDblClick"),
      ui("OnDocKeyPress"),
      Fn("OnDocPopup", "d, r", "log.Add('OnDocPopup ' + d.Name + ' ' + r.Popup); r.Popup = false; return true;"),
      Fn("OnDocObjectShowHint", "d, o, r",
         "log.Add('OnDocObjectShowHint ' + d.Name + ' ' + o.Name + ' ' + r.HintStr + ' ' + r.CanShow);"
         " r.HintStr = r.HintStr + '!'; r.CanShow = false;"),
      Fn("OnDocNavigate", "d, p, v, r",
         "log.Add('OnDocNavigate ' + d.Name + ' ' + p + ' ' + v + ' ' + r.FileName + ' ' + r.Perform);"
         " r.FileName = 'new.vek'; r.Perform = false;"),
      ui("OnDocObjectEnter"),
      ui("OnDocObjectLeave"),
      one("OnDocSelectViews"),
      Fn("OnDocObjectChangeParam", "d, o, n, i, v",
         "log.Add('OnDocObjectChangeParam ' + d.Name + ' ' + o.Name + ' ' + n + ' ' + i + ' ' + typeof(i) + ' ' + v);"),
      one("OnDocOpened"),
      one("OnBeforeDocDestroy"),
      one("OnDocActivate"),
      one("OnDocDeactivate"),
      ui("OnDocPageChange"),
  };
}

class EventsTest : public DataModuleTest {
 protected:
  // Each object is adopted with the single reference it is born with, so a count of 1 at the end
  // means that nobody but the test holds it.
  EventsTest()
      : doc(com::ComPtr<FakeHostObject>::Adopt(new FakeHostObject("doc"))),
        info(com::ComPtr<FakeHostObject>::Adopt(new FakeHostObject("info"))),
        obj(com::ComPtr<FakeHostObject>::Adopt(new FakeHostObject("obj"))),
        page(com::ComPtr<FakeHostObject>::Adopt(new FakeHostObject("page"))) {
    Create();
  }
  ~EventsTest() override {
    // The engine may keep references for as long as its run exists, so the module must be gone
    // before the counts are read. The base destructor would reset it too late for that.
    data.reset();
    // Every reference the runs took was given back.
    for (auto* o : {doc.Get(), info.Get(), obj.Get(), page.Get()}) EXPECT_EQ(o->Refs(), 1);
  }

  void Load(std::vector<testsupport::FunctionBlock> functions) {
    // A failed assertion leaves just this helper, not the calling test, which then goes on without
    // the procedures.
    ASSERT_EQ(data->LoadAndRun(Write("events.zsm", std::move(functions))), 0);
  }

  com::ComPtr<FakeHostObject> doc, info, obj, page;
};

// Holds the out-values of the three events that have some. Each flag starts as the opposite of
// what ExpectOuts wants, so an event that writes nothing back is noticed. Pass it by reference: a
// copy would free the same strings twice.
struct Outs {
  VARIANT_BOOL popup = VARIANT_FALSE;
  BSTR hint = nullptr;
  // The hint event shows this to the script as the number -1, the value of VARIANT_TRUE, so its
  // log line ends in "-1". The flags of the popup and navigate events arrive as booleans and log
  // as "false" and "true".
  VARIANT_BOOL canShow = VARIANT_TRUE;
  BSTR file = nullptr;
  VARIANT_BOOL perform = VARIANT_TRUE;
  Outs() {
    hint = text::AnsiToBstr("hint");
    file = text::AnsiToBstr("a.vek");
  }
  ~Outs() {
    // Frees whatever string the event left in the field, which need not be the one allocated in
    // the constructor.
    SysFreeString(hint);
    SysFreeString(file);
  }
};

struct EventRow {
  const char* Name;
  std::function<void(TVEKApplication&, Outs&)> Raise;
  const char* Logged;
};

// The closures capture the four pointers without taking references, so the caller's objects must
// outlive the returned rows.
std::vector<EventRow> ClosureRows(IDispatch* doc, IDispatch* info, IDispatch* obj, IDispatch* page) {
  return {
      {"click", [=](TVEKApplication& a, Outs&) { a.OnDocClick(&a, doc, info); }, "OnDocClick doc info"},
      {"right", [=](TVEKApplication& a, Outs&) { a.OnDocRightClick(&a, doc, info); }, "OnDocRightClick doc info"},
      {"dbl", [=](TVEKApplication& a, Outs&) { a.OnDocDblClick(&a, doc, info); }, "OnDocDblClick doc info"},
      {"key", [=](TVEKApplication& a, Outs&) { a.OnDocKeyPress(&a, doc, info); }, "OnDocKeyPress doc info"},
      {"popup", [=](TVEKApplication& a, Outs& o) { a.OnDocPopup(&a, doc, &o.popup); }, "OnDocPopup doc false"},
      {"hint", [=](TVEKApplication& a, Outs& o) { a.OnDocObjectShowHint(&a, doc, obj, &o.hint, &o.canShow); },
       "OnDocObjectShowHint doc obj hint -1"},
      {"navigate",
       [=](TVEKApplication& a, Outs& o) {
         // Input strings stay the raiser's property: they are allocated for this one call and
         // freed as soon as the event has returned.
         BSTR p = text::AnsiToBstr("Page 1"), v = text::AnsiToBstr("v2");
         a.OnDocNavigate(&a, doc, &o.file, p, v, &o.perform);
         SysFreeString(p);
         SysFreeString(v);
       },
       "OnDocNavigate doc Page 1 v2 a.vek true"},
      {"enter", [=](TVEKApplication& a, Outs&) { a.OnDocObjectEnter(&a, doc, obj); }, "OnDocObjectEnter doc obj"},
      {"leave", [=](TVEKApplication& a, Outs&) { a.OnDocObjectLeave(&a, doc, obj); }, "OnDocObjectLeave doc obj"},
      {"views", [=](TVEKApplication& a, Outs&) { a.OnDocSelectViews(&a, doc); }, "OnDocSelectViews doc"},
      {"param",
       [=](TVEKApplication& a, Outs&) {
         BSTR n = text::AnsiToBstr("Length"), v = text::AnsiToBstr("12.5");
         a.OnDocObjectChangeParam(&a, doc, obj, n, 7, v);
         SysFreeString(n);
         SysFreeString(v);
       },
       "OnDocObjectChangeParam doc obj Length 7 number 12.5"},
      {"opened", [=](TVEKApplication& a, Outs&) { a.OnDocOpened(&a, doc); }, "OnDocOpened doc"},
      {"destroy", [=](TVEKApplication& a, Outs&) { a.OnBeforeDocDestroy(&a, doc); }, "OnBeforeDocDestroy doc"},
      {"activate", [=](TVEKApplication& a, Outs&) { a.OnDocActivate(&a, doc); }, "OnDocActivate doc"},
      {"deactivate", [=](TVEKApplication& a, Outs&) { a.OnDocDeactivate(&a, doc); }, "OnDocDeactivate doc"},
      {"page", [=](TVEKApplication& a, Outs&) { a.OnDocPageChange(&a, doc, page); }, "OnDocPageChange doc page"},
  };
}

void ExpectOuts(const Outs& o) {
  EXPECT_EQ(o.popup, VARIANT_TRUE);  // the returned value, not the record's field
  // The procedure appends "!" to what it was given, so "hint!" proves that the old text went in
  // and the new text came out.
  EXPECT_EQ(text::BstrToAnsi(o.hint), "hint!");
  EXPECT_EQ(o.canShow, VARIANT_FALSE);
  EXPECT_EQ(text::BstrToAnsi(o.file), "new.vek");
  EXPECT_EQ(o.perform, VARIANT_FALSE);
}

TEST_F(EventsTest, EveryEventThroughTheClosuresReachesItsProcedure) {
  Load(EventProcedures());
  // One Outs serves all rows, since no two events write the same field. The results can therefore
  // be checked once, after the loop.
  Outs outs;
  for (const EventRow& row : ClosureRows(doc.Get(), info.Get(), obj.Get(), page.Get())) {
    // With the log emptied per row, the comparison also fails if a second procedure answers the
    // same event.
    log.clear();
    row.Raise(*data->_VEKApp, outs);
    EXPECT_EQ(log, std::vector<std::string>({row.Logged})) << row.Name;
  }
  ExpectOuts(outs);
  EXPECT_TRUE(boxes.empty());
}

// Wraps the pointer without AddRef. The variant is never cleared, so the caller keeps the
// reference and must keep the object alive while the variant is in use. String borrows its BSTR in
// the same way.
VARIANT Dispatch(IDispatch* d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = d;
  return v;
}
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
// Passes the address of the caller's variable, which is how an out-value travels through Invoke.
// The variable must stay in place for as long as the variant is used.
VARIANT Ref(VARIANT_BOOL* b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BOOL;
  v.pboolVal = b;
  return v;
}
VARIANT Ref(BSTR* b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = b;
  return v;
}

TEST_F(EventsTest, EveryEventThroughTheHostsSinkWithReferencesReachesItsProcedure) {
  namespace ev = vekapp_events;
  Load(EventProcedures());
  auto host = com::ComPtr<FakeHostApp>::Adopt(new FakeHostApp());
  data->_VEKApp->ConnectTo(host.Get());
  ASSERT_TRUE(data->_VEKApp->EventsConnected());
  Outs o;
  BSTR pageName = text::AnsiToBstr("Page 1"), view = text::AnsiToBstr("v2");
  BSTR param = text::AnsiToBstr("Length"), value = text::AnsiToBstr("12.5");
  IDispatch *d = doc.Get(), *e = info.Get(), *x = obj.Get(), *p = page.Get();
  struct Row {
    DISPID Id;
    std::vector<VARIANT> Args;  // array order: last parameter first
    const char* Logged;
  };
  // The navigate event shows the reversal: its parameters are document, file, page, view and
  // perform, so the row lists perform, view, page name, file and document. The rows also hold the
  // addresses of fields in o, which is why o is declared before them.
  const std::vector<Row> rows = {
      {ev::OnDocClick, {Dispatch(e), Dispatch(d)}, "OnDocClick doc info"},
      {ev::OnDocRightClick, {Dispatch(e), Dispatch(d)}, "OnDocRightClick doc info"},
      {ev::OnDocDblClick, {Dispatch(e), Dispatch(d)}, "OnDocDblClick doc info"},
      {ev::OnDocKeyPress, {Dispatch(e), Dispatch(d)}, "OnDocKeyPress doc info"},
      {ev::OnDocPopup, {Ref(&o.popup), Dispatch(d)}, "OnDocPopup doc false"},
      {ev::OnDocObjectShowHint, {Ref(&o.canShow), Ref(&o.hint), Dispatch(x), Dispatch(d)},
       "OnDocObjectShowHint doc obj hint -1"},
      {ev::OnDocNavigate, {Ref(&o.perform), String(view), String(pageName), Ref(&o.file), Dispatch(d)},
       "OnDocNavigate doc Page 1 v2 a.vek true"},
      {ev::OnDocObjectEnter, {Dispatch(x), Dispatch(d)}, "OnDocObjectEnter doc obj"},
      {ev::OnDocObjectLeave, {Dispatch(x), Dispatch(d)}, "OnDocObjectLeave doc obj"},
      {ev::OnDocSelectViews, {Dispatch(d)}, "OnDocSelectViews doc"},
      {ev::OnDocObjectChangeParam, {String(value), Long(7), String(param), Dispatch(x), Dispatch(d)},
       "OnDocObjectChangeParam doc obj Length 7 number 12.5"},
      {ev::OnDocOpened, {Dispatch(d)}, "OnDocOpened doc"},
      {ev::OnBeforeDocDestroy, {Dispatch(d)}, "OnBeforeDocDestroy doc"},
      {ev::OnDocActivate, {Dispatch(d)}, "OnDocActivate doc"},
      {ev::OnDocDeactivate, {Dispatch(d)}, "OnDocDeactivate doc"},
      {ev::OnDocPageChange, {Dispatch(p), Dispatch(d)}, "OnDocPageChange doc page"},
  };
  for (const Row& row : rows) {
    log.clear();
    // From here the call takes the host's route, through the connected sink by event id, and must
    // give the same log line as the closure does.
    host->Fire(row.Id, row.Args);
    EXPECT_EQ(log, std::vector<std::string>({row.Logged})) << row.Id;
  }
  ExpectOuts(o);
  // The variants in the rows merely borrowed these strings, so they are freed once, after the last
  // event has been fired.
  for (BSTR b : {pageName, view, param, value}) SysFreeString(b);
  data->_VEKApp->Disconnect();
  // No sink is left at the host, so the disconnect has undone what ConnectTo set up.
  EXPECT_EQ(host->Sinks(), 0u);
}

TEST_F(EventsTest, OnlyAProcedureOfExactlyTheEventsNameIsCalled) {
  // Differs from the event's name in case alone. The lookup is case-sensitive, so the click finds
  // no procedure and raises no error either.
  Load({Fn("ondocclick", "d, e", "log.Add('lower');")});
  data->_VEKApp->OnDocClick(nullptr, doc.Get(), info.Get());
  EXPECT_TRUE(log.empty());
}

TEST_F(EventsTest, WithoutARunNoEventCallsAnything) {
  // Starts as true because a call that gives no answer writes false. An unchanged value therefore
  // shows that nothing was called.
  VARIANT_BOOL popup = VARIANT_TRUE;
  data->_VEKApp->OnDocPopup(nullptr, doc.Get(), &popup);
  data->_VEKApp->OnDocClick(nullptr, doc.Get(), info.Get());
  EXPECT_EQ(popup, VARIANT_TRUE);
}

TEST_F(EventsTest, ThePopupAnswerIsTheReturnedValueByItsType) {
  struct Row {
    const char* Body;
    VARIANT_BOOL Expected;
  };
  // Some rows guard against a careless conversion: 65536 has sixteen zero low bits and would turn
  // false if cut to a VARIANT_BOOL, and 0.5 would turn false if truncated to an integer. A missing
  // return, null, an empty string and a throw all count as false, and a change to r.Popup has no
  // say.
  const Row rows[] = {
      {"return true;", VARIANT_TRUE},   {"return false;", VARIANT_FALSE}, {"return -1;", VARIANT_TRUE},
      {"return 0;", VARIANT_FALSE},     {"return 65536;", VARIANT_TRUE},  {"return 0.5;", VARIANT_TRUE},
      {"return null;", VARIANT_FALSE},  {"", VARIANT_FALSE},               {"return 'x';", VARIANT_TRUE},
      {"return '';", VARIANT_FALSE},    {"r.Popup = true; return false;", VARIANT_FALSE},
      {"throw 1;", VARIANT_FALSE},
  };
  for (const Row& row : rows) {
    // Each row loads a new project, which replaces the procedure of the row before.
    Load({Fn("OnDocPopup", "d, r", row.Body)});
    // Starts as the opposite of the expected answer, so a value that was never written fails the
    // row. Even the row that throws needs a write, from true to false.
    VARIANT_BOOL popup = row.Expected ? VARIANT_FALSE : VARIANT_TRUE;
    data->_VEKApp->OnDocPopup(nullptr, doc.Get(), &popup);
    EXPECT_EQ(popup, row.Expected) << row.Body;
  }
  EXPECT_EQ(boxes.size(), 1u);  // the throw, shown and swallowed
}

TEST_F(EventsTest, HintAndNavigateReadTheirFieldsBackAsText) {
  // The procedure answers with the global variable hint. Main sets it to 5 during the load and
  // SetHint changes it later, so one project covers several kinds of value.
  Load({Fn("OnDocObjectShowHint", "d, o, r", "log.Add(r.CanShow); r.HintStr = hint;"),
        Fn("OnDocNavigate", "d, p, v, r", "log.Add('[' + r.FileName + '] ' + r.Perform);"),
        Fn("Main", "", "hint = 5;"), Fn("SetHint", "h", "hint = h;")});
  BSTR hint = text::AnsiToBstr("old");
  VARIANT_BOOL can = VARIANT_TRUE;
  data->_VEKApp->OnDocObjectShowHint(nullptr, doc.Get(), obj.Get(), &hint, &can);
  // The script assigned the number 5, and the host gets it back as text in place of "old".
  EXPECT_EQ(text::BstrToAnsi(hint), "5");
  EXPECT_EQ(can, VARIANT_TRUE);  // -1 left as it was
  EXPECT_EQ(log.back(), "-1");

  // Without a CanShow the script sees false; a null hint reads back empty.
  data->ScriptControl->Eval(u"SetHint(null)", nullptr);
  data->_VEKApp->OnDocObjectShowHint(nullptr, doc.Get(), obj.Get(), &hint, nullptr);
  EXPECT_EQ(text::BstrToAnsi(hint), "");
  EXPECT_EQ(log.back(), "false");
  SysFreeString(hint);

  // No FileName pointer: the script sees an empty name and nothing is written.
  VARIANT_BOOL perform = VARIANT_TRUE;
  BSTR p = text::AnsiToBstr("P"), v = text::AnsiToBstr("V");
  data->_VEKApp->OnDocNavigate(nullptr, doc.Get(), nullptr, p, v, &perform);
  // Perform still comes through although the file pointer is null, so each out-pointer is handled
  // by itself.
  EXPECT_EQ(log.back(), "[] true");
  EXPECT_EQ(perform, VARIANT_TRUE);
  data->_VEKApp->OnDocNavigate(nullptr, doc.Get(), nullptr, p, v, nullptr);
  EXPECT_EQ(log.back(), "[] false");
  SysFreeString(p);
  SysFreeString(v);
}

TEST_F(EventsTest, AFailingProcedureIsShownAndTheRaiserGoesOn) {
  Load({Fn("OnDocOpened", "d", "d.NoSuchMethod();")});
  data->_VEKApp->OnDocOpened(nullptr, doc.Get());
  // The second raise shows that the first error neither stayed behind nor switched the procedure
  // off: each failure gives its own box.
  data->_VEKApp->OnDocOpened(nullptr, doc.Get());
  EXPECT_EQ(boxes.size(), 2u);
}
}  // namespace
