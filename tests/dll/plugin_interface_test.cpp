// The plug-in as the host application drives it: created by its ProgID
// through in-process activation and called through its interface tables by
// position, never by name.
#include <gtest/gtest.h>

#include "platform/vcl/Application.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Environment.h"
#include "tests/dll/PluginHost.h"

namespace {
using namespace plugintest;

// IPlugin's methods by their place in the table.
enum PluginMethod {
  // The values count from 1 because CallMethod reads table[6 + n], past IDispatch's seven entries.
  // A number inside a name is the zero-based table slot: kValue17 has the value 11, and 6 + 11 =
  // 17. Inserting or reordering a name sends every later call to a different method.
  kInitialize = 1, kCaption, kMenu, kDescription, kDetails, kInfo, kSaveSettings, kLoadSettings,
  kCreateSettingsPage, kTerminate, kValue17, kNotify18, kText19, kApplySettings, kTitle, kText22, kValue23
};
// IPluginMenu's and IPluginMenus' first methods.
enum MenuMethod { kKind = 1, kMenuCaption, kExecute, kItems };
// In kMenus4 the number is the position itself, 4, not the table slot as in kValue17.
enum MenusMethod { kCount = 1, kItem, kItemByID, kMenus4 };

const char kCaptionText[] = "Поддержка скриптов";
const char kDescriptionText[] = "Поддержка скриптов в приложениях Паликс";

// The helpers fetch an interface through its table position and pass it to Hold, so a test never
// releases what they return. ReleaseAll drops those references, at the latest in TearDown; after a
// call in mid-test the pointers must not be used again.
class Plugin : public PluginHost {
 protected:
  IPluginMenu* TopMenu(IPlugin* plugin) {
    IPluginMenu* menu = nullptr;
    EXPECT_EQ(CallMethod(plugin, kMenu, &menu), S_OK);
    return Hold(menu);
  }
  IPluginMenus* ItemsOf(IPluginMenu* menu) {
    IPluginMenus* items = nullptr;
    EXPECT_EQ(CallMethod(menu, kItems, &items), S_OK);
    return Hold(items);
  }
  IPluginMenu* ItemAt(IPluginMenus* items, LONG index) {
    IPluginMenu* item = nullptr;
    EXPECT_EQ(CallMethod(items, kItem, index, &item), S_OK);
    return Hold(item);
  }
  // The value starts at -1, so a method that reports S_OK without writing its result can't pass
  // for one that answers 0.
  static LONG Long(void* face, int n) {
    LONG v = -1;
    EXPECT_EQ(CallMethod(face, n, &v), S_OK);
    return v;
  }
  // The main menu's entry of a running plug-in, as the host's walk finds it.
  IPluginMenu* MainMenuEntry(IPlugin* plugin) { return ItemAt(ItemsOf(TopMenu(plugin)), 0); }

