#pragma once
// Script menus built on the class library's real raster: menus made from
// blocks, the driver (its failures fail the test) and a fixed screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Controls.h"
#include "runtime/project/MapMenus.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/gui/GuiDriver.h"

namespace menusui {
// A 16 x 16 glyph in file order (x outer, y inner): one colour with a
// different first column, so that where it lands can be told.
inline std::vector<uint32_t> Glyph(uint32_t colour, uint32_t firstColumn) {
  std::vector<uint32_t> g;
  for (uint32_t x = 0; x < 16; ++x)
    for (uint32_t y = 0; y < 16; ++y) g.push_back(x == 0 ? firstColumn : colour);
  return g;
}

inline com::ComPtr<TMapMenu> MakeMenu(const testsupport::MenuBlock& block) {
  testsupport::ContainerWriter w;
  testsupport::WriteMenu(w, block);
  vcl::TMemoryStream s;
  w.CopyTo(s);
  auto menu = com::MakeCom<TMapMenu>();
  menu->LoadFromStream(s, 0);
  return menu;
}

class MenusUiTest : public ::testing::Test {
 protected:
  MenusUiTest() { vcl::Screen()->SetSize(1024, 768); }
  void TearDown() override { driver_.ProcessMessages(); }

  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
};
}  // namespace menusui
