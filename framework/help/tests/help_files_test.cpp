#include <gtest/gtest.h>

#include "framework/help/help_files.h"
#include "framework/module/module_instance.h"
#include "platform/objcore/app_folders.h"
#include "platform/shell/html_help.h"

namespace {

TEST(HelpFilesTest, ApplicationHelpIsNamedAfterTheApplicationInItsHelpFolder) {
  SetAppDir("/opt/korvel");
  EXPECT_EQ(GetAppHelpFile(), "/opt/korvel/Help/Korvel Tools Help.chm");
  SetAppDir("");
}

TEST(HelpFilesTest, ModuleHelpSitsInTheHelpFolderBesideTheModule) {
  const struct {
    const char* module;
    const char* help;
  } cases[] = {
      {"/opt/korvel/VumoData.so", "/opt/korvel/Help/VumoData.chm"},
      {"C:\\App\\VumoData.dll", "C:\\App\\Help/VumoData.chm"},
      {"/opt/korvel/libkv.project.so", "/opt/korvel/Help/libkv.project.chm"},
      {"VumoData.so", "Help/VumoData.chm"},
      // A dot in a folder name is no extension of the module's file.
      {"/opt/korvel.d/VumoData", ""},
      {"/opt/korvel/VumoData", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HelpFileBesideModule(c.module), c.help) << c.module;
}

TEST(HelpFilesTest, ModuleHelpOfLoadedModules) {
  // The shell library is a module file with an extension; the test program
  // is one without.
  const YString shell = GetModuleHelpFile(reinterpret_cast<HINSTANCE>(&kvshell::ResetHelpRequests));
  EXPECT_TRUE(shell.ends_with("/Help/libkvshell.chm")) << shell;
  EXPECT_EQ(GetModuleHelpFile(GetModuleInstance()), "");
  EXPECT_EQ(GetModuleHelpFile(nullptr), "");
}

}  // namespace