  // The project lies in the fixture's temporary folder. Writing it doesn't make it the default
  // script; a test does that with SetDefaultScript before Initialize.
  std::string Project(const std::string& name, const std::vector<Function>& functions,
                      const std::vector<std::pair<std::string, std::string>>& menu = {}) {
    std::string path = dir_.File(name);
    WriteProject(path, functions, menu);
    return path;
  }
};

TEST_F(Plugin, AnswersItsTextsAndPlaceholdersByTablePosition) {
  IPlugin* plugin = Create();
  ASSERT_TRUE(plugin);
  struct Case {
    int method;
    std::string text;
  };
  for (const Case& c : {Case{kCaption, kCaptionText}, Case{kTitle, kCaptionText}, Case{kDescription, kDescriptionText},
                        Case{kDetails, kDescriptionText}, Case{kText19, ""}, Case{kText22, ""}}) {
    HRESULT hr = E_FAIL;
    // TextOf turns a null BSTR into "<null>", so the two placeholders expected as "" must answer
    // an allocated empty string.
    EXPECT_EQ(TextOf(plugin, c.method, &hr), c.text) << "method " << c.method;
    EXPECT_EQ(hr, S_OK);
  }
  EXPECT_EQ(Long(plugin, kValue17), 0);
  EXPECT_EQ(Long(plugin, kValue23), 0);
  EXPECT_EQ(CallMethod(plugin, kNotify18, LONG{7}), S_OK);
  // A null out pointer has to be refused with E_POINTER before anything is written through it.
  EXPECT_EQ(CallMethod(plugin, kCaption, static_cast<BSTR*>(nullptr)), E_POINTER);
}

TEST_F(Plugin, AnswersItsFacesAndNoTypeInformation) {
  IPlugin* plugin = Create();
  ASSERT_TRUE(plugin);
  for (const IID& iid : {IID_IUnknown, IID_IDispatch, kINuvoPlugin, IID_IPlugin}) {
    IUnknown* face = nullptr;
    EXPECT_EQ(plugin->QueryInterface(iid, reinterpret_cast<void**>(&face)), S_OK) << com::FormatGuid(iid);
    Hold(face);
  }
  // Pointing the variable at itself makes it non-null, so the null check below proves that the
  // failing QueryInterface cleared it.
  void* other = &other;
  EXPECT_EQ(plugin->QueryInterface(IID_IPluginMenu, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  UINT count = 9;
  EXPECT_EQ(plugin->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);

  IPluginInfo* info = nullptr;
  ASSERT_EQ(CallMethod(plugin, kInfo, &info), S_OK);
  Hold(info);
  EXPECT_EQ(Long(info, 1), 0);
  EXPECT_EQ(Long(info, 2), 2);
  EXPECT_EQ(Long(info, 3), 0);
}

TEST_F(Plugin, RefusesAggregationAndOtherClasses) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(kPluginClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  Hold(factory);
  IUnknown* made = nullptr;
  // Any non-null outer object asks for aggregation; the factory itself will do, as it is expected
  // to be turned down.
  IUnknown* outer = factory;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&made)), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(made, nullptr);

  // RTLD_NOLOAD gives a handle to the copy that activation has already loaded and fails if there
  // is none. It still counts as a reference, which the dlclose at the end gives back.
  void* lib = ::dlopen(NUVO_PLUGIN_FILE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(lib);
  auto get = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(::dlsym(lib, "DllGetClassObject"));
  void* out = &out;
  // An interface ID stands in the class ID's place here: a valid GUID that names no class of the
  // library.
  EXPECT_EQ(get(IID_IPlugin, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  ::dlclose(lib);
}

TEST_F(Plugin, WalksTheMenuAsTheHostDoes) {
  IPlugin* plugin = Create();
  ASSERT_TRUE(plugin);
  ASSERT_EQ(CallMethod(plugin, kInitialize, PLUGIN_HWND{0}, static_cast<IDispatch*>(nullptr)), S_OK);
  IPluginMenu* top = TopMenu(plugin);
  ASSERT_TRUE(top);
  // Kind 1 goes with the entry that has others below it, kind 2 with the main menu's entry, whose
  // own list is empty.
  EXPECT_EQ(Long(top, kKind), 1);
  EXPECT_EQ(TextOf(top, kMenuCaption), kCaptionText);
  IPluginMenus* items = ItemsOf(top);
  ASSERT_TRUE(items);
  EXPECT_EQ(Long(items, kCount), 1);
  IPluginMenu* main = ItemAt(items, 0);
  ASSERT_TRUE(main);
  EXPECT_EQ(Long(main, kKind), 2);
  EXPECT_EQ(TextOf(main, kMenuCaption), "Главное меню");
  EXPECT_EQ(Long(ItemsOf(main), kCount), 0);

  // Out of range: an entry with no item, an empty caption and nothing below.
  for (LONG index : {1, -1, 100}) {
    // The host may ask for an index without checking the count, so the answer is S_OK and a usable
    // object, not null or an error.
    IPluginMenu* none = ItemAt(items, index);
    ASSERT_TRUE(none) << index;
    EXPECT_EQ(Long(none, kKind), 2);
    EXPECT_EQ(TextOf(none, kMenuCaption), "");
    EXPECT_EQ(Long(ItemsOf(none), kCount), 0);
  }

  // The flags the host reads: 1 at 5, 7 and 11, 0 at 22; the rest do nothing.
  for (auto [method, flag] : {std::pair{5, 1}, {7, 1}, {11, 1}, {22, 0}}) {
    // The flags are 16 bits wide, and a set one reads 1 rather than VARIANT_TRUE's -1. Starting at
    // -9 shows that the 0 at method 22 was really written.
    int16_t v = -9;
    EXPECT_EQ(CallMethod(top, method, &v), S_OK);
    EXPECT_EQ(v, flag) << method;
  }
  for (int method : {6, 8, 9, 10, 12, 16, 21, 23, 25}) EXPECT_EQ(CallMethod(top, method, LONG{1}), S_OK) << method;
  EXPECT_EQ(CallMethod(items, kMenus4, LONG{1}), S_OK);

  // Two calls: two objects over one tree.
  IPluginMenu* again = TopMenu(plugin);
  // Both objects are held, so the first one's address can't have been reused and different
  // pointers do mean different objects.
  EXPECT_NE(again, top);
  EXPECT_EQ(TextOf(again, kMenuCaption), kCaptionText);
}

TEST_F(Plugin, ItemByIdShowsItsBoxAndWritesNull) {
  IPlugin* plugin = Create();
  IPluginMenus* items = ItemsOf(TopMenu(plugin));
  // Starts non-null, so the null seen afterwards must come from the call, although the call fails.
  IPluginMenu* out = reinterpret_cast<IPluginMenu*>(&out);
  EXPECT_EQ(CallMethod(items, kItemByID, LONG{3}, &out), E_NOTIMPL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Get_Item_ByID"});
}

TEST_F(Plugin, FallsBackToDefaultScriptNextToTheHostAndWritesItBack) {
  IPlugin* plugin = Create();
  // SetUp points the registry at a file in a fresh temporary folder, so no path is stored yet and
  // loading has to fall back.
  ASSERT_EQ(CallMethod(plugin, kLoadSettings, LONG{0}), S_OK);
  // The folder is joined to the name without a separator, so it must end in one itself.
  std::string expected = text::AnsiToUtf8(win::ProgramFolder()) + "default.zss";
  EXPECT_EQ(DefaultScript(), expected);
  EXPECT_EQ(expected.find("//"), std::string::npos);
}

TEST_F(Plugin, InitializeRunsTheDefaultScriptAndExecutePopsUpItsMainMenu) {
  std::string project = Project("main.zsm", {{"Main", "", "window.alert(\"Main запущен\");"},
                                             {"Hello", "", "window.alert(\"Привет из меню\");"}},
                                {{"Привет", "Hello"}});
  SetDefaultScript(project);
  IPlugin* plugin = Create();
  ASSERT_EQ(CallMethod(plugin, kInitialize, PLUGIN_HWND{0}, static_cast<IDispatch*>(nullptr)), S_OK);
  // Main has already run when Initialize returns; its box is the only one so far.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Main запущен"});

  // The history is reached through free functions, not the fixture, so entries from earlier tests
  // are dropped first.
  vcl::ClearPopupHistory();
  vcl::Screen()->SetCursorPos({200, 100});
  IPluginMenu* top = TopMenu(plugin);
  EXPECT_EQ(CallMethod(top, kExecute, LONG{0}, LONG{0}), S_OK);
  EXPECT_TRUE(vcl::PopupHistory().empty()) << "the top entry pops up nothing";

  IPluginMenu* main = MainMenuEntry(plugin);
  ASSERT_EQ(CallMethod(main, kExecute, LONG{0}, LONG{0}), S_OK);
  ASSERT_EQ(vcl::PopupHistory().size(), 1u);
  // The menu opens 30 pixels left of the cursor and 5 above it: 200 - 30 = 170 and 100 - 5 = 95.
  EXPECT_EQ(vcl::PopupHistory()[0].X, 170);
  EXPECT_EQ(vcl::PopupHistory()[0].Y, 95);
  vcl::TPopupMenu* popup = vcl::OpenPopupMenu();
  ASSERT_TRUE(popup);
  ASSERT_EQ(popup->Items()->Count(), 1);
  EXPECT_EQ(text::AnsiToUtf8(popup->Items()->Items(0)->Caption()), "Привет");
  // Picking the item calls Hello in the script, so its box is added after Main's and is the last
  // one.
  EXPECT_TRUE(vcl::PickMenuItem(popup->Items()->Items(0)));
  EXPECT_EQ(BoxTexts().back(), "Привет из меню");

  // An entry out of range still pops the main menu up.
  IPluginMenu* none = ItemAt(ItemsOf(TopMenu(plugin)), 1);
  EXPECT_EQ(CallMethod(none, kExecute, LONG{0}, LONG{0}), S_OK);
  EXPECT_EQ(vcl::PopupHistory().size(), 2u);
  EXPECT_EQ(CallMethod(plugin, kTerminate), S_OK);
}

TEST_F(Plugin, MenuObjectsBeforeInitializeAndAfterTerminateDoNothing) {
  IPlugin* plugin = Create();
  vcl::ClearPopupHistory();
  // Before Initialize: no data module, no main menu to pop up.
  IPluginMenu* early = MainMenuEntry(plugin);
  // Execute reports S_OK even with nothing to show, so the empty history is what tells the
  // difference.
  EXPECT_EQ(CallMethod(early, kExecute, LONG{0}, LONG{0}), S_OK);
  EXPECT_TRUE(vcl::PopupHistory().empty());

  ASSERT_EQ(CallMethod(plugin, kInitialize, PLUGIN_HWND{0}, static_cast<IDispatch*>(nullptr)), S_OK);
  // These three are fetched before Terminate on purpose: the held references keep the objects
  // alive while the tree they look into goes away.
  IPluginMenu* top = TopMenu(plugin);
  IPluginMenus* items = ItemsOf(top);
  IPluginMenu* main = ItemAt(items, 0);
  ASSERT_EQ(CallMethod(plugin, kTerminate), S_OK);

  // The tree went with the runtime; the objects the host kept answer nothing.
  EXPECT_EQ(TextOf(top, kMenuCaption), "");
  EXPECT_EQ(TextOf(main, kMenuCaption), "");
  // The same list counted its one entry while the runtime was up; now it answers 0 and still hands
  // out an object for index 0.
  EXPECT_EQ(Long(items, kCount), 0);
  EXPECT_EQ(CallMethod(main, kExecute, LONG{0}, LONG{0}), S_OK);
  EXPECT_TRUE(vcl::PopupHistory().empty());
  IPluginMenu* gone = ItemAt(items, 0);
  EXPECT_EQ(TextOf(gone, kMenuCaption), "");
  // A new walk builds a new tree.
  EXPECT_EQ(TextOf(MainMenuEntry(plugin), kMenuCaption), "Главное меню");
}

TEST_F(Plugin, InitializeAgainEndsTheOldRuntimeFirst) {
  std::string project = Project("main.zsm", {{"Main", "", "window.alert(\"Main\");"}});
  SetDefaultScript(project);
  IPlugin* plugin = Create();
  ASSERT_EQ(CallMethod(plugin, kInitialize, PLUGIN_HWND{0}, static_cast<IDispatch*>(nullptr)), S_OK);
  IPluginMenu* first = MainMenuEntry(plugin);
  // A second instance shares the module's one runtime.
  IPlugin* second = Create();
  ASSERT_EQ(CallMethod(second, kInitialize, PLUGIN_HWND{0}, static_cast<IDispatch*>(nullptr)), S_OK);
  // One box from each Initialize: the second call ran Main again rather than joining the runtime
  // already there.
  EXPECT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(TextOf(first, kMenuCaption), "") << "the first runtime's entries are gone";
  EXPECT_EQ(TextOf(MainMenuEntry(second), kMenuCaption), "Главное меню");

  // After Terminate a new Initialize runs the default script again.
  ASSERT_EQ(CallMethod(second, kTerminate), S_OK);
  // The first instance can start the runtime again although the second one ended it, since neither
  // owns it. That makes the third box.
  ASSERT_EQ(CallMethod(plugin, kInitialize, PLUGIN_HWND{0}, static_cast<IDispatch*>(nullptr)), S_OK);
  EXPECT_EQ(BoxTexts().size(), 3u);
  EXPECT_EQ(CallMethod(plugin, kTerminate), S_OK);
}

TEST_F(Plugin, ScriptsInTheHostHaveNoDebugObject) {
  std::string project = Project("main.zsm", {{"Main", "", "window.alert(\"debug: \" + typeof debug + \", IO: \" + typeof IO);"}});
  SetDefaultScript(project);
  IPlugin* plugin = Create();
  ASSERT_EQ(CallMethod(plugin, kInitialize, PLUGIN_HWND{0}, static_cast<IDispatch*>(nullptr)), S_OK);
  // In the script, typeof gives "undefined" for an unknown name instead of raising an error, so
  // Main reaches its box whether or not debug exists.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"debug: undefined, IO: object"});
  EXPECT_EQ(CallMethod(plugin, kTerminate), S_OK);
}

TEST_F(Plugin, AForeignHostObjectConnectsNothing) {
  std::string project = Project("main.zsm", {{"Main", "", "window.alert(\"Main\");"}});
  SetDefaultScript(project);
  IPlugin* plugin = Create();
  // Not the host's application: its own class factory.
  IClassFactory* foreign = nullptr;
  ASSERT_EQ(CoGetClassObject(kPluginClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&foreign)),
            S_OK);
  Hold(foreign);
  IDispatch* notHost = nullptr;
  // What Initialize gets as the host is the plug-in's own IDispatch, an object that is not the
  // host's application.
  ASSERT_EQ(plugin->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&notHost)), S_OK);
  Hold(notHost);
  ASSERT_EQ(CallMethod(plugin, kInitialize, PLUGIN_HWND{12345}, notHost), S_OK);
  // Initialize still succeeds and the default script still runs, once.
  EXPECT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(CallMethod(plugin, kTerminate), S_OK);
}

TEST_F(Plugin, CanUnloadOnlyWithNoObjectAndNoRuntime) {
  IPlugin* plugin = Create();
  ASSERT_EQ(CallMethod(plugin, kInitialize, PLUGIN_HWND{0}, static_cast<IDispatch*>(nullptr)), S_OK);
  IPluginMenu* menu = nullptr;
  // Called directly rather than through TopMenu, which would put the entry among the held ones,
  // and the ReleaseAll below would free it.
  ASSERT_EQ(CallMethod(plugin, kMenu, &menu), S_OK);
  ReleaseAll();
  // The runtime still runs: the library must stay.
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(Loaded());
  EXPECT_EQ(Long(menu, kKind), 1) << "the entry the host kept still answers";

  // A menu entry the host keeps holds the library too.
  IPlugin* again = Create();
  // The first instance is already released, but the runtime belongs to the module, so a new
  // instance can end it.
  ASSERT_EQ(CallMethod(again, kTerminate), S_OK);
  ReleaseAll();
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  // This was the last reference into the library. The order matters: once the library is closed, a
  // Release would call code that is no longer mapped.
  menu->Release();
  EXPECT_EQ(CanUnloadNow(), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded()) << "CoFreeUnusedLibraries closes the library";

  // Loaded anew on the next request, with fresh globals.
  IPlugin* fresh = Create();
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(Loaded());
}

TEST_F(Plugin, SaveBeforeLoadKeepsTheSharedPath) {
  SetDefaultScript("/scripts/shared.zss");
  IPlugin* plugin = Create();
  // Nothing has been loaded, so saving must not replace the stored path with an empty one.
  EXPECT_EQ(CallMethod(plugin, kSaveSettings, LONG{0}), S_OK);
  EXPECT_EQ(DefaultScript(), "/scripts/shared.zss");
  // ApplySettings with no page leaves the path as loaded.
  ASSERT_EQ(CallMethod(plugin, kLoadSettings, LONG{0}), S_OK);
  EXPECT_EQ(CallMethod(plugin, kApplySettings), S_OK);
  // The registry is changed behind the plug-in's back. The save then brings back shared.zss, which
  // shows that Apply left the loaded path alone and that a save after a load does write.
  SetDefaultScript("/scripts/other.zss");
  EXPECT_EQ(CallMethod(plugin, kSaveSettings, LONG{0}), S_OK);
  EXPECT_EQ(DefaultScript(), "/scripts/shared.zss");
}

TEST_F(Plugin, SettingsPageStandsAloneOrIsEmbedded) {
  SetDefaultScript("/scripts/first.zss");
  IPlugin* plugin = Create();
  ASSERT_EQ(CallMethod(plugin, kLoadSettings, LONG{0}), S_OK);

  PLUGIN_HWND page = 0;
  ASSERT_EQ(CallMethod(plugin, kCreateSettingsPage, PLUGIN_HWND{0}, &page), S_OK);
  // The plug-in runs in the test's own process, so its window handle can be resolved to the form
  // object and examined directly.
  auto* alone = dynamic_cast<vcl::TForm*>(vcl::FindControl(reinterpret_cast<HWND>(page)));
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->BorderStyle(), vcl::bsDialog);
  EXPECT_EQ(alone->Parent(), nullptr);
  EXPECT_FALSE(alone->Visible()) << "the host shows the page";
  // Label2 carries the path the page shows; the test reads it here and later sets it in place of a
  // user's choice.
  auto* label = dynamic_cast<vcl::TControl*>(alone->FindComponent("Label2"));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->Caption(), "/scripts/first.zss");

