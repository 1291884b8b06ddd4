/*
 * Checks a component that forwards calls to a loadable module when that module is absent, is some
 * other library, or is really there, with each test preparing the module folder before it creates
 * the component.
 */
#include <gtest/gtest.h>

#include <memory>

#include "mapui/GoogleLink.h"
#include "tests/mapui/TileModule.h"

namespace {
using mapuitest::TTileModuleFolder;

TEST(GoogleLink, WithoutTheModuleTheVersionSaysSoAndWritingItChangesNothing) {
  TTileModuleFolder folder;
  TGoogleLink link(nullptr);
  EXPECT_FALSE(link.Present());
  EXPECT_EQ(link.DllVersion(), "Library Vorta.dll inaccessible");
  link.SetDllVersion("1.0");
  EXPECT_EQ(link.DllVersion(), "Library Vorta.dll inaccessible");
  // Every forwarder answers without a module.
  EXPECT_EQ(link.GetDiscret(0, 0, 20), -1);
  EXPECT_EQ(link.ConnectToCashe(const_cast<char*>("x.gvc")), nullptr);
  EXPECT_EQ(link.DisconnectCashe(nullptr), -1);
}

TEST(GoogleLink, AModuleWithoutItsExportsCountsAsMissing) {
  TTileModuleFolder folder;
  // Some other library under the module's name.
  folder.Install(TTileModuleFolder::Built("zarndialogs.so"));
  TGoogleLink link(nullptr);
  EXPECT_FALSE(link.Present());
  EXPECT_EQ(link.DllVersion(), "Library Vorta.dll inaccessible");
  // A library that lacks the exports must also be unloaded again, not just reported as missing.
  EXPECT_FALSE(TTileModuleFolder::Mapped());
}

TEST(GoogleLink, TwoComponentsEachHoldTheModule) {
  TTileModuleFolder folder;
  folder.InstallBuilt();
  auto first = std::make_unique<TGoogleLink>(nullptr);
  auto second = std::make_unique<TGoogleLink>(nullptr);
  ASSERT_TRUE(first->Present());
  EXPECT_NE(first->DllVersion().find("Vorta"), AnsiString::npos);
  first->SetDllVersion("anything");
  EXPECT_EQ(first->DllVersion(), second->DllVersion());
  // Each component has its own hold on the module: after the first goes the library stays mapped
  // and the second can still call it, and only the last release unmaps it.
  first.reset();
  EXPECT_TRUE(TTileModuleFolder::Mapped());
  EXPECT_EQ(second->GetDiscret(0, 0, 20), 15);
  second.reset();
  EXPECT_FALSE(TTileModuleFolder::Mapped());
}
}  // namespace
