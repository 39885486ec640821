#include "framework/shell/shell_item.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "framework/shell/tests/shell_test_folder.h"
#include "platform/shell/shell_data.h"

namespace {

using ShellItem = ShellTestFolder;

TEST_F(ShellItem, FileHasParentAndItemButNoFolder) {
  Write("a.txt");
  const CShellItem item(Path("a.txt").c_str());
  EXPECT_FALSE(item.GetParentFolder().IsNull());
  EXPECT_EQ(item.GetItem().GetCount(), 1u);
  EXPECT_TRUE(item.GetFolder().IsNull());
  EXPECT_TRUE(FAILED(item.GetResult()));
  EXPECT_EQ(item.GetDisplayName(SHGDN_FORPARSING), Path("a.txt"));
  EXPECT_EQ(item.GetDisplayName(SHGDN_NORMAL), "a.txt");  // answered by offset
  EXPECT_EQ(item.GetAttributes(SFGAO_FOLDER | SFGAO_FILESYSTEM), SFGAO_FILESYSTEM);
  ComPtr<IDataObject> data;
  EXPECT_EQ(item.GetUIObjectOf(nullptr, IID_IDataObject, data.AsVoidOut()), S_OK);
  EXPECT_TRUE(data);
  const CShellItem web("http://127.0.0.1:8080/data/survey.xml");
  ASSERT_FALSE(web.GetParentFolder().IsNull());
  EXPECT_EQ(web.GetDisplayName(SHGDN_FORPARSING), "http://127.0.0.1:8080/data/survey.xml");
  EXPECT_EQ(web.GetUIObjectOf(nullptr, IID_IDataObject, data.AsVoidOut()), S_OK);
}

TEST_F(ShellItem, FolderIsBoundAndRebindingFollowsThePath) {
  std::filesystem::create_directories(Path("jobs/north"));
  CShellItem item(Path("jobs\\north").c_str());
  EXPECT_EQ(item.GetResult(), S_OK);
  EXPECT_FALSE(item.GetFolder().IsNull());
  EXPECT_EQ(item.GetFolder().GetDisplayNameOf(nullptr, SHGDN_FORPARSING), Path("jobs/north"));
  // Copies share the folders; a copy of a file item stays without folder.
  const CShellItem copy(item);
  EXPECT_EQ(copy.GetParentFolder().Get(), item.GetParentFolder().Get());
  EXPECT_FALSE(copy.GetFolder().IsNull());
  Write("b.txt");
  EXPECT_TRUE(FAILED(item.Bind(Path("b.txt").c_str())));
  EXPECT_TRUE(item.GetFolder().IsNull());
  EXPECT_EQ(item.GetDisplayName(SHGDN_FORPARSING), Path("b.txt"));
}

TEST_F(ShellItem, UnparsablePathsLeaveNoParent) {
  for (const char* path : {"relative/path", "file:///etc/passwd", "http://example.com/", "ftp://example.com/", "", "/no/such/korvel/folder"}) {
    const CShellItem item(path);
    EXPECT_TRUE(item.GetParentFolder().IsNull()) << path;
    EXPECT_TRUE(FAILED(item.GetResult())) << path;
    ComPtr<IDataObject> data;
    EXPECT_EQ(item.GetUIObjectOf(nullptr, IID_IDataObject, data.AsVoidOut()), E_FAIL) << path;
    EXPECT_EQ(item.GetAttributes(~0u), 0u) << path;
  }
}

TEST_F(ShellItem, AnFtpFileHasTheFtpFolderAsParentAndAShownNameWithoutPassword) {
  // Nothing is fetched until the contents are read: no server is needed.
  const CShellItem item("ftp://kv%20user:p%40ss%3Aw%2Frd@127.0.0.1:2121/pub/data/30400920.05o");
  ASSERT_FALSE(item.GetParentFolder().IsNull());
  EXPECT_TRUE(item.GetFolder().IsNull()) << "a file is no folder";
  EXPECT_EQ(item.GetItem().GetCount(), 1u);
  EXPECT_EQ(item.GetDisplayName(SHGDN_FORPARSING), "ftp://kv%20user@127.0.0.1:2121/pub/data/30400920.05o");
  EXPECT_EQ(item.GetParentFolder().GetDisplayNameOf(nullptr, SHGDN_FORPARSING),
            "ftp://kv%20user@127.0.0.1:2121/pub/data/");
  ComPtr<IDataObject> data;
  EXPECT_EQ(item.GetUIObjectOf(nullptr, IID_IDataObject, data.AsVoidOut()), S_OK);
  EXPECT_TRUE(data);
  const CShellItem web("http://127.0.0.1:8080/data/survey.xml");
  ASSERT_FALSE(web.GetParentFolder().IsNull());
  EXPECT_EQ(web.GetDisplayName(SHGDN_FORPARSING), "http://127.0.0.1:8080/data/survey.xml");
  EXPECT_EQ(web.GetUIObjectOf(nullptr, IID_IDataObject, data.AsVoidOut()), S_OK);
}

TEST_F(ShellItem, AbsoluteListParsesBackToTheSameItem) {
  std::filesystem::create_directories(Path("a/b"));
  const CShellItem item(Path("a/b").c_str());
  CItemIdList absolute;
  absolute.Attach(item.GetAbsoluteIdList());
  const CShellFolderPtr desktop = CShellFolderPtr::Desktop();
  EXPECT_EQ(desktop.GetDisplayNameOf(absolute, SHGDN_FORPARSING), Path("a/b"));
  const CShellItem root("/");
  EXPECT_FALSE(root.GetFolder().IsNull());
  EXPECT_EQ(root.GetDisplayName(SHGDN_FORPARSING), "/");
}

TEST(StrRetToText, ReadsEveryKindAndStaysInsideTheList) {
  const std::string entry = kvshell::MakeItemId(kvshell::kEntryFile, "name");
  CItemIdList list;
  list.Attach(kvshell::AllocItemIdList(entry));
  STRRET answer;
  answer.uType = STRRET_OFFSET;
  answer.uOffset = kvshell::kEntryNameOffset;
  EXPECT_EQ(StrRetToText(answer, list), "name");
  answer.uOffset = 500;
  EXPECT_EQ(StrRetToText(answer, list), "");
  answer.uType = STRRET_CSTR;
  std::strcpy(answer.cStr, "Computer");
  EXPECT_EQ(StrRetToText(answer, list), "Computer");
  answer.uType = 7;
  EXPECT_EQ(StrRetToText(answer, list), "");
}

}  // namespace
