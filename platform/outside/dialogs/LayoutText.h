#pragma once
// The layout language of the parameter dialogs: "{", items, "}", each item
// NAME(arguments), arguments comma-separated and unquoted. The last text of
// an item (a caption, a label's text, the items of a list) runs to the
// item's closing parenthesis with nesting kept, so "a, b (c)" stays whole;
// a "\" before "(", ")", "," or "\" makes that character plain text, which
// is how callers splice names holding them (LayoutEscape).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/Ansi.h"

namespace zarndialogs {
enum class TLayoutKind { OkButton, Label, LabelEx, Edit, ComboBox };

struct TLayoutItem {
  TLayoutKind Kind = TLayoutKind::Label;
  int32_t Result = 0;   // OKBUTTON
  int32_t Offset = -1;  // EDIT, COMBOBOX: byte offset in the data buffer
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  AnsiString FontName;  // LABELEX
  int32_t FontSize = 0;
  AnsiString Text;  // caption or label text
  std::vector<AnsiString> Items;  // COMBOBOX

  bool operator==(const TLayoutItem&) const = default;
};

// Header-only: the module parses, its callers escape what they splice, and
// the tests read the same rules.

// A name made safe to splice as the last text of an item.
inline AnsiString LayoutEscape(std::string_view text) {
  AnsiString out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == ',' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

namespace layout_detail {
constexpr int32_t kMaxOffset = 1 << 20;
constexpr int32_t kMaxCoordinate = 32767;

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

inline bool Escapes(std::string_view s, size_t i) {
  return s[i] == '\\' && i + 1 < s.size() &&
         (s[i + 1] == '(' || s[i + 1] == ')' || s[i + 1] == ',' || s[i + 1] == '\\');
}

inline AnsiString Unescape(std::string_view s) {
  AnsiString out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (Escapes(s, i)) ++i;
    out += s[i];
  }
  return out;
}

// Splits the argument text at commas outside nesting: the first fixed pieces,
// then the rest whole (rest empty when fewer commas).
inline std::vector<std::string_view> SplitArguments(std::string_view args, size_t fixed, std::string_view& rest,
                                                    bool& hasRest) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  int depth = 0;
  hasRest = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (Escapes(args, i)) {
      ++i;
      continue;
    }
    char c = args[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c != ',' || depth != 0) continue;
    pieces.push_back(args.substr(start, i - start));
    start = i + 1;
    if (pieces.size() == fixed) {
      rest = args.substr(start);
      hasRest = true;
      return pieces;
    }
  }
  pieces.push_back(args.substr(start));
  rest = {};
  return pieces;
}

inline bool ParseNumber(std::string_view s, int32_t& out) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 10) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

inline bool Fail(std::string* error, const std::string& what, size_t at) {
  if (error) *error = what + " at " + std::to_string(at);
  return false;
}

struct TShape {
  std::string_view Name;
  TLayoutKind Kind;
  size_t Fixed;  // arguments before the last text
};

constexpr TShape kShapes[] = {
    {"OKBUTTON", TLayoutKind::OkButton, 6}, {"LABEL", TLayoutKind::Label, 5},
    {"LABELEX", TLayoutKind::LabelEx, 8},   {"EDIT", TLayoutKind::Edit, 6},
    {"COMBOBOX", TLayoutKind::ComboBox, 7},
};

inline bool Geometry(const std::vector<std::string_view>& a, size_t first, TLayoutItem& item) {
  int32_t* fields[] = {&item.X, &item.Y, &item.Width, &item.Height};
  for (size_t k = 0; k < 4; ++k) {
    if (!ParseNumber(a[first + k], *fields[k])) return false;
    if (*fields[k] < -kMaxCoordinate || *fields[k] > kMaxCoordinate) return false;
  }
  return item.Width >= 0 && item.Height >= 0;
}

