#include "platform/shell/ftp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/com/error_info.h"
#include "platform/com/memory.h"
#include "platform/com/stream.h"
#include "platform/net/tests/loopback_process.h"
#include "platform/shell/global_memory.h"
#include "platform/shell/shell_data.h"

namespace {

namespace fs = std::filesystem;

// A proxy set for the machine must not take the loopback requests.
const int kNoProxy = setenv("no_proxy", "*", 1);

const char kWithUser[] = "ftp://kv%20user:p%40ss%3Aw%2Frd@127.0.0.1:2121/pub/data/30400920.05o";
const char kShown[] = "ftp://kv%20user@127.0.0.1:2121/pub/data/30400920.05o";

class FtpFolder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SHGetDesktopFolder(&desktop_), S_OK); }
  void TearDown() override { desktop_->Release(); }
  HRESULT Parse(const std::string& text, LPITEMIDLIST* list) {
    std::u16string wide = Utf8ToUtf16(text);
    return desktop_->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, list, nullptr);
  }
  static std::string Text(IShellFolder* folder, LPCITEMIDLIST list, DWORD flags) {
    STRRET name;
    if (FAILED(folder->GetDisplayNameOf(list, flags, &name)) || name.uType != STRRET_WSTR) return "?";
    const std::string text = Utf16ToUtf8(name.pOleStr);
    CoTaskMemFree(name.pOleStr);
    return text;
  }
  // The ftp folder of a parsed address and the file's own entry in it.
  void Split(LPITEMIDLIST list, IShellFolder** folder, LPCITEMIDLIST* file) {
    const size_t first = kvshell::ItemIdSize(list);
    std::string parent(reinterpret_cast<const char*>(list), first);
    LPITEMIDLIST parent_list = kvshell::AllocItemIdList(parent);
    ASSERT_EQ(desktop_->BindToObject(parent_list, nullptr, IID_IShellFolder, reinterpret_cast<void**>(folder)), S_OK);
    CoTaskMemFree(parent_list);
    *file = reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const uint8_t*>(list) + first);
  }
  ComPtr<IDataObject> DataOf(const std::string& address) {
    LPITEMIDLIST list = nullptr;
    EXPECT_EQ(Parse(address, &list), S_OK);
    IShellFolder* folder = nullptr;
    LPCITEMIDLIST file = nullptr;
    Split(list, &folder, &file);
    ComPtr<IDataObject> data;
    if (folder != nullptr) {
      EXPECT_EQ(folder->GetUIObjectOf(nullptr, 1, &file, IID_IDataObject, nullptr, data.AsVoidOut()), S_OK);
      folder->Release();
    }
    CoTaskMemFree(list);
    return data;
  }

  IShellFolder* desktop_ = nullptr;
};

TEST_F(FtpFolder, AddressesParseIntoTheFtpFolderAndItsFile) {
  const struct {
    std::string address;
    HRESULT expected;
  } cases[] = {
      {kWithUser, S_OK},
      {"FTP://127.0.0.1:2121/pub/30400920.05o", S_OK},
      {"ftp://host/file", S_OK},
      {"ftp://host", E_INVALIDARG},
      {"ftp://host/", E_INVALIDARG},
      {"ftp://host/dir/..", E_INVALIDARG},
      {"ftp://:21/file", E_INVALIDARG},
      {"ftp://host:70000/file", E_INVALIDARG},
      {"ftp://host:2x/file", E_INVALIDARG},
      {"ftp://kv user:pw@host/file", E_INVALIDARG},
      {"ftp://host/a\nb", E_INVALIDARG},
      {"ftp://host/" + std::string(3000, 'a'), E_INVALIDARG},
      {"http://host/file", S_OK},
      {"HTTPS://host:8443/survey.xml?job=1", S_OK},
      {"http://host/", E_INVALIDARG},
      {"file:///etc/passwd", E_INVALIDARG},
      {"etc/passwd", E_INVALIDARG},
      {"gopher://host/file", E_INVALIDARG},
  };
  for (const auto& c : cases) {
    LPITEMIDLIST list = nullptr;
    EXPECT_EQ(Parse(c.address, &list), c.expected) << c.address;
    if (list != nullptr) {
      EXPECT_EQ(kvshell::ItemIdKind(list), kvshell::kEntryFtpFolder) << c.address;
      const auto* file = reinterpret_cast<const uint8_t*>(list) + kvshell::ItemIdSize(list);
      EXPECT_EQ(kvshell::ItemIdKind(file), kvshell::kEntryFile) << c.address;
      EXPECT_EQ(kvshell::ItemIdSize(file + kvshell::ItemIdSize(file)), 0) << c.address;
    }
    CoTaskMemFree(list);
  }
}

TEST_F(FtpFolder, WebAddressesKeepTheirSchemeInLowerCaseAndCarryNoPassword) {
  LPITEMIDLIST list = nullptr;
  ASSERT_EQ(Parse("HTTP://user:secret@127.0.0.1:8080/data/survey.xml", &list), S_OK);
  EXPECT_EQ(Text(desktop_, list, SHGDN_FORPARSING), "http://user@127.0.0.1:8080/data/survey.xml");
  EXPECT_EQ(Text(desktop_, list, SHGDN_NORMAL), "survey.xml");
  CoTaskMemFree(list);
}

