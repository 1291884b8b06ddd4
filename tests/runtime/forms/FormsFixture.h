/*
 * Gives the form tests a fixture that owns one form, parses form text onto it and finds the
 * resulting controls again by name. A test passes text to Parse, compares the returned error, then
 * inspects the controls through Find or flattens them with Picture. Clicks on parsed controls end
 * in clicked_. The free helpers build the binary values that form texts carry as hex digits.
 */
#pragma once
// A desktop with one form that form texts are parsed onto, and a short
// picture of the controls made: "TZDLabel L1, TZDGroupBox G{TZDEdit E}".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "runtime/forms/FormControls.h"
#include "runtime/forms/FormParser.h"
#include "runtime/forms/GridCells.h"
#include "tests/support/gui/GuiDriver.h"

namespace formstest {

inline AnsiString Ansi(const char* utf8) { return text::Utf8ToAnsi(utf8); }

// Follows ownership, not Parent, so an edit nested under a label shows inside the label's braces
// although its window is the form.
inline std::string Picture(vcl::TComponent* owner) {
  std::string out;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    vcl::TComponent* c = owner->Components(i);
    TZarnDesignLib* lib = DesignLibOf(c);
    if (!out.empty()) out += ", ";
    out += lib ? kZDClassNames[static_cast<size_t>(lib->ClassIndex())] : "?";
    if (!c->Name().empty()) out += " " + c->Name();
    // A component without a design lib prints as ? and its own children are left out.
    if (c->ComponentCount() > 0 && lib) {
      std::string inner = Picture(c);
      if (!inner.empty()) out += "{" + inner + "}";
    }
  }
  return out;
}

class FormsTest : public ::testing::Test {
 protected:
  FormsTest() {
    vcl::Screen()->SetSize(1024, 768);
    form_ = std::make_unique<vcl::TForm>(nullptr);
    form_->SetBounds(10, 10, 400, 300);
  }
  void TearDown() override { driver_.ProcessMessages(); }

  // Returns the parser's error text, empty on success. Controls made before an error stay on
  // form_.
  AnsiString Parse(const AnsiString& code, bool design = false) {
    return ParseFormText(code, form_.get(), design, [this](vcl::TObject* s) { clicked_ = s; });
  }
  template <class T = vcl::TControl>
  T* Find(const char* name) {
    // Null means either that no component has the name or that it is not a T.
    return dynamic_cast<T*>(FindDeep(form_.get(), name));
  }
  static vcl::TComponent* FindDeep(vcl::TComponent* owner, const char* name) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      vcl::TComponent* c = owner->Components(i);
      // A component is compared before its children, so with duplicate names the first in
      // depth-first order wins.
      if (c->Name() == name) return c;
      if (vcl::TComponent* inner = FindDeep(c, name)) return inner;
    }
    return nullptr;
  }

  // Declared before form_, so it is destroyed after the form.
  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::unique_ptr<vcl::TForm> form_;
  vcl::TObject* clicked_ = nullptr;
};

// Hex text of bytes, as a form designer writes object values.
inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string U32(uint32_t v) {
  std::string s(4, '\0');
  // Lowest byte first: 62 becomes 3E 00 00 00.
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A font record: name length, name, colour, size, style bits.
inline std::string FontRecord(const std::string& name, uint32_t colour, int32_t size, uint32_t style) {
  return U32(static_cast<uint32_t>(name.size())) + name + U32(colour) + U32(static_cast<uint32_t>(size)) + U32(style);
}
}  // namespace formstest
