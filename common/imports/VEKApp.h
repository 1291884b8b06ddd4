/*
 * Declares the abstract COM interfaces through which the runtime and the host application talk.
 * The application hands out the document collection and the active document, the collection opens,
 * finds and closes documents, and a document leads back to its application. Calls report success
 * as an HRESULT and deliver results through the last pointer parameter. Events travel the other
 * way, as DISPIDs passed to IDispatch::Invoke, so they have constants here but no methods.
 */
#pragma once
// The host application's automation library: application, documents,
// document and event interfaces, as the runtime uses and the stand-alone
// program implements them. Identifiers the library publishes are kept; those
// of the interfaces the runtime only passes on are our own.
#include "platform/com/Com.h"

inline constexpr GUID LIBID_VEKApp = {0x7B8663F2, 0x0C7C, 0x4FE7, {0x8B, 0x9F, 0x9F, 0x44, 0x98, 0x61, 0xD9, 0x5D}};
inline constexpr IID IID_IVEKApplication = {0x7B243E4C, 0x75A1, 0x4C3C, {0x9F, 0x6B, 0xB5, 0xF5, 0xDC, 0x35, 0xF8, 0x36}};
inline constexpr IID IID_IVEKDocuments = {0xC0659DFE, 0x69D8, 0x43C2, {0xAE, 0x62, 0x02, 0x75, 0x9F, 0x48, 0x70, 0x1B}};
inline constexpr IID IID_IVEKDocument = {0xAA30F080, 0xED90, 0x4B41, {0x98, 0x28, 0xFA, 0x55, 0x46, 0x23, 0xF2, 0xC0}};
// No struct goes with this identifier: it names the event dispinterface, whose members are the
// numbers in vekapp_events.
inline constexpr IID DIID_IVEKAppEvents = {0x2D5B8F7B, 0x361F, 0x4475, {0xBF, 0x3B, 0x9A, 0x31, 0xFF, 0xFC, 0x46, 0x7E}};
// Our own values: the library gives none that the system relies on.
inline constexpr IID IID_IUIEventInfo = {0x5E0C3A41, 0x7D2B, 0x4C8E, {0x9A, 0x11, 0x3F, 0x6D, 0x20, 0x8B, 0x4E, 0x01}};
// Differs from its two neighbours just in the last digit of the first field and in the last byte;
// a copied line must change at least one of them, or QueryInterface could not tell the interfaces
// apart.
inline constexpr IID IID_IVEKObject2 = {0x5E0C3A42, 0x7D2B, 0x4C8E, {0x9A, 0x11, 0x3F, 0x6D, 0x20, 0x8B, 0x4E, 0x02}};
inline constexpr IID IID_VEKPage = {0x5E0C3A43, 0x7D2B, 0x4C8E, {0x9A, 0x11, 0x3F, 0x6D, 0x20, 0x8B, 0x4E, 0x03}};

// Declared ahead because the application returns the collection, the collection returns documents,
// and a document returns the application.
struct IVEKDocument;
struct IVEKDocuments;

