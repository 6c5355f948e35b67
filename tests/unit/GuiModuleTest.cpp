// The GUI module's loader refuses a module of another build, saying why, before it asks
// that module for anything.
#include <gtest/gtest.h>

#include "platform/vcl/Gui.h"

TEST(GuiModule, AModuleOfAnotherBuildIsRefusedWithBothBuildsNamed) {
  vcl::AnsiString error;
  EXPECT_EQ(vcl::LoadGuiModuleFrom(OTHER_BUILD_MODULE, error), nullptr);
  EXPECT_EQ(error, std::string(OTHER_BUILD_MODULE) +
                       " is from another build (0.9.0+000000000000, this program " +
                       vcl::kGuiModuleBuild + ")");
}

TEST(GuiModule, AModuleWithoutTheEntryIsRefused) {
  vcl::AnsiString error;
  EXPECT_EQ(vcl::LoadGuiModuleFrom(NO_ENTRY_MODULE, error), nullptr);
  EXPECT_EQ(error, std::string(NO_ENTRY_MODULE) + " has no UpdaterGuiModule");
}

TEST(GuiModule, ThisBuildIsNamedByItsVersion) {
  EXPECT_TRUE(std::string(vcl::kGuiModuleBuild).starts_with(UPDATER_VERSION "+"))
      << vcl::kGuiModuleBuild;
}
