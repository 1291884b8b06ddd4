// How the script IDE's two interfaces cross between the IDE and the program:
// the program's automation object (IQORApplication) and the IDE's callback
// object (IScriptDebugSink).
#include "common/imports/QORApplication.h"
#include "common/imports/ScriptIde.h"
#include "platform/com/Remoting.h"

namespace outside {
namespace {
using com::WireReader;
using com::WireWriter;

// Both names share one number. That is no clash, because method numbers are read per interface and
// each stub is registered for a single IID.
enum : uint32_t { kDebugScript = com::kMethodFirstCustom, kReportError = com::kMethodFirstCustom };

class QORApplicationProxy final : public com::DispatchProxy<IQORApplication> {
 public:
  using DispatchProxy::DispatchProxy;
  // The arguments are written in the order in which StubQORApplication reads them; a change here
  // needs the same change there.
  HRESULT DebugScript(BSTR Path, VARIANT Reserved) override {
    return Call(
        kDebugScript,
        [&](WireWriter& w) {
          w.Bstr(Path);
          w.Variant(Reserved);
        },
        nullptr);
  }
};

class ScriptDebugSinkProxy final : public com::DispatchProxy<IScriptDebugSink> {
 public:
  using DispatchProxy::DispatchProxy;
  // The arguments must go out in the order in which StubScriptDebugSink takes them in.
  HRESULT ReportError(BSTR Source, BSTR Description, BSTR Text, LONG Line, LONG Column, BSTR Context) override {
    return Call(
        kReportError,
        [&](WireWriter& w) {
          w.Bstr(Source);
          w.Bstr(Description);
          w.Bstr(Text);
          w.I32(Line);
          w.I32(Column);
          w.Bstr(Context);
        },
        nullptr);
  }
};

HRESULT StubQORApplication(IUnknown* object, uint32_t method, WireReader& in, WireWriter& out) {
  auto* app = static_cast<IQORApplication*>(object);
  // Any other number is handed to the shared dispatch stub.
  if (method != kDebugScript) return com::StubDispatch(app, method, in, out);
  BSTR path = in.Bstr();
  com::Variant reserved;
  in.Variant(reserved.get());
  // The object is called once Finish has accepted the message; otherwise the caller gets E_FAIL,
  // and the string is freed on both paths.
  HRESULT hr = in.Finish() ? app->DebugScript(path, *reserved) : E_FAIL;
  SysFreeString(path);
  return hr;
}

HRESULT StubScriptDebugSink(IUnknown* object, uint32_t method, WireReader& in, WireWriter& out) {
  auto* sink = static_cast<IScriptDebugSink*>(object);
  if (method != kReportError) return com::StubDispatch(sink, method, in, out);
  // Each value is read in its own statement: C++ leaves the evaluation order of call arguments
  // open, and the reads must follow the order of writing.
  BSTR source = in.Bstr();
  BSTR description = in.Bstr();
  BSTR text = in.Bstr();
  LONG line = in.I32();
  LONG column = in.I32();
  BSTR context = in.Bstr();
  HRESULT hr = in.Finish() ? sink->ReportError(source, description, text, line, column, context) : E_FAIL;
  for (BSTR b : {source, description, text, context}) SysFreeString(b);
  return hr;
}

// Initialising this constant runs the two registrations during static initialisation, so no other
// code has to call them.
const bool kRegistered = [] {
  com::RegisterInterfaceMarshaller(
      IID_IQORApplication,
      {[](std::shared_ptr<com::Connection> c, uint64_t id) -> com::RemoteProxyBase* {
         return new QORApplicationProxy(std::move(c), id, IID_IQORApplication);
       },
       StubQORApplication});
  com::RegisterInterfaceMarshaller(
      IID_IScriptDebugSink,
      {[](std::shared_ptr<com::Connection> c, uint64_t id) -> com::RemoteProxyBase* {
         return new ScriptDebugSinkProxy(std::move(c), id, IID_IScriptDebugSink);
       },
       StubScriptDebugSink});
  return true;
}();
}  // namespace
}  // namespace outside
