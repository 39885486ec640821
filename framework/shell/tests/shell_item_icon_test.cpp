#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "framework/shell/shell_item.h"
#include "framework/shell/tests/shell_test_folder.h"
#include "platform/shell/com_object.h"

namespace {

// An extractor that answers as told.
class ScriptedExtractor final : public kvshell::ComObject<IExtractIconA> {
 public:
  HRESULT location = S_OK;
  std::string file;
  HRESULT extract = S_OK;
  UINT flags_seen = 0;
  UINT sizes_seen = 0;

  HRESULT GetIconLocation(UINT flags, char* out, UINT size, int32_t* index, UINT* out_flags) override {
    flags_seen = flags;
    std::memset(out, 'x', size);  // no terminator: the caller must not read past its buffer
    if (file.size() < size) std::memcpy(out, file.c_str(), file.size() + 1);
    *index = 7;
    *out_flags = 0;
    return location;
  }
  HRESULT Extract(const char*, UINT index, HICON* large, HICON* small, UINT sizes) override {
    sizes_seen = sizes;
    if (extract != S_OK) return extract;
    *large = kvshell::NewIcon({"extracted", static_cast<int32_t>(index), false, false});
    *small = kvshell::NewIcon({"extracted", static_cast<int32_t>(index), true, false});
    return S_OK;
  }
};

// The real folder of an item, except that it hands out the scripted
// extractor.
class FolderWithExtractor final : public kvshell::ComObject<IShellFolder> {
 public:
  FolderWithExtractor(IShellFolder* real, ScriptedExtractor* extractor) : real_(real), extractor_(extractor) {}
  HRESULT ParseDisplayName(HWND o, IBindCtx* b, LPOLESTR n, ULONG* e, LPITEMIDLIST* l, ULONG* a) override {
    return real_->ParseDisplayName(o, b, n, e, l, a);
  }
  HRESULT EnumObjects(HWND o, DWORD f, IEnumIDList** i) override { return real_->EnumObjects(o, f, i); }
  HRESULT BindToObject(LPCITEMIDLIST l, IBindCtx* b, REFIID r, void** p) override {
    return real_->BindToObject(l, b, r, p);
  }
  HRESULT BindToStorage(LPCITEMIDLIST l, IBindCtx* b, REFIID r, void** p) override {
    return real_->BindToStorage(l, b, r, p);
  }
  HRESULT CompareIDs(LPARAM h, LPCITEMIDLIST a, LPCITEMIDLIST b) override { return real_->CompareIDs(h, a, b); }
  HRESULT CreateViewObject(HWND o, REFIID r, void** p) override { return real_->CreateViewObject(o, r, p); }
  HRESULT GetAttributesOf(UINT c, LPCITEMIDLIST* l, ULONG* a) override { return real_->GetAttributesOf(c, l, a); }
  HRESULT GetUIObjectOf(HWND o, UINT c, LPCITEMIDLIST* l, REFIID r, UINT* x, void** p) override {
    if (r == IID_OF(IExtractIconA)) return extractor_->QueryInterface(r, p);
    return real_->GetUIObjectOf(o, c, l, r, x, p);
  }
  HRESULT GetDisplayNameOf(LPCITEMIDLIST l, DWORD f, STRRET* n) override { return real_->GetDisplayNameOf(l, f, n); }
  HRESULT SetNameOf(HWND o, LPCITEMIDLIST l, LPCOLESTR n, DWORD f, LPITEMIDLIST* out) override {
    return real_->SetNameOf(o, l, n, f, out);
  }