TEST_F(FtpFolder, NamesCarryNoPassword) {
  LPITEMIDLIST list = nullptr;
  ASSERT_EQ(Parse(kWithUser, &list), S_OK);
  EXPECT_EQ(Text(desktop_, list, SHGDN_FORPARSING), kShown);
  EXPECT_EQ(Text(desktop_, list, SHGDN_NORMAL), "30400920.05o");
  IShellFolder* folder = nullptr;
  LPCITEMIDLIST file = nullptr;
  Split(list, &folder, &file);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Text(folder, file, SHGDN_FORPARSING), kShown);
  EXPECT_EQ(Text(folder, file, SHGDN_INFOLDER | SHGDN_FORPARSING), "30400920.05o");
  EXPECT_EQ(Text(folder, nullptr, SHGDN_FORPARSING), "ftp://kv%20user@127.0.0.1:2121/pub/data/");
  ULONG attributes = ~0u;
  EXPECT_EQ(folder->GetAttributesOf(1, &file, &attributes), S_OK);
  EXPECT_EQ(attributes, SFGAO_STREAM);
  void* none = nullptr;
  EXPECT_EQ(folder->BindToObject(file, nullptr, IID_IShellFolder, &none), HRESULT_FROM_WIN32(ERROR_DIRECTORY));
  folder->Release();
  CoTaskMemFree(list);
}

TEST_F(FtpFolder, TheDataObjectNamesTheDecodedFileAndOffersItsContentsAsAStream) {
  const ComPtr<IDataObject> data = DataOf("ftp://127.0.0.1:2121/pub/data/rinex%20file.05o");
  ASSERT_TRUE(data);
  FORMATETC descriptor{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILEDESCRIPTORW)), nullptr,
                       DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium;
  ASSERT_EQ(data->GetData(&descriptor, &medium), S_OK);
  ASSERT_GE(GlobalSize(medium.hGlobal), 4 + kFileDescriptorSizeW);
  const auto* block = static_cast<const uint8_t*>(GlobalLock(medium.hGlobal));
  EXPECT_EQ(block[0], 1);
  const auto* name = reinterpret_cast<const char16_t*>(block + 4 + kFileDescriptorNameOffset);
  EXPECT_EQ(Utf16ToUtf8(name), "rinex file.05o");
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);

  FORMATETC contents{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILECONTENTS)), nullptr,
                     DVASPECT_CONTENT, 0, TYMED_ISTREAM};
  EXPECT_EQ(data->QueryGetData(&contents), S_OK);
  contents.lindex = 1;
  EXPECT_EQ(data->QueryGetData(&contents), DV_E_LINDEX);
  contents.lindex = 0;
  contents.tymed = TYMED_HGLOBAL;
  EXPECT_EQ(data->QueryGetData(&contents), DV_E_TYMED);
}

TEST_F(FtpFolder, ReadingTheContentsDownloadsTheFileOnce) {
  char name[] = "/tmp/kv-ftpshell-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path root = name;
  fs::create_directories(root / "pub/data");
  const std::string sample = std::string(KV_SAMPLES_DIR) + "/gnss/30400920.05o";
  fs::copy_file(sample, root / "pub/data/30400920.05o");
  TLoopbackProcess server({std::string(KV_NET_TEST_SCRIPTS) + "/ftp_test_server.py", root.string(), "--user",
                           "kv user", "p@ss:w/rd"});
  ASSERT_NE(server.Port(), 0) << server.Why();
  TLoopbackProcess web({std::string(KV_NET_TEST_SCRIPTS) + "/http_test_server.py", root.string()});
  ASSERT_NE(web.Port(), 0) << web.Why();
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  const std::string web_host = "127.0.0.1:" + std::to_string(web.Port());
  std::ostringstream original;
  original << std::ifstream(sample, std::ios::binary).rdbuf();

  struct Case {
    std::string address;
    bool found;
  } cases[] = {{"ftp://kv%20user:p%40ss%3Aw%2Frd@" + host + "/pub/data/30400920.05o", true},
               {"ftp://kv%20user:p%40ss%3Aw%2Frd@" + host + "/pub/data/missing.05o", false},
               {"http://" + web_host + "/pub/data/30400920.05o", true}};
  for (const Case& c : cases) {
    const ComPtr<IDataObject> data = DataOf(c.address);
    ASSERT_TRUE(data);
    FORMATETC contents{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILECONTENTS)), nullptr,
                       DVASPECT_CONTENT, 0, TYMED_ISTREAM};
    STGMEDIUM medium;
    ASSERT_EQ(data->GetData(&contents, &medium), S_OK);
    ASSERT_EQ(medium.tymed, TYMED_ISTREAM);
    std::string got;
    char buffer[4096];
    ULONG read = 0;
    HRESULT hr;
    // The stream answers E_PENDING while the bytes are still on their way.
    while ((hr = medium.pstm->Read(buffer, sizeof buffer, &read)) == S_OK || hr == E_PENDING ||
           (hr == S_FALSE && read > 0))
      got.append(buffer, read);
    if (c.found) {
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(got, original.str());
    } else {
      EXPECT_EQ(hr, INET_E_DOWNLOAD_FAILURE);
      ComPtr<IErrorInfo> info;
      ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
      const std::string why = kv::ErrorDescriptionOf(info.Get());
      EXPECT_NE(why.find("ftp://kv%20user@" + host + "/pub/data/missing.05o"), std::string::npos) << why;
      EXPECT_EQ(why.find("p%40ss"), std::string::npos) << why;
      EXPECT_EQ(medium.pstm->Read(buffer, sizeof buffer, &read), INET_E_DOWNLOAD_FAILURE) << "no second try";
    }
    ReleaseStgMedium(&medium);
  }
  fs::remove_all(root);
}

}  // namespace
