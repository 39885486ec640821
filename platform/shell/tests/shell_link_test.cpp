#include "platform/shell/shell_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

}  // namespace
