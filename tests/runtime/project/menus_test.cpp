/*
 * Exercises the menu tree of a project: a list of menus, each holding items that can hold further
 * items of the same type. The objects are reference counted, so the tests read RefCount to see who
 * still holds one. An index outside the list gives a null pointer on reading and leaves the list
 * unchanged on inserting or deleting. One template runs the same list checks against a menu and
 * against an item, since both offer the same operations.
 */
#include <gtest/gtest.h>

#include "platform/com/ComPtr.h"
#include "runtime/project/MapMenus.h"

namespace {
TEST(MapMenus, NewMenusAreNamedNewMenu) {
  auto menus = com::MakeCom<TMapMenus>();
  EXPECT_EQ(menus->Add(), 0);
  EXPECT_EQ(menus->Add(), 1);
  ASSERT_EQ(menus->GetCount(), 2);
  EXPECT_EQ(menus->GetMenu(0)->Name, "New menu");
  EXPECT_EQ(menus->GetMenu(0)->GetCount(), 0);
  EXPECT_EQ(menus->GetMenu(2), nullptr);
  EXPECT_EQ(menus->GetMenu(-1), nullptr);
  menus->GetMenu(1)->Name = "Tools";
  EXPECT_EQ(menus->IndexOf("Tools"), 1);
  // Lookup is case sensitive: "Tools" is found at 1, "tools" gives -1.
  EXPECT_EQ(menus->IndexOf("tools"), -1);
  EXPECT_EQ(menus->IndexOf("New menu"), 0);
}

TEST(MapMenus, IsValidName) {
  auto menus = com::MakeCom<TMapMenus>();
  // Add answers the index of the new menu, so its result can go straight into GetMenu.
  menus->GetMenu(menus->Add())->Name = "Main_1";
  const std::pair<const char*, bool> cases[] = {
      {"Tools", true},
      {"_under_score_9", true},
      {"9start", true},
      {"Main_1", false},   // taken
      {"main_1", true},    // names compare exactly
      {"", false},
      {"two words", false},
      {"dash-ed", false},
      {"\xCC\xE5\xED\xFE", false},  // Cyrillic letters
      {"Tab\t", false},
  };
  for (auto [name, valid] : cases) EXPECT_EQ(menus->IsValidName(name), valid) << name;
}

TEST(MapMenus, DeleteReleasesButAScriptReferenceKeepsTheMenu) {
  auto menus = com::MakeCom<TMapMenus>();
  menus->Add();
  // The list holds one reference and this pointer takes a second, so the count is 2 until Delete
  // drops the list's share.
  com::ComPtr<TMapMenu> held(menus->GetMenu(0));
  EXPECT_EQ(held->RefCount(), 2);
  menus->Delete(5);
  menus->Delete(-1);
  EXPECT_EQ(menus->GetCount(), 1);
  menus->Delete(0);
  EXPECT_EQ(menus->GetCount(), 0);
  EXPECT_EQ(held->RefCount(), 1);
  EXPECT_EQ(held->Name, "New menu");
}

// The same list operations on a menu's items and on an item's children.
template <class T>
void CheckItemList(T& owner) {
  EXPECT_EQ(owner.AddItem("First"), 0);
  EXPECT_EQ(owner.AddItem("Second"), 1);
  ASSERT_EQ(owner.GetCount(), 2);
  TMapMenuItem* first = owner.GetItem(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Caption, "First");
  EXPECT_EQ(first->Function, "");
  EXPECT_EQ(first->ShortCut, "");
  EXPECT_EQ(first->Name, "");
  EXPECT_EQ(first->GetCount(), 0);
  EXPECT_EQ(first->GetGlyph(), nullptr);
  EXPECT_EQ(owner.GetItem(2), nullptr);
  EXPECT_EQ(owner.GetItem(-1), nullptr);

  owner.GetItem(1)->Name = "second";
  EXPECT_EQ(owner.IndexOfName("second"), 1);
  EXPECT_EQ(owner.IndexOfName("Second"), -1);
  // Item 0 still has an empty name, so an empty search text matches it instead of giving -1.
  EXPECT_EQ(owner.IndexOfName(""), 0);

  auto extra = com::MakeCom<TMapMenuItem>("Extra");
  owner.Insert(3, extra.Get());  // past Count: nothing
  owner.Insert(-1, extra.Get());
  EXPECT_EQ(owner.GetCount(), 2);
  // A refused insert must not take a reference, otherwise the item would never be freed.
  EXPECT_EQ(extra->RefCount(), 1);
  owner.Insert(2, extra.Get());  // at Count: appends
  owner.Insert(0, extra.Get());
  ASSERT_EQ(owner.GetCount(), 4);
  // One reference belongs to this function and one to each of the two places in the list.
  EXPECT_EQ(extra->RefCount(), 3);
  EXPECT_EQ(owner.GetItem(0), extra.Get());
  EXPECT_EQ(owner.GetItem(3), extra.Get());

  owner.Delete(4);
  EXPECT_EQ(owner.GetCount(), 4);
  owner.Delete(0);
  // The first deletion moved everything down by one, so the second copy of the item now sits at 2
  // instead of 3.
  owner.Delete(2);
  EXPECT_EQ(owner.GetCount(), 2);
  EXPECT_EQ(extra->RefCount(), 1);
  EXPECT_EQ(owner.GetItem(0)->Caption, "First");
}

TEST(MapMenus, MenuItemsListOperations) {
  auto menu = com::MakeCom<TMapMenu>();
  CheckItemList(*menu);
}

TEST(MapMenus, ItemChildrenListOperations) {
  auto item = com::MakeCom<TMapMenuItem>("Parent");
  EXPECT_EQ(item->Caption, "Parent");
  CheckItemList(*item);
}

TEST(MapMenus, InsertRefusesToMakeALoop) {
  auto top = com::MakeCom<TMapMenuItem>("Top");
  top->AddItem("Child");
  TMapMenuItem* child = top->GetItem(0);
  child->AddItem("Grandchild");
  TMapMenuItem* grandchild = child->GetItem(0);
  // Each of these calls would put an item somewhere beneath itself. With counted references such a
  // ring would keep itself alive, so all four are refused and the counts below stay as they were.
  top->Insert(0, top.Get());
  child->Insert(0, top.Get());
  grandchild->Insert(0, top.Get());
  grandchild->Insert(0, grandchild);
  EXPECT_EQ(top->GetCount(), 1);
  EXPECT_EQ(child->GetCount(), 1);
  EXPECT_EQ(grandchild->GetCount(), 0);
  EXPECT_EQ(top->RefCount(), 1);
  // The same item twice in one tree is no loop.
  top->Insert(1, grandchild);
  EXPECT_EQ(top->GetCount(), 2);
  // The item is now held by the lists of both child and top.
  EXPECT_EQ(grandchild->RefCount(), 2);
}

TEST(MapMenus, ItemOutlivesItsParentWhileHeld) {
  com::ComPtr<TMapMenuItem> child;
  {
    auto menu = com::MakeCom<TMapMenu>();
    menu->AddItem("Top");
    menu->GetItem(0)->AddItem("Child");
    child = menu->GetItem(0)->GetItem(0);
    EXPECT_EQ(child->RefCount(), 2);
  }
  // Leaving the block freed the menu, which released its item, which in turn released the child;
  // the reference taken here is the last one.
  EXPECT_EQ(child->RefCount(), 1);
  EXPECT_EQ(child->Caption, "Child");
}

TEST(MapMenus, TargetsAreKept) {
  auto menus = com::MakeCom<TMapMenus>();
  EXPECT_FALSE(menus->ClickHandler());
  EXPECT_EQ(menus->MainMenu(), nullptr);
  EXPECT_EQ(menus->PopupMenu(), nullptr);
  EXPECT_EQ(menus->ToolBarHost(), nullptr);
  int clicks = 0;
  // The handler captures the counter by reference, so calling it through the stored copy still
  // changes the local variable.
  menus->SetClickHandler([&](vcl::TObject*) { ++clicks; });
  ASSERT_TRUE(menus->ClickHandler());
  menus->ClickHandler()(nullptr);
  EXPECT_EQ(clicks, 1);
}
}  // namespace
