// Host calls per second from JScript against the same loop calling a script
// function, and a script object's method (which takes the bridge's plain path).
#include <benchmark/benchmark.h>

#include "platform/script/ScriptControl.h"

namespace {

// One method, "m", answering its argument plus one.
class Adder final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      AddRef();
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    ids[0] = std::u16string_view(names[0]) == u"m" ? 1 : DISPID_UNKNOWN;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != 1 || p->cArgs != 1) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      result->vt = VT_I4;
      result->lVal = p->rgvarg[0].lVal + 1;
    }
    return S_OK;
  }

 private:
  ~Adder() = default;
  ULONG refs_ = 1;
};

constexpr LONG kCallsPerRun = 10000;

void RunLoop(benchmark::State& state, const char16_t* procedure) {
  script::ScriptControl control;
  control.SetLanguage(u"JScript");
  control.SetTimeout(-1);
  Adder* adder = new Adder();
  control.AddObject(u"o", adder);
  adder->Release();
  control.AddCode(
      u"function f(x) { return x + 1; }\r\n"
      u"var local = { m: function (x) { return x + 1; } };\r\n"
      u"function hostLoop(n) { var s = 0; for (var i = 0; i < n; i++) s += o.m(i); return s; }\r\n"
      u"function scriptLoop(n) { var s = 0; for (var i = 0; i < n; i++) s += f(i); return s; }\r\n"
      u"function methodLoop(n) { var s = 0; for (var i = 0; i < n; i++) s += local.m(i); return s; }\r\n");
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT n;
  VariantInit(&n);
  n.vt = VT_I4;
  n.lVal = kCallsPerRun;
  LONG index = 0;
  SafeArrayPutElement(args, &index, &n);
  for (auto _ : state) {
    com::Variant result;
    control.Run(procedure, args, result.get());
    benchmark::DoNotOptimize(result->dblVal);
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  SafeArrayDestroy(args);
}

void BM_HostMethodCalls(benchmark::State& state) { RunLoop(state, u"hostLoop"); }
void BM_ScriptFunctionCalls(benchmark::State& state) { RunLoop(state, u"scriptLoop"); }
void BM_ScriptMethodCalls(benchmark::State& state) { RunLoop(state, u"methodLoop"); }

BENCHMARK(BM_HostMethodCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptFunctionCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptMethodCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