  // Embedded into a host window: no border, re-parented, the path shown.
  auto window = std::make_unique<vcl::TForm>(nullptr);
  auto* host = vcl::NewComponent<vcl::TPanel>(window.get());
  host->SetParent(window.get());
  PLUGIN_HWND embedded = 0;
  ASSERT_EQ(CallMethod(plugin, kCreateSettingsPage, reinterpret_cast<PLUGIN_HWND>(host->Handle()), &embedded), S_OK);
  // The page made without a parent is moved into the panel, so alone and label stay valid and show
  // the change.
  EXPECT_EQ(embedded, page) << "the page is re-used";
  EXPECT_EQ(alone->BorderStyle(), vcl::bsNone);
  EXPECT_EQ(alone->Parent(), host);

  // The user picks another file; Apply takes it, only Save writes it.
  label->SetCaption("/scripts/picked.zss");
  EXPECT_EQ(CallMethod(plugin, kApplySettings), S_OK);
  EXPECT_EQ(DefaultScript(), "/scripts/first.zss");
  EXPECT_EQ(CallMethod(plugin, kSaveSettings, LONG{0}), S_OK);
  EXPECT_EQ(DefaultScript(), "/scripts/picked.zss");

  // The host's window goes, and the page with it: the next one is new.
  window.reset();
  EXPECT_EQ(vcl::FindControl(reinterpret_cast<HWND>(page)), nullptr);
  PLUGIN_HWND next = 0;
  ASSERT_EQ(CallMethod(plugin, kCreateSettingsPage, PLUGIN_HWND{0}, &next), S_OK);
  auto* renewed = dynamic_cast<vcl::TForm*>(vcl::FindControl(reinterpret_cast<HWND>(next)));
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->BorderStyle(), vcl::bsDialog);
  // The picked path outlives the page it was picked on and appears on the new one.
  EXPECT_EQ(dynamic_cast<vcl::TControl*>(renewed->FindComponent("Label2"))->Caption(), "/scripts/picked.zss");
}
}  // namespace
