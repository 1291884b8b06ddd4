#pragma once
// The component palette: component classes that a unit registers on a named
// page, each with a factory that makes one for an owner.
#include <functional>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/Components.h"

namespace vcl {
using TComponentFactory = std::function<TComponent*(TComponent* AOwner)>;

struct TPaletteEntry {
  AnsiString Page;
  AnsiString ClassName;
  TComponentFactory Create;
};

// A class registered again keeps its place and takes the new page and factory.
void RegisterComponent(const AnsiString& page, const AnsiString& className, TComponentFactory create);
// In the order of first registration.
std::vector<TPaletteEntry> PaletteEntries();
// The entry of a class (without regard to case), or nullptr.
const TPaletteEntry* FindPaletteEntry(const AnsiString& className);
// A new component of a registered class owned by AOwner; nullptr for an unknown class.
TComponent* CreateRegisteredComponent(const AnsiString& className, TComponent* AOwner);
}  // namespace vcl
