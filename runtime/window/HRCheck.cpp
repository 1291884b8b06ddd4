/*
 * Turns a failed HRESULT into a question to the user: the code is put into words, shown below the
 * text of the call, and the answer decides between an exception and a plain false.
 */
#include "runtime/window/HRCheck.h"

#include <cstdio>

#include "platform/vcl/Application.h"
#include "platform/win/WinTypes.h"

AnsiString SysErrorMessage(HRESULT hr) {
  switch (hr) {
    case E_FAIL: return "Unspecified error";
    case E_NOTIMPL: return "Not implemented";
    case E_NOINTERFACE: return "No such interface supported";
    case E_POINTER: return "Invalid pointer";
    case E_INVALIDARG: return "The parameter is incorrect";
    case E_OUTOFMEMORY: return "Not enough storage is available to complete this operation";
    case E_UNEXPECTED: return "Catastrophic failure";
    case E_ACCESSDENIED: return "Access is denied";
    case DISP_E_EXCEPTION: return "Exception occurred";
    case DISP_E_MEMBERNOTFOUND: return "Member not found";
    case DISP_E_TYPEMISMATCH: return "Type mismatch";
    case DISP_E_BADPARAMCOUNT: return "Invalid number of parameters";
    // A code without a case of its own goes on to the hexadecimal form below, so 0x80004004
    // becomes "Error 0x80004004".
    default: break;
  }
  char text[48];
  std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<unsigned>(hr));
  return text;
}

bool HRCheck(HRESULT hr, std::string_view callText, vcl::TApplication* app) {
  // SUCCEEDED looks at the sign only, so S_FALSE passes as well and shows no box.
  if (SUCCEEDED(hr)) return true;
  AnsiString message = AnsiString(callText) + "\r\n" + SysErrorMessage(hr);
  if (!app) app = vcl::Application();
  if (app->MessageBox(message, kHRCheckCaption, MB_YESNO | MB_ICONSTOP) == IDYES)
    throw EOleSysError(message, hr);
  return false;
}
