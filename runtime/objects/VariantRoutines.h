#pragma once
// Moving values between script VARIANTs and the system's own types.
// Every routine does nothing when its VARIANT pointer is null. A VBScript
// variable arrives as VT_BYREF|VT_VARIANT: the converters look through one
// such level.
#include "platform/com/Com.h"
#include "platform/text/Ansi.h"

void InitVariant(VARIANT* v);
// Releases an interface, frees a string, then leaves VT_NULL.
void ClearVariant(VARIANT* v);
// An empty text gives a null BSTR.
void SetVariantString(VARIANT* v, const AnsiString& s);
void SetVariantInt(VARIANT* v, int32_t i);
void SetVariantBool(VARIANT* v, bool b);
// Takes over the reference the caller hands in; adds none.
void SetVariantDispatch(VARIANT* v, IDispatch* d);
void SetVariantDouble(VARIANT* v, double d);
// A deep copy: interfaces get their own reference, arrays are copied and a
// by-reference source is followed, so the copy never dangles.
void CopyValueToVariant(VARIANT* dest, const VARIANT& src);

AnsiString VariantToText(const VARIANT& v);
bool VariantToInt(const VARIANT& v, int32_t& out);
bool VariantToDouble(const VARIANT& v, double& out);
bool VariantToBool(const VARIANT& v, bool& out);

// The value a script passed: one level of VT_BYREF|VT_VARIANT removed.
const VARIANT& ScriptValue(const VARIANT& v);
