#include "platform/shell/shell_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/com/loader.h"
#include "platform/com/memory.h"

namespace {

TEST(ShellLink, LoadsLinksOnlyAndResolvesExistingTargets) {
  char name[] = "/tmp/kv-link-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string root = name;
  std::ofstream(root + "/file") << "x";
  std::filesystem::create_symlink(root + "/file", root + "/ok.lnk");
  std::filesystem::create_symlink(root + "/gone", root + "/stale.lnk");

  ComPtr<IPersistFile> file;
  ASSERT_EQ(kvshell::CreateShellLink(IID_IPersistFile, file.AsVoidOut()), S_OK);
  ComPtr<IShellLinkA> link = file.As<IShellLinkA>();
  ASSERT_TRUE(link);
  EXPECT_EQ(file->Load(Utf8ToUtf16(root + "/file").c_str(), 0), E_FAIL);
  ASSERT_EQ(file->Load(Utf8ToUtf16(root + "/ok.lnk").c_str(), 0), S_OK);
  EXPECT_EQ(link->Resolve(nullptr, SLR_NO_UI), S_OK);
  char target[8];
  EXPECT_EQ(link->GetPath(target, sizeof target, nullptr, 0), S_OK);
  EXPECT_EQ(std::string(target), (root + "/file").substr(0, 7));  // cut to the buffer
  ASSERT_EQ(file->Load(Utf8ToUtf16(root + "/stale.lnk").c_str(), 0), S_OK);
  EXPECT_TRUE(FAILED(link->Resolve(nullptr, SLR_NO_UI)));
  std::filesystem::remove_all(root);
}

TEST(ShellLink, IsMadeThroughCoCreateInstanceAsTheModulesDo) {
  ComPtr<IShellLinkA> link;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IShellLinkA), link.AsVoidOut()),
            S_OK);
  EXPECT_TRUE(link.As<IPersistFile>());
}

TEST(ShellLink, ArgumentsDescriptionAndShowCommandSurviveASaveAsADesktopEntry) {
  char name[] = "/tmp/kv-link-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string root = name;
  const std::string path = root + "/[Korvel Tools project] (North 1).lnk";
  const char* arguments = "North \"1\" $HOME 50%\nline";
  {
    ComPtr<IShellLinkA> link;
    ASSERT_EQ(kvshell::CreateShellLink(IID_OF(IShellLinkA), link.AsVoidOut()), S_OK);
    ASSERT_EQ(link->SetPath("/opt/korvel/KVSendTo"), S_OK);
    ASSERT_EQ(link->SetArguments(arguments), S_OK);
    ASSERT_EQ(link->SetDescription("[Send files to project]"), S_OK);
    ASSERT_EQ(link->SetShowCmd(SW_SHOWMINNOACTIVE), S_OK);
    ASSERT_EQ(link.As<IPersistFile>()->Save(Utf8ToUtf16(path).c_str(), 1), S_OK);
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text.str();
  EXPECT_NE(text.str().find("\nComment=[Send files to project]\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\nExec=\"/opt/korvel/KVSendTo\" \"North \\\\\"1\\\\\" \\\\$HOME 50%%\\nline\" %F\n"),
            std::string::npos)
      << text.str();

  ComPtr<IShellLinkA> read;
  ASSERT_EQ(kvshell::CreateShellLink(IID_OF(IShellLinkA), read.AsVoidOut()), S_OK);
  ASSERT_EQ(read.As<IPersistFile>()->Load(Utf8ToUtf16(path).c_str(), 0), S_OK);
  char buffer[256];
  ASSERT_EQ(read->GetPath(buffer, sizeof buffer, nullptr, 0), S_OK);
  EXPECT_STREQ(buffer, "/opt/korvel/KVSendTo");
  ASSERT_EQ(read->GetArguments(buffer, sizeof buffer), S_OK);
  EXPECT_STREQ(buffer, arguments);
  ASSERT_EQ(read->GetDescription(buffer, sizeof buffer), S_OK);
  EXPECT_STREQ(buffer, "[Send files to project]");
  int show = 0;
  ASSERT_EQ(read->GetShowCmd(&show), S_OK);
  EXPECT_EQ(show, SW_SHOWMINNOACTIVE);

  // Saved again over itself: a shortcut replaces a shortcut, never a file.
  ASSERT_EQ(read->SetArguments("South"), S_OK);
  ASSERT_EQ(read.As<IPersistFile>()->Save(nullptr, 1), S_OK);
  std::ofstream(root + "/notes.lnk") << "my notes";
  EXPECT_EQ(read.As<IPersistFile>()->Save(Utf8ToUtf16(root + "/notes.lnk").c_str(), 0),
            HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  std::ifstream notes(root + "/notes.lnk");
  std::string kept;
  std::getline(notes, kept);
  EXPECT_EQ(kept, "my notes");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator()), 2)
      << "no temporary file left";
  std::filesystem::remove_all(root);
}

}  // namespace
