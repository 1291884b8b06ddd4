// VBScript text from anywhere (project files hold it) parsed and run by our
// interpreter through the Script Control, against a host object, with a small
// time limit: the global code, then "Main". Nothing may crash, leak or run
// past the limit, every Invoke gets a sound DISPPARAMS, and the control
// keeps no reference once it is gone. A text that starts with "'members"
// also gets a host added with its members.
#include <cstdlib>
#include <string>

#include "fuzz/FuzzHost.h"
#include "fuzz/FuzzInput.h"
#include "platform/script/ScriptControl.h"
#include "platform/text/Ansi.h"

namespace {
// VBScript's hosts refuse a name they do not know with DISP_E_UNKNOWNNAME;
// arrays come typed.
class VBScriptHost final : public fuzz::FuzzHost {
 public:
  VBScriptHost() : FuzzHost(DISP_E_UNKNOWNNAME) {}

 private:
  bool Value(const std::u16string& name, VARIANT* result) override {
    if (name != u"arr") return false;
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 3);
    for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(a, &i, &i);
    result->vt = VT_ARRAY | VT_I4;
    result->parray = a;
    return true;
  }
  bool SetsArgErr() const override { return false; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source = fuzz::Text(data, size);
  auto* host = new VBScriptHost();
  auto* members = new VBScriptHost();
  {
    script::ScriptControl control;
    control.OnError = [](script::ScriptControl& c) { (void)c.Error().Description(); };
    if (control.SetLanguage(u"VBScript") != S_OK) abort();
    control.SetTimeout(100);
    control.AddObject(u"o", host);
    if (source.starts_with("'members")) control.AddObject(u"app", members, true);
    if (SUCCEEDED(control.AddCode(text::AnsiToWide(source)))) {
      SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 0);
      com::Variant result;
      control.Run(u"Main", args, result.get());
      SafeArrayDestroy(args);
    }
  }
  if (host->RefCount() != 1 || members->RefCount() != 1) abort();
  host->Release();
  members->Release();
  return 0;
}