 private:
  ComPtr<IShellFolder> real_;
  ComPtr<ScriptedExtractor> extractor_;
};

class ShellItemIcon : public ShellTestFolder {
 protected:
  void SetUp() override {
    ShellTestFolder::SetUp();
    icons_before_ = kvshell::LiveIconCount();
  }
  // Every icon but the one handed out was destroyed.
  void ExpectOnlyTheAnswerLives(HICON icon) {
    EXPECT_EQ(kvshell::LiveIconCount(), icons_before_ + (icon != nullptr ? 1 : 0));
    if (icon != nullptr) DestroyIcon(icon);
  }
  CShellItem WithExtractor(const CShellItem& real) {
    extractor_ = ComPtr<ScriptedExtractor>::Adopt(new ScriptedExtractor);
    auto* folder = new FolderWithExtractor(real.GetParentFolder().Get(), extractor_.Get());
    CShellFolderPtr parent(ComPtr<IShellFolder>::Adopt(folder));
    return CShellItem(parent, real.GetItem().Get());
  }
  size_t icons_before_ = 0;
  ComPtr<ScriptedExtractor> extractor_;
};

TEST_F(ShellItemIcon, FileSystemItemsGiveTheIconOfTheirOwnFile) {
  Write("a.kvp");
  std::filesystem::create_directories(Path("jobs"));
  const struct {
    std::string path;
    bool small;
    UINT flags;
    int32_t index;
  } cases[] = {
      {Path("a.kvp"), true, 0, 0},
      {Path("a.kvp"), false, 0, 0},
      {Path("jobs"), false, 0, 3},
      {Path("jobs"), true, GIL_OPENICON, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HICON icon = CShellItem(c.path.c_str()).GetIcon(c.small, c.flags);
    std::optional<kvshell::IconSource> source = kvshell::DescribeIcon(icon);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->file, c.path);
    EXPECT_EQ(source->index, c.index);
    EXPECT_EQ(source->small, c.small);
    ExpectOnlyTheAnswerLives(icon);
  }
  // An item that could not be built names the desktop, whose icon is the
  // shell's own.
  HICON icon = CShellItem("/no/such/korvel/file").GetIcon(false, 0);
  std::optional<kvshell::IconSource> source = kvshell::DescribeIcon(icon);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->file, "");
  EXPECT_TRUE(source->small);
  ExpectOnlyTheAnswerLives(icon);
}

TEST_F(ShellItemIcon, TheExtractorsOwnIconsAreKeptOneOfTwo) {
  Write("a.kvp");
  CShellItem item = WithExtractor(CShellItem(Path("a.kvp").c_str()));
  extractor_->file = "/opt/icons.dll";
  HICON icon = item.GetIcon(false, GIL_FORSHELL);
  std::optional<kvshell::IconSource> source = kvshell::DescribeIcon(icon);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->file, "extracted");
  EXPECT_EQ(source->index, 7);
  EXPECT_FALSE(source->small);
  EXPECT_EQ(extractor_->flags_seen, GIL_FORSHELL);
  EXPECT_EQ(extractor_->sizes_seen, 32u | (16u << 16));
  ExpectOnlyTheAnswerLives(icon);
}

TEST_F(ShellItemIcon, WithoutAnUsableExtractorTheShellsSmallIconIsGiven) {
  Write("a.kvp");
  const struct {
    const char* name;
    HRESULT location;
    std::string file;
    HRESULT extract;
  } cases[] = {
      {"no location", S_FALSE, "", S_OK},
      {"failed location", E_FAIL, "", S_OK},
      {"failed extraction", S_OK, Path("a.kvp"), E_FAIL},
      {"nothing to extract from", S_OK, Path("missing.dll"), S_FALSE},
      {"location filling the whole buffer", S_OK, std::string(400, 'y'), S_FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CShellItem item = WithExtractor(CShellItem(Path("a.kvp").c_str()));
    extractor_->location = c.location;
    extractor_->file = c.file;
    extractor_->extract = c.extract;
    HICON icon = item.GetIcon(false, GIL_OPENICON);
    std::optional<kvshell::IconSource> source = kvshell::DescribeIcon(icon);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->file, "");   // the shell's own icon
    EXPECT_TRUE(source->small);   // small even when the large one was asked for
    EXPECT_TRUE(source->open);
    ExpectOnlyTheAnswerLives(icon);
  }
}

}  // namespace
