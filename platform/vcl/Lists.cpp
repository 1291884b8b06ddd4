/*
 * Keeps ordered lists of borrowed pointers and of text lines, and turns the lines to and from
 * plain and comma-separated text. The pointer list reports changes item by item through Notify.
 * The abstract string list builds its operations on virtual primitives such as Get, Insert and
 * Delete, so another store of lines gains the rest by supplying those. The concrete string list
 * brackets its edits with Changing and Changed, which stay silent during an update; the outermost
 * BeginUpdate and EndUpdate raise one notice each instead. In sorted mode binary search places new
 * lines, so inserting or rewriting at a chosen index is refused.
 */
#include "platform/vcl/Lists.h"

#include <algorithm>
#include <numeric>

namespace vcl {
namespace {
AnsiString WithIndex(const char* what, int index) {
  return AnsiString(what) + " (" + std::to_string(index) + ")";
}

constexpr const char* kIndexError = "List index out of bounds";
constexpr const char* kDuplicateError = "String list does not allow duplicates";
constexpr const char* kSortedError = "Operation not allowed on sorted list";
}  // namespace

// ---- TList

void TList::Check(int index) const {
  if (index < 0 || index >= Count()) throw EListError(WithIndex(kIndexError, index));
}

int TList::Add(void* item) {
  items_.push_back(item);
  // A null item takes a slot but is not reported, here and in Insert, Delete and SetItems.
  if (item) Notify(item, lnAdded);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  // Count itself is allowed and appends, which is why Check is not used here.
  if (index < 0 || index > Count()) throw EListError(WithIndex(kIndexError, index));
  items_.insert(items_.begin() + index, item);
  if (item) Notify(item, lnAdded);
}

void TList::Delete(int index) {
  Check(index);
  // The pointer is saved and the slot erased first, so Notify sees a list that no longer holds the
  // item.
  void* item = items_[index];
  items_.erase(items_.begin() + index);
  if (item) Notify(item, lnDeleted);
}

int TList::Remove(void* item) {
  int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void* TList::Extract(void* item) {
  int index = IndexOf(item);
  if (index < 0) return nullptr;
  items_.erase(items_.begin() + index);
  Notify(item, lnExtracted);
  return item;
}

int TList::IndexOf(const void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Clear() {
  // From the end, one at a time, so Notify always sees a consistent list.
  while (!items_.empty()) Delete(Count() - 1);
  // Clear also asks the vector to give its storage back, so a capacity reserved earlier may be
  // lost.
  items_.shrink_to_fit();
}

void TList::Exchange(int index1, int index2) {
  Check(index1);
  Check(index2);
  std::swap(items_[index1], items_[index2]);
}

// newIndex is the item's final position, counted after it has been taken out: moving 0 to 2 in A B
// C gives B C A. No Notify is sent, since the item never leaves the list for good.
void TList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  Check(newIndex);
  Check(curIndex);
  void* item = items_[curIndex];
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, item);
}

void TList::Pack() {
  // Null items were never announced, so they can go without a Notify.
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void TList::Sort(TListSortCompare compare) {
  if (!compare) return;
  // A stable merge never reads outside the list, even for a careless compare.
  std::stable_sort(items_.begin(), items_.end(),
                   [compare](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::Assign(const TList& source) {
  if (&source == this) return;
  // The pointers are copied before Clear, because a Notify it triggers might change the source
  // list.
  std::vector<void*> copy = source.items_;
  Clear();
  for (void* item : copy) Add(item);
}

void TList::SetCount(int count) {
  if (count < 0) throw EListError(WithIndex("List count out of bounds", count));
  while (Count() > count) Delete(Count() - 1);
  // Shrinking has gone through Delete above, so each lost item was reported; this resize only adds
  // null slots, silently.
  items_.resize(static_cast<size_t>(count), nullptr);
}

void TList::SetCapacity(int capacity) {
  if (capacity < Count()) throw EListError(WithIndex("List capacity out of bounds", capacity));
  // reserve only grows, so a value between Count and the present capacity changes nothing.
  items_.reserve(static_cast<size_t>(capacity));
}

void* TList::Items(int index) const {
  Check(index);
  return items_[index];
}

void TList::SetItems(int index, void* item) {
  Check(index);
  void* old = items_[index];
  if (old == item) return;
  // The slot is overwritten before either notice, so a handler for the old item already finds the
  // new one in its place.
  items_[index] = item;
  if (old) Notify(old, lnDeleted);
  if (item) Notify(item, lnAdded);
}

// ---- TStrings

void TStrings::IndexError(int index) const {
  throw EStringListError(WithIndex(kIndexError, index));
}

int TStrings::CompareStrings(const AnsiString& a, const AnsiString& b) const {
  return text::AnsiCompareText(a, b);
}

// Replaces a line by deleting and inserting it again. The object is fetched first because it goes
// with the deleted line.
void TStrings::Put(int index, const AnsiString& s) {
  void* object = GetObject(index);
  Delete(index);
  InsertObject(index, s, object);
}

void* TStrings::GetObject(int) const { return nullptr; }

// Without an override objects are dropped here and GetObject answers null, so a list that keeps
// objects must override both.
void TStrings::PutObject(int, void*) {}

// Relies on Insert for the line itself. A derived class whose Insert calls InsertObject, as
// TStringList does, must override this one too, or the two would call each other without end.
void TStrings::InsertObject(int index, const AnsiString& s, void* object) {
  Insert(index, s);
  PutObject(index, object);
}

int TStrings::Add(const AnsiString& s) {
  int index = Count();
  Insert(index, s);
  return index;
}

int TStrings::AddObject(const AnsiString& s, void* object) {
  int index = Add(s);
  PutObject(index, object);
  return index;
}

int TStrings::IndexOf(const AnsiString& s) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

void TStrings::Exchange(int index1, int index2) {
  // The update is closed on the failure path as well; a count left above zero would silence later
  // change notices.
  BeginUpdate();
  try {
    // Line and object at index1 are saved first, since the next Put overwrites that line.
    AnsiString s = Get(index1);
    void* o = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  // Checked while the line is still in the list, so that a bad target fails before anything is
  // deleted.
  if (newIndex < 0 || newIndex >= Count()) IndexError(newIndex);
  BeginUpdate();
  try {
    AnsiString s = Get(curIndex);
    void* o = GetObject(curIndex);
    Delete(curIndex);
    try {
      InsertObject(newIndex, s, o);
    } catch (...) {
      // Put the line back rather than lose it.
      InsertObject(curIndex, s, o);
      throw;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TStrings& source) {
  if (&source == this) return;
  BeginUpdate();
  try {
    Clear();
    // AddStrings opens a nested update, which raises no notice of its own because the count is
    // already above zero.
    AddStrings(source);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::AddStrings(const TStrings& source) {
  BeginUpdate();
  try {
    // Counted once, so a list may add itself.
    for (int i = 0, n = source.Count(); i < n; ++i) AddObject(source.Get(i), source.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::IndexOfName(const AnsiString& name) const {
  for (int i = 0, n = Count(); i < n; ++i) {
    AnsiString line = Get(i);
    size_t eq = line.find('=');
    // A line without "=" has no name and is skipped; "=x" has the empty name.
    if (eq != AnsiString::npos && CompareStrings(line.substr(0, eq), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const void* object) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (GetObject(i) == object) return i;
  return -1;
}

bool TStrings::Equals(const TStrings& other) const {
  int n = Count();
  if (n != other.Count()) return false;
  // Plain comparison rather than CompareStrings, so "A" and "a" differ here even where IndexOf
  // treats them as equal. Objects are not compared.
  for (int i = 0; i < n; ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

AnsiString TStrings::Names(int index) const {
  AnsiString line = Get(index);
  size_t eq = line.find('=');
  return eq == AnsiString::npos ? AnsiString() : line.substr(0, eq);
}

AnsiString TStrings::ValueFromIndex(int index) const {
  AnsiString line = Get(index);
  size_t eq = line.find('=');
  return eq == AnsiString::npos ? AnsiString() : line.substr(eq + 1);
}

AnsiString TStrings::Values(const AnsiString& name) const {
  int i = IndexOfName(name);
  return i < 0 ? AnsiString() : ValueFromIndex(i);
}

void TStrings::SetValues(const AnsiString& name, const AnsiString& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  if (i < 0) Add(name + "=" + value);
  else Put(i, name + "=" + value);
}

AnsiString TStrings::Text() const {
  AnsiString out;
  for (int i = 0, n = Count(); i < n; ++i) {
    out += Get(i);
    out += "\r\n";
  }
  return out;
}

// Each pass takes the text up to a break and then steps over one break: "a", CR LF, CR LF, "b"
// gives "a", "" and "b". CR is tested before LF, so CR LF counts once while LF CR counts as two
// breaks. When the last break ends the text, the loop stops and adds no empty line.
void TStrings::SetText(const AnsiString& text) {
  BeginUpdate();
  try {
    Clear();
    size_t i = 0, n = text.size();
    while (i < n) {
      size_t start = i;
      while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
      Add(text.substr(start, i - start));
      if (i < n && text[i] == '\r') ++i;
      if (i < n && text[i] == '\n') ++i;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

namespace {
// Control characters count as blanks too. The cast matters where char is signed: the Windows-1251
// byte 0xC0 would be -64 and pass for a blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

AnsiString Quoted(const AnsiString& s) {
  AnsiString out = "\"";
  for (char c : s) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}
}  // namespace

AnsiString TStrings::CommaText() const {
  int n = Count();
  // A single empty line must not read back as no line at all.
  if (n == 1 && Get(0).empty()) return "\"\"";
  AnsiString out;
  for (int i = 0; i < n; ++i) {
    AnsiString s = Get(i);
    // An empty line among others needs no quotes, as the commas mark its place: two empty lines
    // give "," and read back as two.
    bool quote = std::any_of(s.begin(), s.end(), [](char c) { return IsBlank(c) || c == '"' || c == ','; });
    if (i) out += ',';
    out += quote ? Quoted(s) : s;
  }
  return out;
}

// Reads one item per pass, then skips blanks and at most one comma. Both a b and a,b give two
// items, while a,,b gives three with an empty one in the middle. A quoted "x""y" reads as x"y.
void TStrings::SetCommaText(const AnsiString& text) {
  BeginUpdate();
  try {
    Clear();
    size_t i = 0, n = text.size();
    auto skipBlanks = [&] {
      while (i < n && IsBlank(text[i])) ++i;
    };
    skipBlanks();
    while (i < n) {
      AnsiString item;
      if (text[i] == '"') {
        // Doubled quotes stand for one; an unclosed quote runs to the end.
        ++i;
        while (i < n) {
          if (text[i] == '"') {
            // The next character decides: a second quote is part of the item, anything else means
            // this one closed it.
            if (i + 1 < n && text[i + 1] == '"') {
              item += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          item += text[i++];
        }
      } else {
        while (i < n && !IsBlank(text[i]) && text[i] != ',') item += text[i++];
      }
      Add(item);
      skipBlanks();
      if (i < n && text[i] == ',') {
        ++i;
        // A trailing comma stands for one more, empty item.
        if (i == n) Add("");
        skipBlanks();
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::LoadFromStream(TStream& stream) {
  // With nothing left to read, bytes stays empty and SetText just clears the list.
  int64_t size = stream.Size() - stream.Position();
  AnsiString bytes;
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    // Read what is there: a stream may end sooner than its size said.
    bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), size)));
  }
  SetText(bytes);
}

void TStrings::SaveToStream(TStream& stream) const {
  AnsiString text = Text();
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStrings::LoadFromFile(const AnsiString& fileName) {
  TFileStream f(fileName, fmOpenRead);
  LoadFromStream(f);
}

void TStrings::SaveToFile(const AnsiString& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

void TStrings::BeginUpdate() {
  // The count is raised before SetUpdateState runs, so Changing and Changed are already silent by
  // then.
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  // A surplus EndUpdate is ignored and cannot drive the count below zero.
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) SetUpdateState(false);
}

// ---- TStringList

TStringList::~TStringList() {
  // No change notices from a list being destroyed.
  OnChange = nullptr;
  OnChanging = nullptr;
}

void TStringList::Check(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
}

void TStringList::Changing() {
  // Inside an update the single edits stay silent; SetUpdateState speaks for the whole group.
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

// Calls the closures directly, because Changing would stay silent: the count is already 1 when an
// update opens. OnChange fires at the end even if nothing was altered.
void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    if (OnChanging) OnChanging(this);
  } else if (OnChange) {
    OnChange(this);
  }
}

int TStringList::CompareStrings(const AnsiString& a, const AnsiString& b) const {
  return caseSensitive_ ? text::AnsiCompareStr(a, b) : text::AnsiCompareText(a, b);
}

AnsiString TStringList::Get(int index) const {
  Check(index);
  return items_[index].text;
}

void TStringList::Put(int index, const AnsiString& s) {
  // New text could break the order that Find depends on.
  if (sorted_) throw EStringListError(kSortedError);
  Check(index);
  Changing();
  items_[index].text = s;
  Changed();
}

void* TStringList::GetObject(int index) const {
  Check(index);
  return items_[index].object;
}

// Allowed on a sorted list, since objects play no part in the order.
void TStringList::PutObject(int index, void* object) {
  Check(index);
  Changing();
  items_[index].object = object;
  Changed();
}

void TStringList::Insert(int index, const AnsiString& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const AnsiString& s, void* object) {
  if (sorted_) throw EStringListError(kSortedError);
  if (index < 0 || index > Count()) IndexError(index);
  InsertItem(index, s, object);
}

// Does not check sorted_ or the index: InsertObject checks both beforehand, and AddObject passes
// either Count or the place Find chose.
void TStringList::InsertItem(int index, const AnsiString& s, void* object) {
  Changing();
  items_.insert(items_.begin() + index, Item{s, object});
  Changed();
}

void TStringList::Delete(int index) {
  Check(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

int TStringList::Add(const AnsiString& s) { return AddObject(s, nullptr); }

int TStringList::AddObject(const AnsiString& s, void* object) {
  int index = Count();
  if (sorted_) {
    // Find sets index even when the line is absent, which gives the insertion point. With
    // dupAccept a new line goes before its equals.
    if (Find(s, index)) {
      // The existing line keeps its own object; the one passed in is not stored.
      if (duplicates_ == dupIgnore) return index;
      if (duplicates_ == dupError) throw EStringListError(kDuplicateError);
    }
  }
  InsertItem(index, s, object);
  return index;
}

int TStringList::IndexOf(const AnsiString& s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index = -1;
  // Find leaves an insertion point in index when it fails, so its result decides and not index.
  return Find(s, index) ? index : -1;
}

void TStringList::Exchange(int index1, int index2) {
  Check(index1);
  Check(index2);
  Changing();
  std::swap(items_[index1], items_[index2]);
  Changed();
}

void TStringList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  if (sorted_) throw EStringListError(kSortedError);
  Check(curIndex);
  Check(newIndex);
  Changing();
  Item item = std::move(items_[curIndex]);
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, std::move(item));
  Changed();
}

// Narrows lo..hi until they cross, with lines before lo smaller than s. Looking for "c" in b, d,
// f: mid 1 is greater, so hi becomes 0; mid 0 is smaller, so lo becomes 1, and 1 is where "c"
// would go. The list must already be ordered by CompareStrings, which this does not check.
bool TStringList::Find(const AnsiString& s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareStrings(items_[mid].text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Among equal lines an accepting list finds the first.
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

// Sorts positions rather than lines, because compare takes indexes into items_, which must
// therefore stay in place until the sort ends. For c, a, b the order becomes 1, 2, 0. Equal lines
// keep their relative order, and fewer than two lines raise no notice.
void TStringList::SortItems(const std::function<int(int, int)>& compare) {
  if (Count() < 2) return;
  std::vector<int> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(std::move(items_[i]));
  Changing();
  items_ = std::move(sorted);
  Changed();
}

void TStringList::Sort() {
  if (sorted_) return;
  SortItems([this](int a, int b) { return CompareStrings(items_[a].text, items_[b].text); });
}

void TStringList::CustomSort(TStringListSortCompare compare) {
  // A sorted list is left alone, as another order would break the binary search.
  if (sorted_ || !compare) return;
  SortItems([this, compare](int a, int b) { return compare(this, a, b); });
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  if (sorted) SortItems([this](int a, int b) { return CompareStrings(items_[a].text, items_[b].text); });
  // Set only after the lines are in order, since Find trusts the flag. Turning it off leaves the
  // lines as they stand.
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  // Must come before the sort, because CompareStrings reads it.
  caseSensitive_ = caseSensitive;
  if (sorted_) SortItems([this](int a, int b) { return CompareStrings(items_[a].text, items_[b].text); });
}
}  // namespace vcl
