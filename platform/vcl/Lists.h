#pragma once
// The class library's pointer list and string lists.
#include <functional>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/SysUtils.h"

namespace vcl {
class EListError : public Exception {
  using Exception::Exception;
};
class EStringListError : public Exception {
  using Exception::Exception;
};

enum TListNotification { lnAdded, lnExtracted, lnDeleted };
// < 0, 0, > 0 as the first item sorts before, with or after the second.
using TListSortCompare = int (*)(void* item1, void* item2);

// A list of borrowed pointers. Bad indexes raise EListError.
class TList : public TObject {
 public:
  TList() = default;
  // A derived list that reacts to Notify must Clear in its own destructor.
  ~TList() override = default;

  int Add(void* item);
  // 0 <= index <= Count.
  void Insert(int index, void* item);
  void Delete(int index);
  // Deletes the first occurrence; its former index, or -1.
  int Remove(void* item);
  // As Remove, but the item is only taken out; item or nullptr.
  void* Extract(void* item);
  int IndexOf(const void* item) const;
  void Clear();
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);
  // Drops every nullptr item.
  void Pack();
  void Sort(TListSortCompare compare);
  void Assign(const TList& source);

  int Count() const { return static_cast<int>(items_.size()); }
  // Growing adds nullptr items.
  void SetCount(int count);
  int Capacity() const { return static_cast<int>(items_.capacity()); }
  void SetCapacity(int capacity);
  void* Items(int index) const;
  void SetItems(int index, void* item);
  void* operator[](int index) const { return Items(index); }
  template <class T>
  T* Get(int index) const {
    return static_cast<T*>(Items(index));
  }
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }
  const std::vector<void*>& List() const { return items_; }

 protected:
  virtual void Notify(void* /*item*/, TListNotification /*action*/) {}

 private:
  void Check(int index) const;
  std::vector<void*> items_;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Lines of Windows-1251 text, each with a borrowed object pointer.
// The base class keeps no lines itself: TStringList does, and the controls'
// item lists do in their own way.
class TStrings : public TObject {
 public:
  ~TStrings() override = default;

  virtual int Count() const = 0;
  virtual AnsiString Get(int index) const = 0;
  virtual void Put(int index, const AnsiString& s);
  virtual void* GetObject(int index) const;
  virtual void PutObject(int index, void* object);
  // 0 <= index <= Count.
  virtual void Insert(int index, const AnsiString& s) = 0;
  virtual void InsertObject(int index, const AnsiString& s, void* object);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  // Index of the new line.
  virtual int Add(const AnsiString& s);
  virtual int AddObject(const AnsiString& s, void* object);
  // Compared as CompareStrings does (without regard to case here); -1 when absent.
  virtual int IndexOf(const AnsiString& s) const;
  virtual void Exchange(int index1, int index2);
  virtual void Move(int curIndex, int newIndex);
  // Replaces the lines (and objects) by those of source.
  virtual void Assign(const TStrings& source);
  void AddStrings(const TStrings& source);
  int IndexOfName(const AnsiString& name) const;
  int IndexOfObject(const void* object) const;
  // Same lines in the same order, compared exactly.
  bool Equals(const TStrings& other) const;

  AnsiString Strings(int index) const { return Get(index); }
  void SetStrings(int index, const AnsiString& s) { Put(index, s); }
  AnsiString operator[](int index) const { return Get(index); }
  void* Objects(int index) const { return GetObject(index); }
  void SetObjects(int index, void* object) { PutObject(index, object); }

  // "name=value" lines: the text before the first "=" (empty without one).
  AnsiString Names(int index) const;
  // The text after the first "=" (empty without one).
  AnsiString ValueFromIndex(int index) const;
  // Value of the first line with that name; empty when absent.
  AnsiString Values(const AnsiString& name) const;
  // Replaces or appends the line; an empty value deletes it.
  void SetValues(const AnsiString& name, const AnsiString& value);

  // Every line followed by CR LF.
  AnsiString Text() const;
  // Splits at CR LF, LF or CR; a final line break makes no empty last line.
  virtual void SetText(const AnsiString& text);
  // Lines joined by ",", quoted with '"' where they hold a blank, a comma or a quote.
  AnsiString CommaText() const;
  // Items separated by commas or blanks; quoted items may hold either.
  void SetCommaText(const AnsiString& text);

  // The bytes from the stream's position to its end, split as SetText does.
  virtual void LoadFromStream(TStream& stream);
  // Writes Text as it is.
  virtual void SaveToStream(TStream& stream) const;
  // Raise EFOpenError / EFCreateError when the file cannot be opened.
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName) const;

  // Change notices wait until the outermost EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

 protected:
  virtual void SetUpdateState(bool /*updating*/) {}
  virtual int CompareStrings(const AnsiString& a, const AnsiString& b) const;
  // Raises EStringListError "List index out of bounds (index)".
  [[noreturn]] void IndexError(int index) const;

 private:
  int updateCount_ = 0;
};

// The string list: optionally sorted, with change closures.
class TStringList : public TStrings {
 public:
  TStringList() = default;
  ~TStringList() override;

  int Count() const override { return static_cast<int>(items_.size()); }
  AnsiString Get(int index) const override;
  void Put(int index, const AnsiString& s) override;
  void* GetObject(int index) const override;
  void PutObject(int index, void* object) override;
  // EStringListError on a sorted list.
  void Insert(int index, const AnsiString& s) override;
  void InsertObject(int index, const AnsiString& s, void* object) override;
  void Delete(int index) override;
  void Clear() override;
  // On a sorted list the line goes to its place; Duplicates decides about an
  // equal line: dupIgnore returns its index, dupError raises EStringListError.
  int Add(const AnsiString& s) override;
  int AddObject(const AnsiString& s, void* object) override;
  int IndexOf(const AnsiString& s) const override;
  void Exchange(int index1, int index2) override;
  // EStringListError on a sorted list.
  void Move(int curIndex, int newIndex) override;

  // Binary search of a sorted list: true when found; index is where the line
  // is or would go.
  bool Find(const AnsiString& s, int& index) const;
  void Sort();
  // The compare closure returns < 0, 0, > 0 for lines index1 and index2.
  using TStringListSortCompare = int (*)(TStringList* list, int index1, int index2);
  void CustomSort(TStringListSortCompare compare);

  bool Sorted() const { return sorted_; }
  // Turning it on sorts the list.
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  // A sorted list is sorted again by the new rule.
  void SetCaseSensitive(bool caseSensitive);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  int CompareStrings(const AnsiString& a, const AnsiString& b) const override;
  virtual void Changed();
  virtual void Changing();

 private:
  struct Item {
    AnsiString text;
    void* object = nullptr;
  };
  void Check(int index) const;
  void InsertItem(int index, const AnsiString& s, void* object);
  void SortItems(const std::function<int(int, int)>& compare);

  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};
}  // namespace vcl
