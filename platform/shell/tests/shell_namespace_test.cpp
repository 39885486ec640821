#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com/memory.h"
#include "platform/shell/file_errors.h"
#include "platform/shell/shell_folder.h"

namespace {

namespace fs = std::filesystem;

class ShellNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv-ns-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    ASSERT_EQ(SHGetDesktopFolder(&desktop_), S_OK);
  }
  void TearDown() override {
    desktop_->Release();
    fs::remove_all(root_);
  }
  HRESULT Parse(const std::string& text, LPITEMIDLIST* list) {
    std::u16string wide = Utf8ToUtf16(text);
    return desktop_->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, list, nullptr);
  }
  std::string Parsing(LPCITEMIDLIST list) {
    STRRET name;
    if (FAILED(desktop_->GetDisplayNameOf(list, SHGDN_FORPARSING, &name)) || name.uType != STRRET_WSTR) return "?";
    const std::string text = Utf16ToUtf8(name.pOleStr);
    CoTaskMemFree(name.pOleStr);
    return text;
  }

  std::string root_;
  IShellFolder* desktop_ = nullptr;
};

TEST_F(ShellNamespace, PathsParseToOneEntryPerExistingComponent) {
  fs::create_directories(root_ + "/a/b");
  LPITEMIDLIST list = nullptr;
  ASSERT_EQ(Parse(root_ + "\\a/x/b", &list), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  ASSERT_EQ(Parse(root_ + "\\a/./b/../b/", &list), S_OK);
  EXPECT_EQ(Parsing(list), root_ + "/a/b");
  CoTaskMemFree(list);
  EXPECT_EQ(Parse(root_ + "/missing", &list), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Parse("relative", &list), E_INVALIDARG);
  EXPECT_EQ(Parse("::{00000000-0000-0000-0000-000000000001}", &list), E_INVALIDARG);
  EXPECT_EQ(list, nullptr);
}

TEST_F(ShellNamespace, ComputerItemLeadsToTheFileSystemRoot) {
  LPITEMIDLIST list = nullptr;
  ASSERT_EQ(Parse("::{20d04fe0-3aea-1069-a2d8-08002b30309d}" + root_, &list), S_OK);
  EXPECT_EQ(Parsing(list), root_);
  CoTaskMemFree(list);
  ASSERT_EQ(Parse("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", &list), S_OK);
  EXPECT_EQ(Parsing(list), "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
  STRRET name;
  ASSERT_EQ(desktop_->GetDisplayNameOf(list, SHGDN_INFOLDER | SHGDN_FORADDRESSBAR, &name), S_OK);
  EXPECT_EQ(name.uType, STRRET_CSTR);
  EXPECT_STREQ(name.cStr, "Computer");
  CoTaskMemFree(list);
}

TEST_F(ShellNamespace, ListsWithForeignNamesAreRefused) {
  // Item ids may come from dragged data: no name may climb out of a folder.
  for (const std::string& name : {std::string(".."), std::string("a/b"), std::string("")}) {
    const std::string entry = kvshell::MakeItemId(kvshell::kEntryFolder, name);
    LPITEMIDLIST list = kvshell::AllocItemIdList(entry);
    IShellFolder* folder = nullptr;
    EXPECT_EQ(desktop_->BindToObject(list, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)),
              E_INVALIDARG)
        << name;
    CoTaskMemFree(list);
  }
}

TEST_F(ShellNamespace, CompareIdsOrdersByEntries) {
  fs::create_directories(root_ + "/a");
  fs::create_directories(root_ + "/b");
  LPITEMIDLIST a = nullptr;
  LPITEMIDLIST b = nullptr;
  ASSERT_EQ(Parse(root_ + "/a", &a), S_OK);
  ASSERT_EQ(Parse(root_ + "/b", &b), S_OK);
  EXPECT_EQ(desktop_->CompareIDs(0, a, a), S_OK);
  EXPECT_LT(static_cast<int16_t>(desktop_->CompareIDs(0, a, b) & 0xFFFF), 0);
  EXPECT_GT(static_cast<int16_t>(desktop_->CompareIDs(0, b, a) & 0xFFFF), 0);
  CoTaskMemFree(a);
  CoTaskMemFree(b);
}

}  // namespace