inline bool BuildItem(const TShape& shape, std::string_view args, TLayoutItem& item, std::string& why) {
  std::string_view rest;
  bool hasRest = false;
  auto a = SplitArguments(args, shape.Fixed, rest, hasRest);
  item.Kind = shape.Kind;
  switch (shape.Kind) {
    case TLayoutKind::OkButton:
      if (!hasRest) return why = "OKBUTTON needs 7 arguments", false;
      if (!ParseNumber(a[0], item.Result) || !Geometry(a, 1, item)) return why = "bad OKBUTTON number", false;
      item.Text = Unescape(rest);
      return true;
    case TLayoutKind::Label:
      if (!hasRest) return why = "LABEL needs 6 arguments", false;
      if (!Geometry(a, 0, item)) return why = "bad LABEL number", false;
      item.Text = Unescape(rest);
      return true;
    case TLayoutKind::LabelEx:
      if (!hasRest) return why = "LABELEX needs 9 arguments", false;
      if (!Geometry(a, 0, item) || !ParseNumber(a[6], item.FontSize)) return why = "bad LABELEX number", false;
      if (item.FontSize < 0 || item.FontSize > 200) return why = "bad LABELEX font size", false;
      item.FontName = Unescape(Trim(a[4]));
      item.Text = Unescape(rest);
      return true;
    case TLayoutKind::Edit:
      // The last argument is the seventh; nothing may follow it.
      if (!hasRest || SplitArguments(rest, 1, rest, hasRest).size() != 1 || hasRest)
        return why = "EDIT needs 7 arguments", false;
      if (!ParseNumber(a[0], item.Offset) || !Geometry(a, 1, item)) return why = "bad EDIT number", false;
      break;
    case TLayoutKind::ComboBox: {
      if (!hasRest) return why = "COMBOBOX needs at least 8 arguments", false;
      if (!ParseNumber(a[0], item.Offset) || !Geometry(a, 1, item)) return why = "bad COMBOBOX number", false;
      std::string_view more;
      bool hasMore = false;
      for (auto piece : SplitArguments(rest, SIZE_MAX, more, hasMore)) item.Items.push_back(Unescape(piece));
      break;
    }
  }
  if (item.Offset < 0 || item.Offset > kMaxOffset) return why = "bad buffer offset", false;
  return true;
}
}  // namespace layout_detail

// Parses a whole layout; on failure items is left empty and error says where.
inline bool ParseLayout(std::string_view layout, std::vector<TLayoutItem>& items, std::string* error = nullptr) {
  using namespace layout_detail;
  items.clear();
  std::vector<TLayoutItem> parsed;
  size_t i = 0;
  auto skip = [&] {
    while (i < layout.size() && IsSpace(layout[i])) ++i;
  };
  skip();
  if (i >= layout.size() || layout[i] != '{') return Fail(error, "\"{\" expected", i);
  ++i;
  for (;;) {
    skip();
    if (i >= layout.size()) return Fail(error, "\"}\" expected", i);
    if (layout[i] == '}') break;
    size_t nameStart = i;
    while (i < layout.size() && ((layout[i] >= 'A' && layout[i] <= 'Z') || (layout[i] >= 'a' && layout[i] <= 'z')))
      ++i;
    AnsiString name = text::AnsiUpperCase(layout.substr(nameStart, i - nameStart));
    const TShape* shape = nullptr;
    for (const auto& s : kShapes)
      if (s.Name == name) shape = &s;
    if (!shape) return Fail(error, "unknown item \"" + name + "\"", nameStart);
    skip();
    if (i >= layout.size() || layout[i] != '(') return Fail(error, "\"(\" expected", i);
    size_t argsStart = ++i;
    int depth = 1;
    for (; i < layout.size(); ++i) {
      if (Escapes(layout, i)) {
        ++i;
        continue;
      }
      if (layout[i] == '(') ++depth;
      if (layout[i] == ')' && --depth == 0) break;
    }
    if (i >= layout.size()) return Fail(error, "unclosed item \"" + name + "\"", nameStart);
    TLayoutItem item;
    std::string why;
    if (!BuildItem(*shape, layout.substr(argsStart, i - argsStart), item, why)) return Fail(error, why, nameStart);
    parsed.push_back(std::move(item));
    ++i;
  }
  ++i;
  skip();
  if (i != layout.size()) return Fail(error, "text after \"}\"", i);
  // A list's index takes 4 bytes; no other field may start inside them.
  for (size_t a = 0; a < parsed.size(); ++a) {
    if (parsed[a].Kind != TLayoutKind::ComboBox) continue;
    for (size_t b = 0; b < parsed.size(); ++b) {
      if (a == b || parsed[b].Offset < 0) continue;
      if (parsed[b].Offset >= parsed[a].Offset && parsed[b].Offset < parsed[a].Offset + 4)
        return Fail(error, "fields overlap", 0);
    }
  }
  items = std::move(parsed);
  return true;
}

// Bytes of the data buffer that the field at index may use: up to the next
// field's offset, never more than a field's size.
inline int FieldSpan(const std::vector<TLayoutItem>& items, size_t index) {
  const TLayoutItem& field = items[index];
  if (field.Kind == TLayoutKind::ComboBox) return 4;
  int64_t span = 256;
  for (const auto& other : items)
    if (other.Offset > field.Offset) span = std::min<int64_t>(span, other.Offset - field.Offset);
  return static_cast<int>(span);
}
}  // namespace zarndialogs
