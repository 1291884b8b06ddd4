// RegExp and its Match, Matches and SubMatches objects over PCRE2 (16-bit
// code units, as the language's strings are), set up to read patterns as
// JavaScript does. Every match is bounded: the backtracking budget follows
// the time the run has left, so a pattern that explodes ends in an error.
#include <algorithm>

#include "platform/script/RegexMatch.h"
#include "platform/script/vbscript/VbsNative.h"

namespace script::vbs {

namespace {

// Serves script calls on a RegExp object and hands back its results as further script objects.
// Setting Pattern or a changed switch discards the compiled code, and the next Test, Execute or
// Replace compiles it again through Next, which all three use to search. Next fills a Found with
// offsets into the subject; Execute copies the text out into match objects, while Replace builds a
// new string from it. Execute and Replace loop over Next and After when Global is on. Errors leave
// as exceptions raised by Fail or LimitReached.
constexpr size_t kMaxPattern = 32768;
constexpr HRESULT kTimeout = MakeHResult(0x800A01C2u);

// Walks its own vector of items, so a For Each loop does not depend on the collection it came from
// staying alive.
class ItemsEnum final
    : public com::TComObject<com::TAtomicCount, com::Answers<IEnumVARIANT, IID_IUnknown, IID_IEnumVARIANT>> {
 public:
  explicit ItemsEnum(std::vector<Value> items) : items_(std::move(items)) {}
  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    ULONG n = 0;
    for (; n < count && pos_ < items_.size(); ++n, ++pos_) VariantCopy(&out[n], &*items_[pos_]);
    if (fetched) *fetched = n;
    // S_FALSE tells the caller that the list ran out before count items were delivered.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    pos_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

 private:
  ~ItemsEnum() override = default;
  size_t pos_ = 0;
  std::vector<Value> items_;
};

}  // namespace

Value NewItemsEnum(const std::vector<Value>& items) {
  Value v;
  v.get()->vt = VT_UNKNOWN;
  // The reference that comes with new passes to the Value, hence no AddRef.
  v.get()->punkVal = new ItemsEnum(items);
  return v;
}

// Names a script class instance by its declared class and a native object by its own TypeName;
// whatever else comes in, null included, is "Object".
std::u16string ObjectTypeName(IDispatch* d) {
  if (auto* c = dynamic_cast<ClassObject*>(d)) return c->Def().Name;
  if (auto* n = dynamic_cast<NativeObject*>(d)) return n->TypeName();
  return u"Object";
}

namespace {

// SubMatches and Matches: a fixed list read by Count, Item (also the default
// member) and For Each; only the type name tells them apart.
class ItemsObject final : public NativeObject {
 public:
  ItemsObject(std::u16string typeName, std::vector<Value> items)
      : typeName_(std::move(typeName)), items_(std::move(items)) {}
  std::u16string TypeName() const override { return typeName_; }

 private:
  const std::vector<std::u16string>& Names() const override {
    static const std::vector<std::u16string> names = {u"count", u"item"};
    return names;
  }
  // Ids are positions in Names() counted from 1, so the two must change together. Item counts from
  // 0, and an index outside the list raises error 5.
  Value Call(DISPID id, WORD, Args& args) override {
    if (id == 1) return MakeLong(static_cast<int32_t>(items_.size()));
    if (id == DISPID_NEWENUM) return NewItemsEnum(items_);
    if (id == 2 || id == DISPID_VALUE) {
      if (args.empty()) Fail(450);
      int32_t i = ToLong(args[0].Get());
      if (i < 0 || static_cast<size_t>(i) >= items_.size()) Fail(5);
      return items_[static_cast<size_t>(i)];
    }
    Fail(438);
  }
  std::u16string typeName_;
  std::vector<Value> items_;
};

class MatchObject final : public NativeObject {
 public:
  MatchObject(std::u16string value, int32_t first, std::vector<Value> subs)
      : value_(std::move(value)), first_(first), subs_(std::move(subs)) {}
  std::u16string TypeName() const override { return u"IMatch2"; }

 private:
  const std::vector<std::u16string>& Names() const override {
    static const std::vector<std::u16string> names = {u"value", u"firstindex", u"length", u"submatches"};
    return names;
  }
  Value Call(DISPID id, WORD, Args& args) override {
    switch (id) {
      case DISPID_VALUE: case 1: return MakeString(value_);
      case 2: return MakeLong(first_);
      case 3: return MakeLong(static_cast<int32_t>(value_.size()));
      case 4: {
        // SubMatches(i) is the i-th one, as the collection's default member gives it.
        if (!args.empty()) {
          int32_t i = ToLong(args[0].Get());
          if (i < 0 || static_cast<size_t>(i) >= subs_.size()) Fail(5);
          return subs_[static_cast<size_t>(i)];
        }
        // Each read without an index builds a new collection from a copy of subs_, so two reads
        // give two distinct objects.
        com::ComPtr<IDispatch> sub = com::ComPtr<IDispatch>::Adopt(new ItemsObject(u"ISubMatches", subs_));
        return MakeDispatch(sub.Get());
      }
      default: Fail(438);
    }
  }
  std::u16string value_;
  int32_t first_;
  std::vector<Value> subs_;
};

// One match: where it is and where each group is (npos for a group that took no part).
struct Found {
  size_t Start = 0;
  size_t End = 0;
  // Holds start and end offsets, with group 1 at index 0.
  std::vector<std::pair<size_t, size_t>> Groups;
};

class RegExpObject final : public NativeObject {
 public:
  explicit RegExpObject(Runtime& rt) : rt_(&rt), alive_(rt.Alive) {}
  ~RegExpObject() override { Drop(); }
  std::u16string TypeName() const override { return u"IRegExp2"; }

