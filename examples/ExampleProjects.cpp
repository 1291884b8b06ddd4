/*
 * Builds two script projects that do the same things in JScript and in VBScript, the schemes they
 * open, and the container bytes that hold a project. Each example builder quotes its file paths
 * into script source, collects the functions, then adds the menus and the form both share;
 * NuvoProjectFile turns the result into bytes and WriteNuvoProject stores them. The parts are tied
 * together by name alone: a menu item, the form's button, the timer and Main refer to functions,
 * menus and forms as strings, so a rename has to be made in each place.
 */
#include "examples/ExampleProjects.h"

#include <fstream>

#include "platform/text/Ansi.h"

namespace examples {
namespace {
// The parameter block is written inside the schema block and declares a document parameter; the
// values block then carries that parameter's value.
constexpr uint32_t kSchemaBlock = 0x20001, kParamBlock = 0x10001, kValuesBlock = 0x30001;
// Blocks the document reader expects before the script block, here empty:
// object types, marks, line levels, pages.
constexpr uint32_t kEmptyBlocks[] = {0x50001, 0x130002, 0x100001, 0x70001};
// Written once in the declaration and once before the value; the two must be equal for the value
// to belong to DocType.
constexpr int32_t kDocTypeId = 1000001;
constexpr uint32_t kStringType = 3;

// The literals in this source are UTF-8, where a Cyrillic letter takes two bytes; in Windows-1251
// it takes one, so "Имя" shrinks from 6 bytes to 3.
std::string Ansi(const std::string& utf8) { return text::Utf8ToAnsi(utf8); }

// Converts the body but not the name or the parameters, which therefore have to stay ASCII.
testsupport::FunctionBlock Fn(const std::string& name, const std::string& params, const std::string& body) {
  return {name, params, Ansi(body), 1};
}

// A VBScript string literal of a path.
std::string VbQuoted(const std::string& s) {
  // VBScript has no backslash escapes, so a backslash passes unchanged and a quote is doubled: a"b
  // becomes "a""b". The surrounding quotes are part of the result.
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}


// Takes the caption as UTF-8 and converts it; function and name are stored as given and are kept
// ASCII by the callers.
testsupport::MenuItemBlock Item(const std::string& caption, const std::string& function, const std::string& name) {
  testsupport::MenuItemBlock item;
  item.Caption = Ansi(caption);
  item.Function = function;
  item.Name = name;
  return item;
}

// The form both examples show: a name typed into an edit, greeted by a button.
void AddForm(testsupport::ProjectBlock& p) {
  testsupport::FormBlock form;
  form.Kind = 2;  // described by a form text
  form.Left = 360;
  form.Top = 60;
  form.Width = 260;
  form.Height = 120;
  // Main shows the form by this name.
  form.Name = "Hello";
  form.Caption = Ansi("Приветствие");
  // The names inside this text are used by the scripts: HelloClick must exist as a function, and
  // it reads the edit through "Who". The label ends at 10 + 60 = 70, where the edit begins, and
  // the edit ends at 230, within the form's width of 260.
  form.Code = Ansi(
      "FORM Hello {\r\n"
      "  TZDLABEL(Name=\"Prompt\" Left=\"10\" Top=\"12\" Width=\"60\" Height=\"16\" Caption=\"Имя:\")\r\n"
      "  TZDEDIT(Name=\"Who\" Left=\"70\" Top=\"8\" Width=\"160\" Height=\"22\" Text=\"\")\r\n"
      "  TZDBUTTON(Name=\"Greet\" Left=\"70\" Top=\"40\" Width=\"100\" Height=\"26\" Caption=\"Привет\" "
      "onClick=\"HelloClick\")\r\n"
      "}");
  p.Forms.push_back(form);
}

// The two menus both examples carry: the script main menu and the tool bar's.
void AddMenus(testsupport::ProjectBlock& p) {
  testsupport::MenuBlock main;
  main.Name = "Main";
  main.Items.push_back(Item("Открыть вторую схему", "MenuOpenSecond", "OpenSecond"));
  main.Items.push_back(Item("Список схем", "MenuList", "List"));
  // Names no function, so unlike its neighbours it needs no counterpart among the project's
  // functions.
  main.Items.push_back(Item("-", "", "Line"));
  main.Items.push_back(Item("Закрыть активную схему", "MenuCloseActive", "CloseActive"));
  main.Items.push_back(Item("О программе", "MenuAbout", "About"));
  // Stores a copy, so items have to be added before this line.
  p.Menus.push_back(main);
  // The tool bar's buttons, placed by Main.
  testsupport::MenuBlock tools;
  // The name Main passes to SetToolBar.
  tools.Name = "Tools";
  // The buttons reuse the functions of the main menu, so one script function answers both places.
  tools.Items.push_back(Item("Вторая схема", "MenuOpenSecond", "Second"));
  tools.Items.push_back(Item("Список", "MenuList", "List"));
  p.Menus.push_back(tools);
}

// A JScript string literal of a path.
std::string Quoted(const std::string& s) {
  // Backslash and quote each get a backslash in front. Without that a path such as C:\new would
  // reach the script with a line break in place of \n; with it the literal reads "C:\\new".
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

std::vector<uint8_t> NuvoProjectFile(const testsupport::ProjectBlock& project, const std::string& docType) {
  testsupport::ContainerWriter w;
  w.Header(3);
  // The first End closes the parameter block and the second the schema block around it.
  w.Begin(kSchemaBlock).Begin(kParamBlock).I32(kDocTypeId).U32(kStringType).U8(0).ZString("DocType").U32(0).End().End();
  std::string value = docType;
  // The zero byte is part of the stored value and is counted in its length: "NUVO" is written as 5
  // bytes.
  value.push_back('\0');
  w.Begin(kValuesBlock).U32(static_cast<uint32_t>(kDocTypeId)).U32(static_cast<uint32_t>(value.size())).Raw(value).End();
  for (uint32_t tag : kEmptyBlocks) w.Begin(tag).End();
  // The script block comes after the empty blocks, in the order the reader expects.
  testsupport::WriteProject(w, project);
  return w.Bytes();
}

bool WriteNuvoProject(const std::string& path, const testsupport::ProjectBlock& project, const std::string& docType) {
  std::vector<uint8_t> bytes = NuvoProjectFile(project, docType);
  // Binary mode keeps the bytes as they are, since text mode on Windows would turn each 0x0A into
  // two bytes; trunc replaces an earlier file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // If the open failed, the write does nothing and the stream stays failed, so that case also
  // returns false.
  return static_cast<bool>(out);
}

testsupport::ProjectBlock JScriptExample(const std::string& schemeFolder) {
  testsupport::ProjectBlock p;
  // Must agree with the syntax of the bodies below: 0 goes with JScript here and 1 with VBScript
  // in the other example.
  p.Functions.Language = 0;
  // The name is joined straight onto the folder, hence the trailing "/", and the whole path is
  // quoted afterwards. The result already has its quotes, so the bodies insert it bare.
  const std::string scheme = Quoted(schemeFolder + "example.vek");
  const std::string second = Quoted(schemeFolder + "second.vek");
  const std::string picture = Quoted(schemeFolder + "logo.txt");
  auto& f = p.Functions.Functions;
  // Touches each service once: alert, blob store, documents, timer, tool bar, form. The opened
  // document is tested for null before its name is read, and the strings "OnTick", "Tools" and
  // "Hello" must match the function, menu and form added below.
  f.push_back(Fn("Main", "",
                 "window.alert(\"Main: пример на JScript запущен\");\r\n"
                 "var blobs = window.Blobs;\r\n"
                 "var store = blobs.Items(blobs.Add());\r\n"
                 "window.alert(\"Blob: \" + store.AddFromFile(" + picture + "));\r\n"
                 "var doc = Documents.Add(" + scheme + ", 0);\r\n"
                 "if (doc != null) window.alert(\"Открыта схема: \" + doc.Name + \", страниц: \" + doc.PageCount);\r\n"
                 "window.Timers.Add(\"OnTick\", 1000);\r\n"
                 "window.Menus.SetToolBar(\"Tools\", -1);\r\n"
                 "window.Forms.Form(\"Hello\").Show(4);"));
  f.push_back(Fn("HelloClick", "form, obj",
                 "window.alert(\"Привет, \" + form.Objects(\"Who\").Text + \"!\");"));
  // Once: the timer goes with its first tick.
  f.push_back(Fn("OnTick", "", "window.Timers.Delete(0);\r\nwindow.alert(\"Таймер: открыто схем \" + Documents.Count);"));
  f.push_back(Fn("OnDocOpened", "Doc", "window.alert(\"OnDocOpened: \" + Doc.Name);"));
  f.push_back(Fn("OnDocActivate", "Doc", "window.alert(\"OnDocActivate: \" + Doc.Name);"));
  f.push_back(Fn("OnBeforeDocDestroy", "Doc", "window.alert(\"OnBeforeDocDestroy: \" + Doc.Name);"));
  // Info.Object is null when the click hit no object, so it is tested before Name is read.
  f.push_back(Fn("OnDocClick", "Doc, Info",
                 "var o = Info.Object;\r\n"
                 "window.alert(\"OnDocClick: \" + Doc.Name + (o != null ? \" / \" + o.Name : \" / пусто\"));"));
  f.push_back(Fn("OnDocDblClick", "Doc, Info",
                 "var o = Info.Object;\r\n"
                 "if (o != null) window.alert(\"OnDocDblClick: \" + o.Name);"));
  f.push_back(Fn("OnDocKeyPress", "Doc, Info", "window.alert(\"OnDocKeyPress: \" + Info.Key);"));
  // The answer of the procedure decides whether the control shows its popup.
  f.push_back(Fn("OnDocPopup", "Doc, Rec", "window.alert(\"OnDocPopup: меню схемы не показано\");\r\nreturn false;"));
  // Answers by writing into Rec instead of returning a value as OnDocPopup does.
  f.push_back(Fn("OnDocObjectShowHint", "Doc, Obj, Rec", "Rec.HintStr = \"Объект \" + Obj.Name + \": \" + Obj.Text;"));
  f.push_back(Fn("OnDocNavigate", "Doc, PageName, ViewIdent, Rec",
                 "window.alert(\"OnDocNavigate: \" + Rec.FileName + \"#\" + PageName);"));
  f.push_back(Fn("OnDocPageChange", "Doc, Page", "window.alert(\"OnDocPageChange: \" + Page.Name);"));
  f.push_back(Fn("MenuOpenSecond", "", "Documents.Add(" + second + ", 0);"));
  // ActiveDocument is null when no document is active, so the user gets a message instead of a
  // failed Close.
  f.push_back(Fn("MenuCloseActive", "",
                 "var d = window.ActiveDocument;\r\n"
                 "if (d != null) Documents.Close(d); else window.alert(\"Нет открытой схемы\");"));
  f.push_back(Fn("MenuList", "",
                 "var s = \"\";\r\n"
                 "for (var i = 0; i < Documents.Count; i++) s += Documents.Item(i).Name + \"; \";\r\n"
                 "window.alert(\"Схемы: \" + s);"));
  f.push_back(Fn("MenuAbout", "", "window.ShowAboutBox();"));

  AddMenus(p);
  AddForm(p);
  return p;
}

// Mirrors JScriptExample function by function, so a change to one belongs in the other. Object
// values are assigned with Set and tested with Is Nothing, and calls whose result is unused are
// written without parentheses.
testsupport::ProjectBlock VBScriptExample(const std::string& schemeFolder) {
  testsupport::ProjectBlock p;
  p.Functions.Language = 1;
  const std::string scheme = VbQuoted(schemeFolder + "example.vek");
  const std::string second = VbQuoted(schemeFolder + "second.vek");
  const std::string picture = VbQuoted(schemeFolder + "logo.txt");
  auto& f = p.Functions.Functions;
  f.push_back(Fn("Main", "",
                 "window.alert \"Main: пример на VBScript запущен\"\r\n"
                 "Set blobs = window.Blobs\r\n"
                 "Set store = blobs.Items(blobs.Add())\r\n"
                 "window.alert \"Blob: \" & store.AddFromFile(" + picture + ")\r\n"
                 "Set doc = Documents.Add(" + scheme + ", 0)\r\n"
                 "If Not doc Is Nothing Then window.alert \"Открыта схема: \" & doc.Name & \", страниц: \" & doc.PageCount\r\n"
                 "window.Timers.Add \"OnTick\", 1000\r\n"
                 "window.Menus.SetToolBar \"Tools\", -1\r\n"
                 "window.Forms.Form(\"Hello\").Show 4"));
  f.push_back(Fn("HelloClick", "form, obj",
                 "window.alert \"Привет, \" & form.Objects(\"Who\").Text & \"!\""));
  f.push_back(Fn("OnTick", "", "window.Timers.Delete 0\r\nwindow.alert \"Таймер: открыто схем \" & Documents.Count"));
  f.push_back(Fn("OnDocOpened", "Doc", "window.alert \"OnDocOpened: \" & Doc.Name"));
  f.push_back(Fn("OnDocActivate", "Doc", "window.alert \"OnDocActivate: \" & Doc.Name"));
  f.push_back(Fn("OnBeforeDocDestroy", "Doc", "window.alert \"OnBeforeDocDestroy: \" & Doc.Name"));
  // The event's object is Nothing (or Null) where the click hit none.
  const std::string objectName =
      "name = \"пусто\"\r\n"
      "If IsObject(Info.Object) Then\r\n"
      "  Set o = Info.Object\r\n"
      "  If Not o Is Nothing Then name = o.Name\r\n"
      "End If\r\n";
  // The prefix leaves name as "пусто" unless an object was hit. IsObject comes first because Is
  // fails on Null, and the tests are nested because VBScript's And evaluates both sides.
  f.push_back(Fn("OnDocClick", "Doc, Info", objectName + "window.alert \"OnDocClick: \" & Doc.Name & \" / \" & name"));
  // Compares with the default set in objectName; the two texts must stay the same for a double
  // click on empty space to remain silent.
  f.push_back(Fn("OnDocDblClick", "Doc, Info",
                 objectName + "If name <> \"пусто\" Then window.alert \"OnDocDblClick: \" & name"));
  f.push_back(Fn("OnDocKeyPress", "Doc, Info", "window.alert \"OnDocKeyPress: \" & Info.Key"));
  // The answer of the procedure decides whether the control shows its popup.
  f.push_back(Fn("OnDocPopup", "Doc, Rec", "window.alert \"OnDocPopup: меню схемы не показано\"\r\nOnDocPopup = False"));
  f.push_back(Fn("OnDocObjectShowHint", "Doc, Obj, Rec", "Rec.HintStr = \"Объект \" & Obj.Name & \": \" & Obj.Text"));
  f.push_back(Fn("OnDocNavigate", "Doc, PageName, ViewIdent, Rec",
                 "window.alert \"OnDocNavigate: \" & Rec.FileName & \"#\" & PageName"));
  f.push_back(Fn("OnDocPageChange", "Doc, Page", "window.alert \"OnDocPageChange: \" & Page.Name"));
  f.push_back(Fn("MenuOpenSecond", "", "Documents.Add " + second + ", 0"));
  f.push_back(Fn("MenuCloseActive", "",
                 "Set d = window.ActiveDocument\r\n"
                 "If d Is Nothing Then\r\n  window.alert \"Нет открытой схемы\"\r\nElse\r\n  Documents.Close d\r\nEnd If"));
  // To includes its end, hence Count - 1; with no documents the loop runs from 0 to -1, that is
  // not at all, and the list stays empty.
  f.push_back(Fn("MenuList", "",
                 "s = \"\"\r\n"
                 "For i = 0 To Documents.Count - 1\r\n  s = s & Documents.Item(i).Name & \"; \"\r\nNext\r\n"
                 "window.alert \"Схемы: \" & s"));
  f.push_back(Fn("MenuAbout", "", "window.ShowAboutBox"));
  AddMenus(p);
  AddForm(p);
  return p;
}

// Returned as UTF-8, without the conversion the project texts get. Objects belong to the PAGE line
// above them. The optional last field is a link: "#Линия" names a page of this scheme, and
// "second.vek#Схема 2" a page of another file.
std::string ExampleScheme() {
  return "VEK 1\n"
         "NAME Пример схемы\n"
         "PAGE Подстанция\n"
         "OBJECT 20;40;140;90;T1;Трансформатор Т1\n"
         "OBJECT 180;40;300;90;Q1;Выключатель Q1;#Линия\n"
         "OBJECT 20;120;300;160;Bus;Шина 10 кВ;second.vek#Схема 2\n"
         "PAGE Линия\n"
         "OBJECT 30;40;200;80;L1;Линия Л-1\n";
}

// The page name has to stay "Схема 2", because the Bus object of the first scheme links to it.
std::string SecondScheme() {
  return "VEK 1\n"
         "NAME Вторая схема\n"
         "PAGE Схема 2\n"
         "OBJECT 40;40;200;100;R1;Реклоузер R1\n";
}
}  // namespace examples
