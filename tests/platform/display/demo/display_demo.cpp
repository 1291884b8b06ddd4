// A small program on the class library, for trying the display by hand and
// for the display tests: a main form with a menu, an edit, a memo, a combo
// box and a button whose click shows a message box. It reports on stdout
// (UTF-8, one line each): where its controls are on the screen, the edit's
// text as it changes, the close query, and its end.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

using namespace vcl;

namespace {
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void SayPlace(const char* name, TControl& c) {
  TPoint centre = c.ClientToScreen({c.ClientWidth() / 2, c.ClientHeight() / 2});
  Say(std::string("at ") + name + " " + std::to_string(centre.X) + " " + std::to_string(centre.Y));
}

TMenuItem* AddItem(TMenuItem* parent, const char* utf8, TNotifyEvent onClick = {}) {
  auto* item = NewComponent<TMenuItem>(parent);
  item->SetCaption(text::Utf8ToAnsi(utf8));
  item->OnClick = std::move(onClick);
  parent->Add(item);
  return item;
}
}  // namespace

// The demo's colours: the tests look for them on the screen.
constexpr TColor kFormColor = 0x00C08040;
constexpr TColor kPanelColor = 0x000000C0;

int main() {
  Application()->Initialize();
  Application()->SetTitle("Nuvo demo");
  TForm* main = CreateForm<TForm>();
  main->SetName("Main");
  main->SetCaption(text::Utf8ToAnsi("Nuvo display demo — окно"));
  main->SetBounds(40, 40, 480, 320);
  main->SetColor(kFormColor);

  auto* menu = NewComponent<TMainMenu>(main);
  TMenuItem* file = AddItem(menu->Items(), "&Файл");
  AddItem(file, "&Привет", [](TObject*) { ShowMessage(text::Utf8ToAnsi("Привет из меню")); });
  AddItem(file, "&Второе окно", [main](TObject*) {
    // A window of its own that stays on top and is freed when closed.
    auto* second = NewComponent<TForm>(main);
    second->SetCaption(text::Utf8ToAnsi("Второе окно"));
    second->SetFormStyle(fsStayOnTop);
    second->SetBounds(300, 200, 240, 120);
    second->SetColor(clYellow);
    second->OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };
    second->OnDestroy = [](TObject*) { Say("second freed"); };
    second->Show();
    Say("second shown");
  });
  AddItem(file, "&Модальное", [main](TObject*) {
    TForm dialog(main);
    dialog.SetCaption(text::Utf8ToAnsi("Модальное окно"));
    dialog.SetBorderStyle(bsDialog);
    dialog.SetBounds(120, 120, 260, 140);
    dialog.SetColor(clLime);
    auto* ok = NewComponent<TButton>(&dialog);
    ok->SetParent(&dialog);
    ok->SetBounds(90, 50, 75, 25);
    ok->SetCaption("OK");
    ok->SetModalResult(mrOk);
    Say("modal shown");
    Say("modal " + std::to_string(dialog.ShowModal()));
  });
  AddItem(file, "&Из потока", [](TObject*) {
    // Another thread posts to the loop, which sleeps on the display meanwhile.
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      PostMessageProc([] { Say("posted from a thread"); });
    }).detach();
  });
  AddItem(file, "-");
  AddItem(file, "&Выход", [main](TObject*) { main->Close(); });
  TMenuItem* help = AddItem(menu->Items(), "&Справка");
  AddItem(help, "&О программе", [](TObject*) { ShowMessage(text::Utf8ToAnsi("О программе: демо")); });
  main->SetMenu(menu);

  auto* edit = NewComponent<TEdit>(main);
  edit->SetName("Edit1");
  edit->SetParent(main);
  edit->SetBounds(16, 16, 200, 21);
  edit->OnChange = [edit](TObject*) { Say("edit " + text::AnsiToUtf8(edit->Text())); };

  auto* memo = NewComponent<TMemo>(main);
  memo->SetName("Memo1");
  memo->SetParent(main);
  memo->SetBounds(16, 48, 200, 100);
  memo->SetAnchors({akLeft, akTop, akBottom});
  memo->OnChange = [memo](TObject*) {
    AnsiString lines;
    for (int i = 0; i < memo->Lines().Count(); ++i) lines += (i ? "|" : "") + memo->Lines()[i];
    Say("memo " + text::AnsiToUtf8(lines));
  };
  memo->OnDblClick = [](TObject*) { Say("dblclick Memo1"); };
  auto* popup = NewComponent<TPopupMenu>(main);
  // The popup's items, made anew on every tick of a timer once asked to:
  // an open menu must never touch the items that went.
  auto* rebuild = NewComponent<TTimer>(main);
  rebuild->SetEnabled(false);
  rebuild->SetInterval(100);
  auto generation = std::make_shared<int>(0);
  auto fill = [popup, memo, rebuild, generation] {
    popup->Items()->Clear();
    int made = ++*generation;
    if (rebuild->Enabled()) Say("popup generation " + std::to_string(made));
    AddItem(popup->Items(), "&Очистить", [memo, made](TObject*) {
      memo->Lines().Clear();
      Say("popup cleared " + std::to_string(made));
    });
    AddItem(popup->Items(), "&Вставить строку", [memo](TObject*) { memo->Lines().Add("popup"); });
    AddItem(popup->Items(), "&Обновлять", [rebuild](TObject*) {
      rebuild->SetEnabled(true);
      Say("popup rebuilding");
    });
  };
  fill();
  rebuild->OnTimer = [fill](TObject*) { fill(); };
  memo->SetPopupMenu(popup);
  Say("popup item " + std::to_string(popup->Render().Entries.front().Rect.Height()));
  memo->OnMouseWheel = [](TObject*, TShiftState, int delta, TPoint, bool& handled) {
    Say("wheel " + std::to_string(delta));
    handled = true;
  };

  auto* combo = NewComponent<TComboBox>(main);
  combo->SetName("Combo1");
  combo->SetParent(main);
  combo->SetBounds(240, 48, 150, 21);
  for (const char* s : {"Один", "Два", "Три"}) combo->Items().Add(text::Utf8ToAnsi(s));
  combo->OnChange = [combo](TObject*) { Say("combo " + text::AnsiToUtf8(combo->Text())); };

  auto* button = NewComponent<TButton>(main);
  button->SetName("Button1");
  button->SetParent(main);
  button->SetBounds(240, 16, 100, 25);
  button->SetCaption(text::Utf8ToAnsi("Показать"));
  button->OnClick = [](TObject*) {
    Say("click Button1");
    ShowMessage(text::Utf8ToAnsi("Кнопка нажата"));
    Say("box closed");
  };

  // A block of one colour at the bottom right, held there by its anchors.
  auto* panel = NewComponent<TPanel>(main);
  panel->SetName("Panel1");
  panel->SetParent(main);
  panel->SetBevelOuter(bvNone);
  panel->SetColor(kPanelColor);
  panel->SetBounds(main->ClientWidth() - 60, main->ClientHeight() - 40, 50, 30);
  panel->SetAnchors({akRight, akBottom});

  main->OnCloseQuery = [](TObject*, bool& CanClose) {
    Say("closequery");
    CanClose = true;
  };
  main->OnResize = [main, panel](TObject*) {
    Say("size " + std::to_string(main->ClientWidth()) + " " + std::to_string(main->ClientHeight()));
    SayPlace("Panel1", *panel);
  };
  main->Show();
  SayPlace("Edit1", *edit);
  SayPlace("Memo1", *memo);
  SayPlace("Combo1", *combo);
  SayPlace("Button1", *button);
  SayPlace("Panel1", *panel);
  TPoint bar = main->ClientToScreen({0, 0});
  Say("at Menu " + std::to_string(bar.X + 14) + " " + std::to_string(bar.Y - TForm::kMenuBarHeight / 2));
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(TFont());
  int second = bar.X + scratch.Canvas().TextWidth(StripHotkey(file->Caption())) + 12 + 14;
  Say("at Menu2 " + std::to_string(second) + " " + std::to_string(bar.Y - TForm::kMenuBarHeight / 2));
  TRect box = main->CloseBoxRect();
  Say("at CloseBox " + std::to_string(main->Left() + (box.Left + box.Right) / 2) + " " +
      std::to_string(main->Top() + (box.Top + box.Bottom) / 2));
  Say("at Caption " + std::to_string(main->Left() + 100) + " " +
      std::to_string(main->Top() + main->FrameWidth() + main->CaptionHeight() / 2));
  TRect work = Screen()->WorkAreaRect();
  Say("screen " + std::to_string(Screen()->Width()) + " " + std::to_string(Screen()->Height()) + " work " +
      std::to_string(work.Width()) + " " + std::to_string(work.Height()));
  Say("ready");
  Application()->Run();
  Say("ended");
  return 0;
}