 private:
  const std::vector<std::u16string>& Names() const override {
    static const std::vector<std::u16string> names = {u"pattern", u"ignorecase", u"global", u"multiline",
                                                      u"test", u"execute", u"replace"};
    return names;
  }

  Value Call(DISPID id, WORD flags, Args& args) override {
    // In a put, the value being assigned is the last argument, which is why the setters read
    // args.back().
    bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    switch (id) {
      case 1:
        if (put) {
          std::u16string p = ToString(args.back().Get());
          // Checked before anything changes, so a pattern that is too long leaves the old one in
          // force. A malformed pattern is accepted here and raises its error at the first search.
          if (p.size() > kMaxPattern) Fail(5017);
          pattern_ = std::move(p);
          Drop();
          return Value();
        }
        return MakeString(pattern_);
      case 2: return Flag(put, args, ignoreCase_);
      case 3: return Flag(put, args, global_);
      case 4: return Flag(put, args, multiline_);
      case 5: {
        std::u16string subject = Subject(args);
        Found f;
        // The search starts at 0 and stops at the first hit, whatever Global says.
        return MakeBool(Next(subject, 0, f));
      }
      case 6: return Execute(Subject(args));
      case 7: {
        if (args.size() < 2) Fail(450);
        std::u16string subject = Subject(args);
        const VARIANT& with = Deref(args[1].Get());
        // A Boolean replacement is its number, as the language's conversion to text of the object gives it.
        std::u16string text = with.vt == VT_BOOL ? (with.boolVal ? u"-1" : u"0") : ToString(with);
        return MakeString(Replace(subject, text));
      }
      default: Fail(438);
    }
  }

  Value Flag(bool put, Args& args, bool& flag) {
    if (!put) return MakeBool(flag);
    bool now = ToBool(args.back().Get());
    // IgnoreCase and Multiline are built into the compiled code, so a new value makes it stale.
    // Assigning the same value again keeps it.
    if (now != flag) Drop();
    flag = now;
    return Value();
  }

  std::u16string Subject(Args& args) {
    if (args.empty()) Fail(450);
    return ToString(args[0].Get());
  }

  // Frees both together because the match data is sized for this code. Nulling the pointers lets
  // it run twice and tells Compile to start over.
  void Drop() {
    if (code_) pcre2_code_free(code_);
    if (data_) pcre2_match_data_free(data_);
    code_ = nullptr;
    data_ = nullptr;
  }

  // Turns PCRE2's compile errors into the script's numbers: a{2,1} has its quantifier out of order
  // and gives 5018, an unclosed (a gives 5020. Errors without a number of their own become 5017.
  static int CompileErrorNumber(int code) {
    switch (code) {
      case PCRE2_ERROR_QUANTIFIER_INVALID: case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER:
      case PCRE2_ERROR_QUANTIFIER_TOO_BIG:
        return 5018;
      case PCRE2_ERROR_MISSING_SQUARE_BRACKET: return 5019;
      case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS: return 5020;
      case PCRE2_ERROR_CLASS_RANGE_ORDER: return 5021;
      default: return 5017;
    }
  }

  void Compile() {
    if (code_) return;
    int error = 0;
    code_ = regex::Compile(pattern_, regex::Dialect::Utf, ignoreCase_, multiline_, error);
    if (!code_) {
      if (error == PCRE2_ERROR_NOMEMORY || error == PCRE2_ERROR_HEAP_FAILED) Fail(7);
      Fail(CompileErrorNumber(error));
    }
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (!data_) {
      // Without this, code_ would stay set with no match data, and the next Compile would return
      // early as if all were ready.
      Drop();
      Fail(7);
    }
  }

  // The budget of one match call: the steps the time left allows.
  uint32_t StepBudget() const {
    bool limited = *alive_ && rt_->HasDeadline();
    return regex::StepBudget(limited, limited ? rt_->MillisecondsLeft() : 0);
  }

  [[noreturn]] void LimitReached(int rc) {
    if (regex::LimitOf(rc) == regex::Limit::Stack) Fail(28);
    VbsError e{kTimeout, u"Script execution exceeded the time limit"};
    // Fatal is set only when a live run has a deadline; a budget used up without one raises the
    // same error unmarked.
    e.Fatal = *alive_ && rt_->HasDeadline();
    throw e;
  }

