#pragma once
// The thirteen controls of text-described script forms, thin subclasses of
// the class library's controls, and their property library: every property
// of a control read and written by name through variants, for the form
// parser (quoted texts) and for the scripts' form object (any value).
#include <memory>
#include <vector>

#include "platform/com/Com.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/OleCtrls.h"
#include "platform/vcl/StdCtrls.h"

class TGridCells;

// Alignment names by alignment value, class names by class index, the common property names.
extern const std::vector<AnsiString> kAlignNames;
extern const std::vector<AnsiString> kZDClassNames;
extern const std::vector<AnsiString> kCommonPropertyNames;

// What an object-valued property holds.
enum class TDesignObject { None, Font, Strings, Bitmap, Cells };

// A property's value as the library answers it: a plain value (text,
// integer, truth, an automation object), an object of the control, or an
// alignment. Empty for a name that is no property.
struct TDesignValue {
  com::Variant Value;
  TDesignObject Object = TDesignObject::None;
  void* Pointer = nullptr;  // the font, string list, bitmap or cell store
  bool IsAlignment = false;
  int Alignment = 0;

  bool IsObject() const { return Object != TDesignObject::None; }
};

class TZarnDesignLib {
 public:
  // Stores itself in the control's Tag.
  TZarnDesignLib(vcl::TControl* control, int classIndex);
  ~TZarnDesignLib();
  TZarnDesignLib(const TZarnDesignLib&) = delete;
  TZarnDesignLib& operator=(const TZarnDesignLib&) = delete;

  vcl::TControl* Control() const { return control_; }
  int ClassIndex() const { return classIndex_; }
  // Position in the property names without regard to case, -1 when absent.
  int IndexOfName(const AnsiString& name) const;
  // "" outside the list.
  AnsiString NameAt(int index) const;
  int Count() const { return static_cast<int>(names_.size()); }
  static int ClassIndexOf(const AnsiString& className);
  int CommonCount() const { return commonCount_; }
  int ExtrasEnd() const { return extrasEnd_; }
  const AnsiString& OnClickText() const { return onClick_; }

  TDesignValue GetProperty(const AnsiString& name);
  // Converts the value by the property's kind. A name that is no property,
  // an object-valued or read-only property, and a value that does not
  // convert change nothing; errors of the class library are caught here.
  void SetProperty(const AnsiString& name, const VARIANT& value);

  // Grab handles at the corners of the control, on its canvas.
  void DesignHandles(vcl::TCanvas& canvas);

  // Expires when the library (and so its control) goes: wrappers that
  // scripts hold test it before they touch the control.
  std::weak_ptr<TZarnDesignLib*> Link() const { return alive_; }

 private:
  void Set(const AnsiString& canonical, const VARIANT& value);

  vcl::TControl* control_;
  std::vector<AnsiString> names_;
  int classIndex_;
  int commonCount_;
  int extrasEnd_;
  AnsiString onClick_;
  std::shared_ptr<TZarnDesignLib*> alive_;
};

// The library of a form control, or null for any other component.
TZarnDesignLib* DesignLibOf(vcl::TComponent* component);

// What every form control adds to its class-library base.
class TZDControl {
 public:
  virtual ~TZDControl() = default;
  TZarnDesignLib& DesignLib() { return *lib_; }
  bool DesignMode() const { return designMode_ != 0; }
  virtual void SetDesignMode(bool on) { designMode_ = on ? 1 : 0; }

 protected:
  std::unique_ptr<TZarnDesignLib> lib_;
  uint8_t designMode_ = 0;
};

template <class Base, int Index>
class TZDControlOf : public Base, public TZDControl {
 public:
  explicit TZDControlOf(vcl::TComponent* AOwner) : Base(AOwner) {
    lib_ = std::make_unique<TZarnDesignLib>(this, Index);
  }
  ~TZDControlOf() override { lib_.reset(); }
};

class TZDLabel : public TZDControlOf<vcl::TLabel, 0> {
 public:
  explicit TZDLabel(vcl::TComponent* AOwner);

 protected:
  void Paint() override;
};
class TZDButton : public TZDControlOf<vcl::TBitBtn, 1> {
  using TZDControlOf::TZDControlOf;
};
class TZDComboBox : public TZDControlOf<vcl::TComboBox, 2> {
  using TZDControlOf::TZDControlOf;
};
class TZDGroupBox : public TZDControlOf<vcl::TGroupBox, 3> {
  using TZDControlOf::TZDControlOf;
};
class TZDCheckBox : public TZDControlOf<vcl::TCheckBox, 4> {
  using TZDControlOf::TZDControlOf;
};
class TZDRadioButton : public TZDControlOf<vcl::TRadioButton, 5> {
  using TZDControlOf::TZDControlOf;
};
class TZDEdit : public TZDControlOf<vcl::TEdit, 6> {
  using TZDControlOf::TZDControlOf;
};
class TZDMemo : public TZDControlOf<vcl::TMemo, 7> {
  using TZDControlOf::TZDControlOf;
};
class TZDListBox : public TZDControlOf<vcl::TListBox, 8> {
  using TZDControlOf::TZDControlOf;
};

// The inner host of an ActiveX panel: fills it and makes the control of its class.
class TZDAX : public vcl::TOleControl {
 public:
  TZDAX(vcl::TComponent* AOwner, const CLSID& clsid);
};

class TZDActiveX : public TZDControlOf<vcl::TPanel, 9> {
 public:
  explicit TZDActiveX(vcl::TComponent* AOwner);
  ~TZDActiveX() override;

  // Registry form with braces; raises vcl::Exception for a malformed text and
  // vcl::EOleSysError for a class that is not registered (nothing is hosted then).
  void SetGUID(const AnsiString& text);
  AnsiString GUIDText() const;
  // The hosted control's automation object (one reference), VT_EMPTY when none.
  com::Variant Interface() const;
  void SetDesignMode(bool on) override;
  const AnsiString& ProgID() const { return progId_; }
  TZDAX* Hosted() const { return host_; }

 protected:
  void Paint() override;

 private:
  void ApplyDesignMode();
  CLSID clsid_{};
  AnsiString progId_;
  TZDAX* host_ = nullptr;
};

class TZDSpeedButton : public TZDControlOf<vcl::TSpeedButton, 10> {
  using TZDControlOf::TZDControlOf;
};

class TZDGrid : public TZDControlOf<vcl::TStringGrid, 11> {
 public:
  explicit TZDGrid(vcl::TComponent* AOwner);
  ~TZDGrid() override;
  TGridCells& Cells() { return *cells_; }
  // The most columns or rows a form may give a grid, and the most cells.
  static constexpr int kMaxCount = 10000;
  static constexpr int64_t kMaxCells = 1000000;

 private:
  TGridCells* cells_;  // one reference, released by the destructor
};

class TZDImage : public TZDControlOf<vcl::TImage, 12> {
  using TZDControlOf::TZDControlOf;
};

// A new control of the class at that index, owned by owner; null outside 0..12.
vcl::TControl* CreateZDControl(int classIndex, vcl::TComponent* owner);
