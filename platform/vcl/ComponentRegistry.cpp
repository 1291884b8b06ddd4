/*
 * Groups component classes by page and answers queries with copies, so results stay valid when a
 * later registration changes the lists. One mutex guards the pages; FindPage hands out a pointer
 * into them and takes no lock itself, so it is called only with the lock held.
 */
#include "platform/vcl/ComponentRegistry.h"

#include <algorithm>
#include <mutex>

namespace vcl {
namespace {
struct TPalettePage {
  AnsiString Name;
  std::vector<TComponentClass> Classes;
};

std::vector<TPalettePage>& Pages() {
  static std::vector<TPalettePage> pages;
  return pages;
}

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

TPalettePage* FindPage(std::string_view page) {
  for (auto& p : Pages())
    if (p.Name == page) return &p;
  return nullptr;
}
}  // namespace

void RegisterComponents(std::string_view page, const std::vector<TComponentClass>& classes) {
  std::lock_guard<std::mutex> guard(Lock());
  TPalettePage* p = FindPage(page);
  if (!p) {
    Pages().push_back(TPalettePage{AnsiString(page), {}});
    // Taken only after push_back, which may move the pages and leave older pointers stale.
    p = &Pages().back();
  }
  for (const auto& c : classes) {
    auto same = std::find_if(p->Classes.begin(), p->Classes.end(),
                             [&](const TComponentClass& old) { return old.Name == c.Name; });
    if (same != p->Classes.end())
      *same = c;
    else
      p->Classes.push_back(c);
  }
}

std::vector<AnsiString> PaletteNames() {
  std::lock_guard<std::mutex> guard(Lock());
  std::vector<AnsiString> names;
  for (const auto& p : Pages()) names.push_back(p.Name);
  return names;
}

std::vector<TComponentClass> PaletteClasses(std::string_view page) {
  std::lock_guard<std::mutex> guard(Lock());
  const TPalettePage* p = FindPage(page);
  return p ? p->Classes : std::vector<TComponentClass>{};
}

// Goes through the pages in order, so a name listed on two pages yields the class from the page
// registered first.
std::optional<TComponentClass> FindComponentClass(std::string_view name) {
  std::lock_guard<std::mutex> guard(Lock());
  for (const auto& p : Pages())
    for (const auto& c : p.Classes)
      if (c.Name == name) return c;
  return std::nullopt;
}
}  // namespace vcl