  // The first match at or after start; false when there is none.
  bool Next(std::u16string_view subject, size_t start, Found& out) {
    Compile();
    // Ends a global loop: after an empty match at the end of the subject, After returns size + 1.
    if (start > subject.size()) return false;
    int rc = regex::Match(code_, subject, start, data_, StepBudget());
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (regex::LimitOf(rc) != regex::Limit::None) LimitReached(rc);
    if (rc < 0) Fail(5017);
    uint32_t groups = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    uint32_t pairs = pcre2_get_ovector_count(data_);
    out.Start = ov[0];
    // PCRE2 can report a start beyond the end, as with \K in a lookahead. Such a match counts as
    // empty, so End - Start cannot wrap.
    out.End = std::max(ov[0], ov[1]);
    out.Groups.assign(groups, {std::u16string::npos, std::u16string::npos});
    // rc is one more than the highest group that was set. For (a)|(b) on "a" it is 2, so group 2
    // keeps npos; on "b" it is 3, and group 1 is skipped as unset.
    for (uint32_t g = 1; g <= groups && g < pairs && static_cast<int>(g) < rc; ++g) {
      if (ov[2 * g] == PCRE2_UNSET) continue;
      out.Groups[g - 1] = {ov[2 * g], ov[2 * g + 1]};
    }
    // Lets a long run of cheap matches notice the deadline too, since the step budget covers just
    // one match call.
    if (*alive_) rt_->Tick();
    return true;
  }

  // Where a global search goes on: past the match, one step further after an empty one.
  static size_t After(std::u16string_view subject, const Found& f) {
    if (f.End > f.Start) return f.End;
    size_t next = f.End + 1;
    if (f.End < subject.size() && subject[f.End] >= 0xD800 && subject[f.End] <= 0xDBFF && next < subject.size() &&
        subject[next] >= 0xDC00 && subject[next] <= 0xDFFF)
      ++next;
    return next;
  }

  Value Execute(const std::u16string& subject) {
    std::vector<Value> matches;
    Found f;
    size_t pos = 0;
    while (Next(subject, pos, f)) {
      std::vector<Value> subs;
      // A group that took no part yields a default Value, while one that matched nothing yields an
      // empty string.
      for (auto [a, b] : f.Groups)
        subs.push_back(a == std::u16string::npos ? Value() : MakeString(std::u16string_view(subject).substr(a, b - a)));
      com::ComPtr<IDispatch> match = com::ComPtr<IDispatch>::Adopt(new MatchObject(
          subject.substr(f.Start, f.End - f.Start), static_cast<int32_t>(f.Start), std::move(subs)));
      matches.push_back(MakeDispatch(match.Get()));
      if (!global_) break;
      pos = After(subject, f);
    }
    // With no match the script still gets a collection, with a Count of 0.
    com::ComPtr<IDispatch> all =
        com::ComPtr<IDispatch>::Adopt(new ItemsObject(u"IMatchCollection2", std::move(matches)));
    return MakeDispatch(all.Get());
  }

  static void Expand(std::u16string& out, std::u16string_view with, std::u16string_view subject, const Found& f) {
    regex::ExpandReplacement(out, with, subject, f.Start, f.End, f.Groups.size(), kMaxText, [&](size_t n, std::u16string& to) {
      auto [a, b] = f.Groups[n - 1];
      if (a != std::u16string::npos) to.append(subject.substr(a, b - a));
    });
  }

  std::u16string Replace(const std::u16string& subject, std::u16string_view with) {
    std::u16string out;
    Found f;
    // pos is where the search resumes, copied is how much of the subject is already in out. They
    // differ after an empty match: replacing x* by "-" in "ab" with Global on steps pos through 0,
    // 1, 2, 3 while copied trails, so the skipped letters are kept and the result is "-a-b-".
    size_t pos = 0, copied = 0;
    while (Next(subject, pos, f)) {
      out.append(subject, copied, f.Start - copied);
      Expand(out, with, subject, f);
      if (out.size() > kMaxText) Fail(14);
      copied = f.End;
      if (!global_) break;
      pos = After(subject, f);
    }
    // Adds the rest after the last match, which is the whole subject when nothing matched.
    out.append(subject, std::min(copied, subject.size()), std::u16string::npos);
    return out;
  }

  Runtime* rt_;
  // Shared with the Runtime, which this object may outlive; rt_ may be used only after *alive_ has
  // been found true.
  std::shared_ptr<bool> alive_;
  std::u16string pattern_;
  bool ignoreCase_ = false;
  bool global_ = false;
  bool multiline_ = false;
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

}  // namespace

// The new object has an empty pattern and all switches off, and compiles nothing until its first
// search.
Value NewRegExp(Runtime& rt) {
  com::ComPtr<IDispatch> re = com::ComPtr<IDispatch>::Adopt(new RegExpObject(rt));
  return MakeDispatch(re.Get());
}

}  // namespace script::vbs
