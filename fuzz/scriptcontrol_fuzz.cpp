// Scripts from anywhere run in the Script Control against a host object, as
// a project's code runs against the object model: the global code, then
// "Main". Nothing may crash or hang past the control's timeout, every Invoke
// gets a sound DISPPARAMS, and a destroyed control keeps no reference.
// A script that starts with "//members" also gets a host added with its
// members (the AddMembers mode).
#include <cstdlib>
#include <string>

#include "fuzz/FuzzHost.h"
#include "fuzz/FuzzInput.h"
#include "platform/script/ScriptControl.h"
#include "platform/text/Ansi.h"
#include "runtime/objects/MapStructure.h"

namespace {
// JScript's hosts refuse a name they do not know with DISPID_UNKNOWN and S_OK,
// and name the argument a wrong count fails on; a few values of every kind.
class JScriptHost final : public fuzz::FuzzHost {
 public:
  JScriptHost() : FuzzHost(S_OK) {}

 private:
  bool Value(const std::u16string& name, VARIANT* result) override {
    if (name == u"d") {
      result->vt = VT_R8;
      result->dblVal = 1e300;
    } else if (name == u"b") {
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
    } else if (name == u"date") {
      result->vt = VT_DATE;
      result->date = 45000.5;
    } else if (name == u"arr") {
      SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 3);
      for (LONG i = 0; i < 3; ++i) {
        com::Variant v;
        v->vt = VT_I4;
        v->lVal = i;
        SafeArrayPutElement(a, &i, v.get());
      }
      result->vt = VT_ARRAY | VT_VARIANT;
      result->parray = a;
    } else {
      return false;
    }
    return true;
  }
  bool SetsArgErr() const override { return true; }
};

com::ComPtr<TMapStructure> Record() {
  auto r = com::MakeCom<TMapStructure>();
  r->AddField("Text");
  r->AddField("Popup");
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source = fuzz::Text(data, size);
  auto* host = new JScriptHost();
  auto* members = new JScriptHost();
  com::ComPtr<TMapStructure> record = Record();
  {
    script::ScriptControl control;
    control.OnError = [](script::ScriptControl& c) { (void)c.Error().Description(); };
    if (control.SetLanguage(u"JScript") != S_OK) abort();
    control.SetTimeout(250);
    control.AddObject(u"o", host);
    control.AddObject(u"rec", record.Get());
    if (source.starts_with("//members")) control.AddObject(u"app", members, true);
    if (SUCCEEDED(control.AddCode(text::AnsiToWide(source)))) {
      SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 0);
      com::Variant result;
      control.Run(u"Main", args, result.get());
      SafeArrayDestroy(args);
    }
  }
  // A script may have put the record into itself; that cycle is the script's.
  for (int i = 0; i < record->Count(); ++i) VariantClear(record->GetField(i));
  record.Reset();
  if (host->RefCount() != 1 || members->RefCount() != 1) abort();
  host->Release();
  members->Release();
  return 0;
}
