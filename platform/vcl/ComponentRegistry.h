#pragma once
// The component palette: classes registered by page, each with a factory that
// makes one owned by the given component (what a form designer drops).
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/vcl/Components.h"

namespace vcl {
struct TComponentClass {
  AnsiString Name;
  std::function<TComponent*(TComponent* owner)> Create;
};

// Adds the classes to the page (a page is made at first use); a class already
// on the page is replaced, so a unit registered twice stays listed once.
void RegisterComponents(std::string_view page, const std::vector<TComponentClass>& classes);
// Pages in the order they were first named.
std::vector<AnsiString> PaletteNames();
// The classes of a page, in registration order; empty for an unknown page.
std::vector<TComponentClass> PaletteClasses(std::string_view page);
// The class of that name on any page.
std::optional<TComponentClass> FindComponentClass(std::string_view name);
}  // namespace vcl
