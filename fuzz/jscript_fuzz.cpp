// Script text from anywhere (project files hold it) through the JScript front
// end, in each of its modes. A script is refused only with a syntax error at
// a position inside it. A rewrite keeps every line where it was, and a
// program that the engine itself compiles still compiles once rewritten.
#include <duktape.h>

#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/script/JScriptRewriter.h"
#include "platform/text/Ansi.h"

namespace {
duk_context* Engine() {
  static duk_context* ctx = duk_create_heap_default();
  return ctx;
}

bool Compiles(const std::u16string& code, bool expression) {
  std::string utf8 = text::Utf16ToUtf8(code);
  duk_context* ctx = Engine();
  duk_uint_t flags = expression ? DUK_COMPILE_EVAL : 0;
  bool ok = duk_pcompile_lstring(ctx, flags, utf8.data(), utf8.size()) == 0;
  duk_pop(ctx);
  return ok;
}

size_t Lines(std::u16string_view code) {
  size_t n = 0;
  for (char16_t c : code) n += c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
  return n;
}

void Check(const std::u16string& source, script::RewriteMode mode, bool members) {
  script::RewriteResult out;
  try {
    out = script::RewriteJScript(source, mode, 7, members);
  } catch (const script::JScriptSyntaxError& e) {
    if (e.Line < 1 || e.Column < 0 || static_cast<size_t>(e.Line) > Lines(source) + 1) abort();
    return;
  }
  if (Lines(out.Code) != Lines(source)) abort();
  for (const script::SourceSite& site : out.Sites)
    if (site.Line < 1 || static_cast<size_t>(site.Line) > Lines(source) + 1 || site.Column < 0) abort();
  bool expression = mode == script::RewriteMode::Expression;
  if (Compiles(source, expression) && !Compiles(out.Code, expression)) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string source = text::AnsiToWide(fuzz::Text(data, size));
  Check(source, script::RewriteMode::Program, false);
  Check(source, script::RewriteMode::Program, true);
  Check(source, script::RewriteMode::Expression, false);
  return 0;
}