// The order of the virtual methods is the vtable layout. Inserting, removing or moving one shifts
// the slots after it, and a caller built against the old order would then call the wrong method.
struct IVEKApplication : IDispatch {
  // Null (and S_OK) when no document is active.
  virtual HRESULT get_ActiveDocument(IDispatch** Value) = 0;
  virtual HRESULT get_Application(IVEKApplication** Value) = 0;
  // By the COM rule a BSTR returned through a pointer belongs to the caller, who frees it, while
  // one passed in stays the caller's.
  virtual HRESULT get_Caption(BSTR* Value) = 0;
  virtual HRESULT put_Caption(BSTR Value) = 0;
  virtual HRESULT get_DefaultFilePath(BSTR* Value) = 0;
  virtual HRESULT put_DefaultFilePath(BSTR Value) = 0;
  virtual HRESULT get_Documents(IVEKDocuments** Value) = 0;
  virtual HRESULT get_FullName(BSTR* Value) = 0;
  virtual HRESULT get_Height(LONG* Value) = 0;
  virtual HRESULT put_Height(LONG Value) = 0;
  // VARIANT_TRUE is -1, not 1, so a value is best tested against VARIANT_FALSE.
  virtual HRESULT get_Interactive(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_Interactive(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_Left(LONG* Value) = 0;
  virtual HRESULT put_Left(LONG Value) = 0;
  virtual HRESULT get_Name(BSTR* Value) = 0;
  virtual HRESULT get_Parent(IDispatch** Value) = 0;
  virtual HRESULT get_Path(BSTR* Value) = 0;
  virtual HRESULT get_StatusBar(BSTR* Value) = 0;
  virtual HRESULT put_StatusBar(BSTR Value) = 0;
  virtual HRESULT get_Top(LONG* Value) = 0;
  virtual HRESULT put_Top(LONG Value) = 0;
  virtual HRESULT get_Visible(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_Visible(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_Width(LONG* Value) = 0;
  virtual HRESULT put_Width(LONG Value) = 0;
  virtual HRESULT Help(BSTR HelpFile, LONG HelpContext) = 0;
  virtual HRESULT Quit() = 0;
  virtual HRESULT Undo() = 0;
  // Takes a plain IDispatch, unlike IVEKDocuments::Close; an implementation that needs document
  // methods has to query for IID_IVEKDocument first.
  virtual HRESULT ActivateDocument(IDispatch* Document) = 0;
  virtual HRESULT Error(BSTR Message) = 0;
  virtual HRESULT SetProgress(LONG Position, LONG Total) = 0;
  virtual HRESULT Progress(BSTR Text) = 0;
  virtual HRESULT get_GlobalData(IDispatch** Value) = 0;
  virtual HRESULT get_ProjectData(IDispatch** Value) = 0;
  virtual HRESULT get_CurrentParamSet(BSTR* Value) = 0;
  virtual HRESULT put_CurrentParamSet(BSTR Value) = 0;
  virtual HRESULT get_ElectricModel(IDispatch** Value) = 0;
  virtual HRESULT get_Plugins(IDispatch** Value) = 0;
  virtual HRESULT get_ObjectChangeParamFilter(IDispatch** Value) = 0;
  virtual HRESULT get_TechSpaces(IDispatch** Value) = 0;
  virtual HRESULT get_SnapShots(IDispatch** Value) = 0;
  virtual HRESULT get_PBChangeParamFilter(BSTR* Value) = 0;
  virtual HRESULT put_PBChangeParamFilter(BSTR Value) = 0;

 protected:
  // Protected, so deleting through an interface pointer does not compile and lifetime goes through
  // Release; not virtual, so it takes no vtable slot.
  ~IVEKApplication() = default;
};

struct IVEKDocuments : IDispatch {
  virtual HRESULT get_Count(LONG* Value) = 0;
  // The example scripts walk the collection from 0 to Count - 1, so with a Count of 2 the items
  // are 0 and 1.
  virtual HRESULT get_Item(VARIANT Index, IVEKDocument** Value) = 0;
  // The doubled underscore is right: the property is called _NewEnum, the name Automation uses for
  // the enumerator behind For Each.
  virtual HRESULT get__NewEnum(IUnknown** Value) = 0;
  // Opens the file; ReadOnly 0 opens it for editing.
  virtual HRESULT Add(BSTR FileName, int16_t ReadOnly, IVEKDocument** Value) = 0;
  virtual HRESULT SaveConfig(BSTR FileName) = 0;
  virtual HRESULT LoadConfig(BSTR FileName) = 0;
  virtual HRESULT Close(IVEKDocument* Document) = 0;
  virtual HRESULT get_ItemByRTID(LONG RTID, IVEKDocument** Value) = 0;

 protected:
  ~IVEKDocuments() = default;
};

struct IVEKDocument : IDispatch {
  virtual HRESULT get_Application(IVEKApplication** Value) = 0;
  virtual HRESULT get_Parent(IDispatch** Value) = 0;
  virtual HRESULT get_FullName(BSTR* Value) = 0;
  virtual HRESULT get_Path(BSTR* Value) = 0;
  virtual HRESULT get_ReadOnly(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_Saved(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_Saved(VARIANT_BOOL Value) = 0;
  virtual HRESULT Activate() = 0;
  virtual HRESULT Close(VARIANT_BOOL SaveChanges) = 0;
  virtual HRESULT Save() = 0;
  virtual HRESULT SaveAs(BSTR FileName) = 0;
  virtual HRESULT get_Name(BSTR* Value) = 0;

 protected:
  ~IVEKDocument() = default;
};

// What the runtime hands on to scripts without looking inside.
struct IUIEventInfo : IDispatch {
 protected:
  ~IUIEventInfo() = default;
};
// Adds no methods to IDispatch, so members are reached by name at run time; the separate type
// still keeps C++ code from mixing it up with the other pass-on interfaces.
struct IVEKObject2 : IDispatch {
 protected:
  ~IVEKObject2() = default;
};
struct VEKPage : IDispatch {
 protected:
  ~VEKPage() = default;
};

// DISPIDs of the application's events (dispinterface IVEKAppEvents) that the
// runtime consumes. Every event's first parameter in the script order of the
// host is the document; var parameters arrive by reference.
namespace vekapp_events {
// Invoke stores arguments last to first, so in an event with two parameters the document, first in
// script order, is rgvarg[1]. The example projects name their event procedures exactly like these
// constants.
constexpr DISPID OnDocDblClick = 2;
constexpr DISPID OnDocDeactivate = 3;
constexpr DISPID OnDocActivate = 4;
constexpr DISPID OnBeforeDocDestroy = 5;
constexpr DISPID OnDocKeyPress = 6;
constexpr DISPID OnDocRightClick = 9;
constexpr DISPID OnDocNavigate = 10;
constexpr DISPID OnDocPopup = 11;
constexpr DISPID OnDocPageChange = 12;
constexpr DISPID OnDocObjectEnter = 13;
constexpr DISPID OnDocObjectLeave = 14;
constexpr DISPID OnDocObjectShowHint = 15;
constexpr DISPID OnDocObjectChangeParam = 16;
constexpr DISPID OnDocSelectViews = 21;
constexpr DISPID OnDocClick = 22;
constexpr DISPID OnDocOpened = 32;
}  // namespace vekapp_events
