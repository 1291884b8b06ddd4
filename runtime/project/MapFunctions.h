#pragma once
// The project's functions: named procedures with their parameter lists and
// bodies, one script language for all, and the source generated from them.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/Classes.h"

class TMapFunction {
 public:
  explicit TMapFunction(const AnsiString& name = {}) : Name(name) {}

  // 0 JScript, 1 VBScript; any other language gives the empty text.
  AnsiString BuildSource(int32_t language) const;

  int64_t LoadFromStream(vcl::TStream& s, int64_t start);
  // As LoadFromStream, reading nothing past limit.
  int64_t ReadBlock(vcl::TStream& s, int64_t start, int64_t limit);

  AnsiString Name;
  AnsiString Params;
  AnsiString Body;
};

class TMapFunctions {
 public:
  // Index of the new function, -1 (nothing added) when the name exists.
  int Add(const AnsiString& name);
  // Null outside 0..Count-1.
  TMapFunction* GetFunction(int index) const;
  void Delete(int index);
  int GetCount() const { return static_cast<int>(functions_.size()); }
  // Exact, case-sensitive; -1 when none.
  int IndexOf(const AnsiString& name) const;
  // The Script Control's name of the language: unknown values run as JScript.
  AnsiString LanguageName() const;
  void Clear() { functions_.clear(); }

  int64_t LoadFromStream(vcl::TStream& s, int64_t start);
  int64_t ReadBlock(vcl::TStream& s, int64_t start, int64_t limit);

  // 0 JScript, 1 VBScript; other values are kept as read.
  int32_t Language = 0;

 private:
  std::vector<std::unique_ptr<TMapFunction>> functions_;
};
