#pragma once
// Stand-in for the schematic-document ActiveX control (coclass HTVEKForm2):
// loads a ".vek" scheme when FileName is set, draws its current page, answers
// the loaded document as an IVEKDocument, and raises its document events from
// clicks, keys and hovers on the drawn objects. The control object is served
// in-process from the class table; THTVEKForm2 is its control wrapper, which a
// form places like any other control.
#include <cstdint>
#include <functional>

#include "common/imports/VEKApp.h"
#include "platform/com/ComPtr.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/OleCtrls.h"

namespace outside {
inline constexpr CLSID CLSID_HTVEKForm2 = {0x001F373C, 0x29D3, 0x4D7E, {0xA0, 0x00, 0xA0, 0xFC, 0x80, 0x3D, 0x82, 0xEE}};
// Our own identifiers: nothing outside the control relies on them.
inline constexpr IID IID_IHTVEKForm2 = {0x6A1D2C01, 0x3B4E, 0x4F10, {0x9C, 0x21, 0x55, 0x0E, 0x7A, 0x10, 0x00, 0x01}};
inline constexpr IID IID_IHTVEKForm2Events = {0x6A1D2C01, 0x3B4E, 0x4F10, {0x9C, 0x21, 0x55, 0x0E, 0x7A, 0x10, 0x00, 0x02}};
inline constexpr IID IID_IVekControlSite = {0x6A1D2C01, 0x3B4E, 0x4F10, {0x9C, 0x21, 0x55, 0x0E, 0x7A, 0x10, 0x00, 0x03}};

// DISPIDs of the control's default interface.
constexpr DISPID kDispDocument = 1;
constexpr DISPID kDispFileName = 18;
constexpr DISPID kDispToolbarVisible = 30;

// The control's document events, with the host's signatures; var
// parameters are read back by the control once the call returns.
struct IHTVEKForm2Events : IUnknown {
  virtual void OnDocClick(IDispatch* Doc, IDispatch* DocEventInfo) = 0;
  virtual void OnDocRightClick(IDispatch* Doc, IDispatch* DocEventInfo) = 0;
  virtual void OnDocDblClick(IDispatch* Doc, IDispatch* DocEventInfo) = 0;
  virtual void OnDocKeyPress(IDispatch* Doc, IDispatch* DocEventInfo) = 0;
  virtual void OnDocPopup(IDispatch* Doc, VARIANT_BOOL* Popup) = 0;
  virtual void OnDocNavigate(IDispatch* Doc, BSTR* FileName, BSTR PageName, BSTR ViewIdent,
                             VARIANT_BOOL* Perform) = 0;
  virtual void OnDocObjectEnter(IDispatch* Doc, IDispatch* VEKObject) = 0;
  virtual void OnDocObjectLeave(IDispatch* Doc, IDispatch* VEKObject) = 0;
  virtual void OnDocObjectShowHint(IDispatch* Doc, IDispatch* VEKObject, BSTR* HintStr, VARIANT_BOOL* CanShow) = 0;
  virtual void OnDocSelectViews(IDispatch* Doc) = 0;
  virtual void OnDocObjectChangeParam(IDispatch* Doc, IDispatch* VEKObject, BSTR ParamName, LONG ParamIndex,
                                      BSTR ParamValue) = 0;
  virtual void OnDocPageChange(IDispatch* Doc, IDispatch* Page) = 0;

 protected:
  ~IHTVEKForm2Events() = default;
};

// What the control's window and its wrapper talk to besides the dispatch
// face: the event sink, drawing and input in the control's own pixels.
struct IVekControlSite : IUnknown {
  // Null disconnects; the control holds a reference while advised.
  virtual void Advise(IHTVEKForm2Events* sink) = 0;
  virtual void Draw(vcl::TCanvas& canvas, int width, int height) = 0;
  virtual void MouseDown(vcl::TMouseButton button, bool doubleClick, int x, int y) = 0;
  virtual void MouseMove(int x, int y) = 0;
  virtual void KeyDown(uint16_t key) = 0;
  virtual void KeyPress(char key) = 0;
  // The text of the hint shown now ("" when none).
  virtual AnsiString ShownHint() = 0;
  // How many times the control's own popup was shown.
  virtual int PopupsShown() = 0;
  virtual int ActivePageIndex() = 0;

 protected:
  ~IVekControlSite() = default;
};

// Registers the control class in the class table (an in-process ActiveX
// control class that the class library's host creates); idempotent.
void RegisterHTVEKForm2();

using TDocUIEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, IDispatch* DocEventInfo)>;
using TDocPopupEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, VARIANT_BOOL* Popup)>;
using TDocNavigateEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, BSTR* FileName, BSTR PageName,
                                             BSTR ViewIdent, VARIANT_BOOL* Perform)>;
using TDocObjectEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, IDispatch* VEKObject)>;
using TDocShowHintEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, IDispatch* VEKObject,
                                             BSTR* HintStr, VARIANT_BOOL* CanShow)>;
using TDocEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc)>;
using TDocChangeParamEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, IDispatch* VEKObject,
                                                BSTR ParamName, LONG ParamIndex, BSTR ParamValue)>;
using TDocPageEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, IDispatch* Page)>;

class TControlEventSink;

// The control wrapper: hosts the control of the class by its CLSID and turns
// its events into closures with Sender = the wrapper.
class THTVEKForm2 : public vcl::TOleControl {
 public:
  explicit THTVEKForm2(vcl::TComponent* AOwner);
  ~THTVEKForm2() override;

  // The control's dispatch face; null when the class is not served.
  IDispatch* ControlInterface() const { return control_.Get(); }
  // Property puts through the control's Invoke; loading errors are the
  // control's own (no document then).
  void SetFileName(const AnsiString& path);
  AnsiString FileName() const;
  void SetToolbarVisible(bool visible);
  bool ToolbarVisible() const;
  // The loaded document with one reference for the caller, or null.
  com::ComPtr<IVEKDocument> Document() const;
  IVekControlSite* Site() const { return site_.Get(); }

  TDocUIEvent OnDocClick;
  TDocUIEvent OnDocRightClick;
  TDocUIEvent OnDocDblClick;
  TDocUIEvent OnDocKeyPress;
  TDocPopupEvent OnDocPopup;
  TDocNavigateEvent OnDocNavigate;
  TDocObjectEvent OnDocObjectEnter;
  TDocObjectEvent OnDocObjectLeave;
  TDocShowHintEvent OnDocObjectShowHint;
  TDocEvent OnDocSelectViews;
  TDocChangeParamEvent OnDocObjectChangeParam;
  TDocPageEvent OnDocPageChange;

 private:
  com::ComPtr<IDispatch> control_;
  com::ComPtr<IVekControlSite> site_;
  com::ComPtr<TControlEventSink> sink_;
};
}  // namespace outside
