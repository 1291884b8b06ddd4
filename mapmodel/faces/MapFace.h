#pragma once
// The row shapes of the model faces. A row names its member and gives one
// function of the model (a lambda); the shape converts the arguments by the
// function's parameter types (int32_t, double, bool), tests them before
// anything runs and answers by its result type:
//   void: VT_NULL; int32_t, bool, double, AnsiString: the value;
//   a pointer to an element: the element as an object (VT_NULL for none),
//   looked up only when a result variant is given.
// Members that need more than that have a function of their own (Special).
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

#include "mapmodel/MapScriptObject.h"

namespace mapface {

constexpr TCallForm GetForm(int n) { return {DISPATCH_PROPERTYGET, n}; }
constexpr TCallForm PutForm(int n) { return {DISPATCH_PROPERTYPUT, n}; }
constexpr TCallForm MethodForm(int n) { return {DISPATCH_METHOD, n}; }

// The element as the script's object (one reference for the variant), or VT_NULL.
void SetVariantObject(VARIANT* result, IDispatch* element);

// One value of a structured result.
struct TSlotValue {
  enum TKind { Int, Double, Object } Kind = Int;
  int32_t I = 0;
  double D = 0;
  IDispatch* O = nullptr;  // borrowed; null writes VT_NULL
  TSlotValue(int32_t i) : Kind(Int), I(i) {}
  TSlotValue(double d) : Kind(Double), D(d) {}
  TSlotValue(IDispatch* o) : Kind(Object), O(o) {}
};
// Writes value k into the argument slot firstSlot + k (script order), then,
// with a result variant, answers a new record with the fields in order. A
// slot that holds something of the caller's (a string, an object, an array)
// is left alone: the caller frees it through that slot.
void AnswerStructure(TCallContext& call, UINT firstSlot, std::initializer_list<const char*> names,
                     std::initializer_list<TSlotValue> values);
// The slots alone, as AnswerStructure writes them.
void WriteSlots(TCallContext& call, UINT firstSlot, std::initializer_list<TSlotValue> values);

namespace detail {
template <class F>
struct TSignature {};
template <class C, class R, class S, class... A>
struct TSignature<R (C::*)(S&, A...) const> {
  using Self = S;
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr int Count = sizeof...(A);
};
template <class R, class S, class... A>
struct TSignature<R (*)(S&, A...)> : TSignature<R (TSignature<void>::*)(S&, A...) const> {};
template <class F>
struct TCallable {
  using Type = decltype(&F::operator());
};
template <class R, class... A>
struct TCallable<R (*)(A...)> {
  using Type = R (*)(A...);
};
template <auto F>
using SignatureOf = TSignature<typename TCallable<decltype(F)>::Type>;

inline bool Take(const TCallContext& call, UINT i, int32_t& out) { return call.Int(i, out); }
inline bool Take(const TCallContext& call, UINT i, double& out) { return call.Double(i, out); }
inline bool Take(const TCallContext& call, UINT i, bool& out) { return call.Bool(i, out); }

inline void Answer(VARIANT* v, int32_t i) { SetVariantInt(v, i); }
inline void Answer(VARIANT* v, bool b) { SetVariantBool(v, b); }
inline void Answer(VARIANT* v, double d) { SetVariantDouble(v, d); }
inline void Answer(VARIANT* v, const AnsiString& s) { SetVariantString(v, s); }

template <auto F>
auto& SelfOf(TMapScriptObject& o) {
  return static_cast<typename SignatureOf<F>::Self&>(o);
}

template <class Args>
bool TakeAll(const TCallContext& call, Args& args) {
  return std::apply(
      [&call](auto&... a) {
        UINT i = 0;
        return (Take(call, i++, a) && ...);
      },
      args);
}

// queryOnly: without a result variant nothing at all happens.
template <auto F, bool queryOnly>
HRESULT Run(TMapScriptObject& o, TCallContext& call, bool) {
  using S = SignatureOf<F>;
  using R = typename S::Result;
  if (queryOnly && !call.Result) return S_OK;
  typename S::Args args;
  if (!TakeAll(call, args)) return call.TypeMismatch();
  auto& self = SelfOf<F>(o);
  auto invoke = [&] { return std::apply([&](auto... a) { return F(self, a...); }, args); };
  if constexpr (std::is_void_v<R>) {
    invoke();
    ClearVariant(call.Result);
  } else if constexpr (std::is_pointer_v<R>) {
    if (call.Result) SetVariantObject(call.Result, invoke());
  } else {
    const R r = invoke();
    Answer(call.Result, r);
  }
  return S_OK;
}

// A put converts its value; a refused one changes nothing. Either way the
// property answers what it holds afterwards.
template <auto G, auto P>
HRESULT RunProperty(TMapScriptObject& o, TCallContext& call, bool write) {
  auto& self = SelfOf<G>(o);
  if (write) {
    std::tuple_element_t<0, typename SignatureOf<P>::Args> value{};
    if (Take(call, 0, value)) P(self, value);
  }
  Answer(call.Result, G(self));
  return S_OK;
}

template <auto F>
HRESULT RunSpecial(TMapScriptObject& o, TCallContext& call, bool) {
  return F(SelfOf<F>(o), call);
}
}  // namespace detail

// get n: a property read (n index arguments).
template <auto F>
constexpr TMapFaceRow Get(const char* name) {
  return {name, GetForm(detail::SignatureOf<F>::Count), {}, false, &detail::Run<F, false>};
}
// method n.
template <auto F>
constexpr TMapFaceRow Method(const char* name) {
  return {name, MethodForm(detail::SignatureOf<F>::Count), {}, false, &detail::Run<F, false>};
}
// method n that only answers: without a result variant it does not even
// convert its arguments.
template <auto F>
constexpr TMapFaceRow Query(const char* name) {
  return {name, MethodForm(detail::SignatureOf<F>::Count), {}, false, &detail::Run<F, true>};
}
// get 0 / put 1.
template <auto G, auto P>
constexpr TMapFaceRow Property(const char* name) {
  return {name, GetForm(0), PutForm(1), true, &detail::RunProperty<G, P>};
}
// A member with a function of its own: F(T&, TCallContext&).
template <auto F>
constexpr TMapFaceRow Special(const char* name, TCallForm read) {
  return {name, read, {}, false, &detail::RunSpecial<F>};
}
template <auto F>
constexpr TMapFaceRow Special(const char* name, TCallForm read, TCallForm write) {
  return {name, read, write, true, &detail::RunSpecial<F>};
}

}  // namespace mapface
