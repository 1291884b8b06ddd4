/*
 * Holds the process-wide list of component factories behind one mutex and makes components from it
 * by class name. Each public function takes the lock for its own access to the list, while Find
 * takes none and relies on its caller holding it.
 */
#include "platform/vcl/ComponentPalette.h"

#include <deque>
#include <mutex>

namespace vcl {
namespace {
// A deque: entries handed out by FindPaletteEntry stay where they are.
std::deque<TPaletteEntry>& Entries() {
  static std::deque<TPaletteEntry> entries;
  return entries;
}
std::mutex& EntriesLock() {
  static std::mutex lock;
  return lock;
}
TPaletteEntry* Find(const AnsiString& className) {
  for (auto& e : Entries())
    if (text::AnsiSameText(e.ClassName, className)) return &e;
  return nullptr;
}
}  // namespace

void RegisterComponent(const AnsiString& page, const AnsiString& className, TComponentFactory create) {
  std::lock_guard<std::mutex> hold(EntriesLock());
  if (TPaletteEntry* e = Find(className)) {
    e->Page = page;
    e->Create = std::move(create);
    return;
  }
  Entries().push_back({page, className, std::move(create)});
}

std::vector<TPaletteEntry> PaletteEntries() {
  std::lock_guard<std::mutex> hold(EntriesLock());
  return {Entries().begin(), Entries().end()};
}

const TPaletteEntry* FindPaletteEntry(const AnsiString& className) {
  std::lock_guard<std::mutex> hold(EntriesLock());
  return Find(className);
}

TComponent* CreateRegisteredComponent(const AnsiString& className, TComponent* AOwner) {
  TComponentFactory create;
  {
    std::lock_guard<std::mutex> hold(EntriesLock());
    TPaletteEntry* e = Find(className);
    if (!e || !e->Create) return nullptr;
    // Copied so that the call below runs without the lock: a factory that registers or creates a
    // class would otherwise block on a mutex its own thread holds.
    create = e->Create;
  }
  return create(AOwner);
}
}  // namespace vcl
