/*
 * Exercises a list of untyped pointers: editing by index, searching, sorting, range errors and the
 * notifications a derived list receives. Most tests compare the whole contents after a change, so
 * a misplaced neighbour shows up as well as a wrong return value. The items are addresses of a few
 * shared integers, which the list does not own. Recorder overrides the notification hook to log
 * what happens, and its log fixes both which events occur and their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/Lists.h"

namespace {
using vcl::EListError;
using vcl::TList;

// The lists hold the addresses of these; the values matter for sorting and for the notification
// log.
int a = 1, b = 2, c = 3, d = 4;

std::vector<void*> Items(const TList& l) { return l.List(); }

TEST(TList, AddInsertDeleteRemove) {
  TList l;
  EXPECT_EQ(l.Add(&a), 0);
  EXPECT_EQ(l.Add(&c), 1);
  l.Insert(1, &b);
  l.Insert(3, &d);  // at the end
  EXPECT_EQ(Items(l), (std::vector<void*>{&a, &b, &c, &d}));
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Items(2), &c);
  EXPECT_EQ(l[3], &d);
  EXPECT_EQ(l.Get<int>(1), &b);
  EXPECT_EQ(l.First(), &a);
  EXPECT_EQ(l.Last(), &d);

  l.Delete(0);
  EXPECT_EQ(Items(l), (std::vector<void*>{&b, &c, &d}));
  // Remove returns the index the item had, which is 2 once the first item is gone, or -1 when it
  // is not found.
  EXPECT_EQ(l.Remove(&d), 2);
  EXPECT_EQ(l.Remove(&a), -1);
  EXPECT_EQ(l.IndexOf(&c), 1);
  EXPECT_EQ(l.IndexOf(&a), -1);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(TList, DuplicatesAndNullItems) {
  TList l;
  l.Add(&a);
  l.Add(nullptr);
  l.Add(&a);
  EXPECT_EQ(l.IndexOf(&a), 0);
  // Null is an ordinary item that can be found and counted until Pack drops it.
  EXPECT_EQ(l.IndexOf(nullptr), 1);
  EXPECT_EQ(l.Remove(&a), 0);  // the first one only
  EXPECT_EQ(Items(l), (std::vector<void*>{nullptr, &a}));
  l.Pack();
  EXPECT_EQ(Items(l), (std::vector<void*>{&a}));
}

TEST(TList, ExchangeAndMove) {
  TList l;
  for (int* p : {&a, &b, &c, &d}) l.Add(p);
  l.Exchange(0, 3);
  EXPECT_EQ(Items(l), (std::vector<void*>{&d, &b, &c, &a}));
  // The target index counts after the item has been taken out: d, b, c, a without d is b, c, a,
  // and inserting at 2 gives b, c, d, a.
  l.Move(0, 2);
  EXPECT_EQ(Items(l), (std::vector<void*>{&b, &c, &d, &a}));
  l.Move(3, 0);
  EXPECT_EQ(Items(l), (std::vector<void*>{&a, &b, &c, &d}));
  l.Move(1, 1);
  EXPECT_EQ(Items(l), (std::vector<void*>{&a, &b, &c, &d}));
}

// With two items the valid indexes are 0 and 1, but Insert also accepts 2, which appends.
// SetCapacity may not go below the count.
TEST(TList, BadIndexesRaiseListError) {
  TList l;
  l.Add(&a);
  l.Add(&b);
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"Items(-1)", [&] { l.Items(-1); }},
      {"Items(Count)", [&] { l.Items(2); }},
      {"SetItems(2)", [&] { l.SetItems(2, &c); }},
      {"Insert(-1)", [&] { l.Insert(-1, &c); }},
      {"Insert(Count+1)", [&] { l.Insert(3, &c); }},
      {"Delete(2)", [&] { l.Delete(2); }},
      {"Delete(-1)", [&] { l.Delete(-1); }},
      {"Exchange(0,2)", [&] { l.Exchange(0, 2); }},
      {"Exchange(-1,0)", [&] { l.Exchange(-1, 0); }},
      {"Move(0,2)", [&] { l.Move(0, 2); }},
      {"Move(2,0)", [&] { l.Move(2, 0); }},
      {"SetCount(-1)", [&] { l.SetCount(-1); }},
      {"SetCapacity(1)", [&] { l.SetCapacity(1); }},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(c.call(), EListError) << c.name;
    // A failed call changes nothing.
    EXPECT_EQ(Items(l), (std::vector<void*>{&a, &b})) << c.name;
  }
  TList empty;
  EXPECT_THROW(empty.First(), EListError);
  EXPECT_THROW(empty.Last(), EListError);
  try {
    l.Items(5);
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
}

TEST(TList, SetCountGrowsWithNullItemsAndShrinks) {
  TList l;
  l.Add(&a);
  l.SetCount(3);
  EXPECT_EQ(Items(l), (std::vector<void*>{&a, nullptr, nullptr}));
  l.SetCount(1);
  EXPECT_EQ(Items(l), (std::vector<void*>{&a}));
  l.SetCapacity(100);
  EXPECT_GE(l.Capacity(), 100);
}

// Orders by the values pointed to, not by address. The difference cannot overflow for values from
// 1 to 4.
int CompareInts(void* x, void* y) { return *static_cast<int*>(x) - *static_cast<int*>(y); }

TEST(TList, SortAndAssign) {
  TList l;
  for (int* p : {&c, &a, &d, &b}) l.Add(p);
  l.Sort(CompareInts);
  EXPECT_EQ(Items(l), (std::vector<void*>{&a, &b, &c, &d}));
  TList copy;
  copy.Add(&d);
  copy.Assign(l);
  EXPECT_EQ(Items(copy), Items(l));
  // Assigning a list to itself must keep its items; clearing the target before copying would lose
  // them.
  copy.Assign(copy);
  EXPECT_EQ(copy.Count(), 4);
}

// An owning list as the class library derives them.
class Recorder : public TList {
 public:
  // Clear has to run here, while the object is still a Recorder. Called from the base destructor,
  // the virtual call would no longer reach this Notify.
  ~Recorder() override { Clear(); }
  std::vector<std::string> log;

 protected:
  // The action serves as an index into kNames, so the names must follow the enumerator values. The
  // item is dereferenced, which relies on the list not notifying for null items.
  void Notify(void* item, vcl::TListNotification action) override {
    static const char* kNames[] = {"added", "extracted", "deleted"};
    log.push_back(std::string(kNames[action]) + " " + std::to_string(*static_cast<int*>(item)));
  }
};

TEST(TList, NotifiesAddsDeletesAndExtracts) {
  Recorder r;
  r.Add(&a);
  r.Add(nullptr);
  r.Insert(0, &b);
  // Replacing an item reports the old one as deleted and then the new one as added: "deleted 2",
  // "added 3".
  r.SetItems(0, &c);
  EXPECT_EQ(r.Extract(&a), &a);
  // Extracting an item that is not in the list returns null and logs nothing.
  EXPECT_EQ(r.Extract(&d), nullptr);
  r.Remove(&c);
  r.Add(&d);
  r.Add(&b);
  r.Clear();  // from the last item back
  EXPECT_EQ(r.log, (std::vector<std::string>{"added 1", "added 2", "deleted 2", "added 3",
                                              "extracted 1", "deleted 3", "added 4", "added 2",
                                              "deleted 2", "deleted 4"}));
  EXPECT_EQ(r.Count(), 0);
}
}  // namespace
