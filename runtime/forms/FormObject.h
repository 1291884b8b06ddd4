#pragma once
// The script face of one control of a text-described form: its members are
// exactly the control's property names. Reading an object-valued property
// gives a font or string-list wrapper, the grid's cell store or a bitmap
// object. None of them keeps the control alive: each is tied to the
// control's lifetime and, once the control is gone, answers null and
// changes nothing.
#include <memory>

#include "runtime/objects/ScriptObject.h"

namespace vcl {
class TFont;
class TStrings;
}  // namespace vcl
class TZarnDesignLib;

using TDesignLink = std::weak_ptr<TZarnDesignLib*>;

class TFormObject final : public TScriptObject {
 public:
  explicit TFormObject(TZarnDesignLib* lib);
  // The library, or null once its control has been freed.
  TZarnDesignLib* Lib() const;

 protected:
  ~TFormObject() override = default;
  DISPID FindName(const AnsiString& name) override;
  HRESULT DoInvoke(TCallContext& call) override;

 private:
  TDesignLink lib_;
};

class TQORAFont final : public TScriptObject {
 public:
  // The font belongs to the control whose library link is given.
  TQORAFont(vcl::TFont* font, TDesignLink owner);
  vcl::TFont* Font() const;

 protected:
  ~TQORAFont() override = default;
  DISPID FindName(const AnsiString& name) override;
  HRESULT DoInvoke(TCallContext& call) override;

 private:
  vcl::TFont* font_;
  TDesignLink owner_;
};

class TQORAStrings final : public TScriptObject {
 public:
  // A null list answers -1 for every name.
  TQORAStrings(vcl::TStrings* strings, TDesignLink owner);
  vcl::TStrings* Strings() const;

 protected:
  ~TQORAStrings() override = default;
  DISPID FindName(const AnsiString& name) override;
  HRESULT DoInvoke(TCallContext& call) override;

 private:
  vcl::TStrings* strings_;
  TDesignLink owner_;
};
