/*
 * Puts the VBScript runtime behind the engine interface. AddCode, Run and Eval pass their work as
 * a lambda to Guard, which holds an Entry for the duration and turns a thrown VbsError or a failed
 * allocation into an HRESULT plus a filled error record. AddObject and SetTimeout change the
 * runtime directly, without Guard, so they neither start the clock nor count towards Busy.
 */
#include "platform/script/VBScriptEngine.h"

#include "platform/script/vbscript/VbsRuntime.h"

namespace script {

using vbs::VbsError;

class VBScriptEngine::Impl {
 public:
  vbs::Runtime Rt;
  LONG TimeoutMs = -1;
  int Depth = 0;

  // Entered around every call from the host; the outermost starts the clock.
  class Entry {
   public:
    explicit Entry(Impl& impl) : impl_(impl) {
      // When a script started by Run calls a host object that calls Eval, Depth goes from 1 to 2
      // and the clock is not restarted, so nested calls share the outer call's time limit.
      if (impl_.Depth++ == 0) {
        impl_.Rt.SetTimeout(impl_.TimeoutMs);
        impl_.Rt.StartClock();
      }
    }
    ~Entry() { --impl_.Depth; }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    Impl& impl_;
  };

  HRESULT Report(const VbsError& e, ScriptErrorInfo& info) {
    info.Number = vbs::VbsNumber(e.Code);
    info.Source = e.Source.empty() ? u"Microsoft VBScript runtime error" : e.Source;
    info.Description = e.Description;
    info.Line = e.Positioned ? e.Line : 0;
    info.Column = e.Positioned ? e.Column : 0;
    info.Text = e.Positioned ? Rt.LineText(e.Chunk, e.Line) : u"";
    // A code that counts as success is replaced, so that a thrown error cannot reach the host as
    // S_OK.
    return FAILED(e.Code) ? e.Code : E_FAIL;
  }

  template <class F>
  HRESULT Guard(ScriptErrorInfo& info, F f) {
    Entry entry(*this);
    try {
      f();
      return S_OK;
    } catch (const VbsError& e) {
      return Report(e, info);
    } catch (const std::bad_alloc&) {
      return Report(VbsError{vbs::VbsCode(7), vbs::VbsDescription(7)}, info);
    }
  }
};

VBScriptEngine::VBScriptEngine() : impl_(std::make_unique<Impl>()) {}
VBScriptEngine::~VBScriptEngine() = default;

HRESULT VBScriptEngine::AddCode(std::u16string_view code, ScriptErrorInfo& error) {
  return impl_->Guard(error, [&] { impl_->Rt.AddProgram(code); });
}

HRESULT VBScriptEngine::AddObject(std::u16string_view name, IDispatch* object, bool addMembers) {
  if (name.empty() || !object) return E_INVALIDARG;
  if (addMembers) impl_->Rt.MemberObjects.emplace_back(object);
  vbs::Global& g = impl_->Rt.GlobalFor(name);
  // The name takes on the object whatever it stood for before, a procedure or variable included.
  g.Kind = vbs::Global::Kind::Object;
  g.Procedure = nullptr;
  VariantClear(g.Slot.get());
  g.Slot = vbs::MakeDispatch(object);
  return S_OK;
}

HRESULT VBScriptEngine::Run(std::u16string_view name, std::span<const VARIANT> args, VARIANT* result,
                            ScriptErrorInfo& error) {
  // Procedures are looked up in lower case; an unknown name returns before Guard, so no clock
  // starts.
  vbs::Global* g = impl_->Rt.FindGlobal(vbs::Lower(name));
  if (!g || g->Kind != vbs::Global::Kind::Procedure) {
    error = ScriptErrorInfo{DISP_E_UNKNOWNNAME, u"Microsoft VBScript runtime error",
                            u"The procedure is not defined: " + std::u16string(name), {}, 0, 0};
    return DISP_E_UNKNOWNNAME;
  }
  vbs::Proc& proc = *g->Procedure;
  return impl_->Guard(error, [&] {
    vbs::Args list;
    for (const VARIANT& a : args) {
      vbs::Arg arg;
      VariantCopy(arg.Val.get(), &a);
      arg.Val = vbs::ScriptArray(std::move(arg.Val));
      list.push_back(std::move(arg));
    }
    // A host passes fewer arguments for the ones it leaves out.
    while (list.size() < proc.Params.size()) list.emplace_back();
    vbs::Value out = impl_->Rt.Call(proc, list);
    // Written only once the call has returned, so an error leaves the host's variant as it was;
    // Detach hands over ownership.
    if (result) {
      VariantClear(result);
      *result = out.Detach();
    }
  });
}

HRESULT VBScriptEngine::Eval(std::u16string_view expression, VARIANT* result, ScriptErrorInfo& error) {
  return impl_->Guard(error, [&] {
    vbs::Value out = impl_->Rt.Evaluate(expression, nullptr);
    if (result) {
      VariantClear(result);
      *result = out.Detach();
    }
  });
}

void VBScriptEngine::SetTimeout(LONG ms) {
  impl_->TimeoutMs = ms;
  impl_->Rt.SetTimeout(ms);
}

bool VBScriptEngine::Busy() const { return impl_->Depth > 0; }

}  // namespace script
