#pragma once
// The Invoke shapes every script engine uses on host objects, so each
// syntactic access in a script is exactly one Invoke with the flags the
// original engines pass. Engines convert their own values to VARIANTs and
// back; everything about IDispatch itself is here.
#include <span>
#include <string>
#include <string_view>

#include "platform/com/Com.h"

namespace script {

enum class CallShape {
  Get,            // o.p
  CallUsed,       // x = o.m(a, b)
  CallStatement,  // o.m(a);
  Put,            // o.p = v
  PutWithArgs,    // o.m(a, b) = v
  NewEnum,        // the enumerator of a collection: METHOD|PROPERTYGET, no args, result
  GetOrCall,      // VBScript's x = o.p, x = o.m(a): METHOD|PROPERTYGET, result
  PutRef,         // VBScript's Set o.p = x: PROPERTYPUTREF
};

struct HostCallError {
  HRESULT Code = S_OK;
  std::u16string Description;
};

// args are in script order; for the put shapes the value is the last one.
// The bridge passes its own copies and clears them after the call, whatever
// the callee left in them; the callers' variants are not touched.
// result may be null for the shapes that produce none.
HRESULT InvokeHost(IDispatch* object, std::u16string_view name, CallShape shape,
                   std::span<const VARIANT> args, VARIANT* result, HostCallError* error);

// Same, taking over the caller's variants (script order), which it reorders
// in place as rgvarg and clears after the call.
HRESULT InvokeHostOwned(IDispatch* object, std::u16string_view name, CallShape shape,
                        std::span<VARIANT> args, VARIANT* result, HostCallError* error);

// Same as InvokeHost, with a known DISPID (DISPID_VALUE, DISPID_NEWENUM).
HRESULT InvokeHostId(IDispatch* object, DISPID id, CallShape shape, std::span<const VARIANT> args,
                     VARIANT* result, HostCallError* error);

// The text scripts see for a failure that carries no description of its own.
std::u16string DescribeHResult(HRESULT hr);

}  // namespace script
