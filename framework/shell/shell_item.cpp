/*
 * Wraps shell folders and items so that callers work with UTF-8 text and owned item id lists.
 * CShellFolderPtr forwards to the folder it holds; names going in pass through TaskWideName and
 * names coming out through StrRetToText. CShellItem keeps a parent folder and a list relative to
 * it, and gets its names, attributes and user-interface objects from that parent. BindFolder also
 * tries to open the item as a folder and leaves the outcome in result_, so a plain file can have a
 * failed result and still be usable.
 */
#include "framework/shell/shell_item.h"

#include <cstring>
#include <string_view>

#include "platform/com/memory.h"
#include "platform/shell/file_errors.h"
#include "platform/ui/screen.h"

namespace {

// The name in task memory, as the shell's naming operations take it.
class TaskWideName {
 public:
  // A null name is treated as an empty one. If the allocation fails text_ stays null, which the
  // callers test for and report as E_OUTOFMEMORY.
  explicit TaskWideName(const char* name) {
    const std::u16string wide = Utf8ToUtf16(name != nullptr ? std::string_view(name) : std::string_view());
    text_ = static_cast<LPOLESTR>(CoTaskMemAlloc(2 * wide.size() + 2));
    if (text_ != nullptr) {
      std::memcpy(text_, wide.data(), 2 * wide.size());
      text_[wide.size()] = 0;
    }
  }
  TaskWideName(const TaskWideName&) = delete;
  TaskWideName& operator=(const TaskWideName&) = delete;
  ~TaskWideName() { CoTaskMemFree(text_); }
  LPOLESTR Get() const { return text_; }

 private:
  LPOLESTR text_ = nullptr;
};

bool SameList(LPCITEMIDLIST a, LPCITEMIDLIST b) {
  if (a == nullptr || b == nullptr) return a == b;
  // The size includes the terminator. Two lists that name one item with different bytes count as
  // different.
  const size_t size = GetItemIdListSize(a);
  return size == GetItemIdListSize(b) && std::memcmp(a, b, size) == 0;
}

}  // namespace

YString StrRetToText(STRRET& answer, LPCITEMIDLIST entry) {
  switch (answer.uType) {
    case STRRET_WSTR: {
      if (answer.pOleStr == nullptr) return YString();
      const YString text = Utf16ToUtf8(answer.pOleStr);
      IMalloc* allocator = nullptr;
      if (SUCCEEDED(SHGetMalloc(&allocator))) {
        allocator->Free(answer.pOleStr);
        allocator->Release();
      }
      // Cleared after the free, so that a second call on the same answer yields an empty text
      // instead of reading freed memory.
      answer.pOleStr = nullptr;
      return text;
    }
    case STRRET_OFFSET: {
      const size_t size = GetItemIdListSize(entry);
      // A null entry has size 0, so any offset is refused. In a list of 52 bytes an offset of 14
      // leaves at most 38 bytes to read, even when no zero byte follows.
      if (answer.uOffset >= size) return YString();
      const char* text = reinterpret_cast<const char*>(entry) + answer.uOffset;
      return YString(text, strnlen(text, size - answer.uOffset));
    }
    case STRRET_CSTR:
      return YString(answer.cStr, strnlen(answer.cStr, sizeof answer.cStr));
    default:
      return YString();
  }
}

CShellFolderPtr CShellFolderPtr::Desktop() {
  CShellFolderPtr desktop;
  IShellFolder* folder = nullptr;
  if (SUCCEEDED(SHGetDesktopFolder(&folder))) desktop.folder_ = ComPtr<IShellFolder>::Adopt(folder);
  return desktop;
}

// The wide copy is freed when the method returns, so the folder has it for the length of the call.
// A list that comes back belongs to the caller.
HRESULT CShellFolderPtr::ParseDisplayName(HWND owner, IBindCtx* bind, const char* name, ULONG* eaten,
                                          LPITEMIDLIST* list, ULONG* attributes) const {
  if (!folder_) return E_POINTER;
  TaskWideName wide(name);
  if (wide.Get() == nullptr) return E_OUTOFMEMORY;
  return folder_->ParseDisplayName(owner, bind, wide.Get(), eaten, list, attributes);
}

HRESULT CShellFolderPtr::EnumObjects(HWND owner, DWORD flags, IEnumIDList** items) const {
  return folder_ ? folder_->EnumObjects(owner, flags, items) : E_POINTER;
}

HRESULT CShellFolderPtr::BindToObject(LPCITEMIDLIST list, IBindCtx* bind, REFIID riid, void** ppv) const {
  return folder_ ? folder_->BindToObject(list, bind, riid, ppv) : E_POINTER;
}

HRESULT CShellFolderPtr::BindToStorage(LPCITEMIDLIST list, IBindCtx* bind, REFIID riid, void** ppv) const {
  return folder_ ? folder_->BindToStorage(list, bind, riid, ppv) : E_POINTER;
}

HRESULT CShellFolderPtr::CompareIDs(LPARAM how, LPCITEMIDLIST first, LPCITEMIDLIST second) const {
  return folder_ ? folder_->CompareIDs(how, first, second) : E_POINTER;
}

HRESULT CShellFolderPtr::CreateViewObject(HWND owner, REFIID riid, void** ppv) const {
  return folder_ ? folder_->CreateViewObject(owner, riid, ppv) : E_POINTER;
}

HRESULT CShellFolderPtr::GetAttributesOf(UINT count, LPCITEMIDLIST* lists, ULONG* attributes) const {
  return folder_ ? folder_->GetAttributesOf(count, lists, attributes) : E_POINTER;
}

HRESULT CShellFolderPtr::GetUIObjectOf(HWND owner, UINT count, LPCITEMIDLIST* lists, REFIID riid, UINT* reserved,
                                       void** ppv) const {
  return folder_ ? folder_->GetUIObjectOf(owner, count, lists, riid, reserved, ppv) : E_POINTER;
}

YString CShellFolderPtr::GetDisplayNameOf(LPCITEMIDLIST list, DWORD flags, HRESULT* result) const {
  STRRET answer;
  const HRESULT hr = folder_ ? folder_->GetDisplayNameOf(list, flags, &answer) : E_POINTER;
  if (result != nullptr) *result = hr;
  // The answer is read just on success, and the list goes along because an answer by offset points
  // into it.
  return FAILED(hr) ? YString() : StrRetToText(answer, list);
}

HRESULT CShellFolderPtr::SetNameOf(HWND owner, LPCITEMIDLIST list, const char* name, DWORD flags,
                                   LPITEMIDLIST* out) const {
  if (!folder_) return E_POINTER;
  TaskWideName wide(name);
  if (wide.Get() == nullptr) return E_OUTOFMEMORY;
  return folder_->SetNameOf(owner, list, wide.Get(), flags, out);
}

// The list is copied, so the caller keeps its own. Without one, no bind is tried and result_ stays
// S_OK.
CShellItem::CShellItem(const CShellFolderPtr& parent, LPCITEMIDLIST relative) : parent_(parent), item_(relative) {
  if (relative != nullptr) BindFolder();
}

CShellItem::CShellItem(const CShellFolderPtr& parent, const char* display_name) : parent_(parent) {
  LPITEMIDLIST list = nullptr;
  result_ = parent_.ParseDisplayName(nullptr, nullptr, display_name, nullptr, &list, nullptr);
  if (FAILED(result_)) return;
  item_.Attach(list);
  BindFolder();
}

CShellItem::CShellItem(const char* path) { Bind(path); }

CShellItem::CShellItem(const CShellItem& other) { *this = other; }

CShellItem& CShellItem::operator=(const CShellItem& other) {
  if (parent_.Get() == other.parent_.Get() && SameList(item_, other.item_)) return *this;
  parent_ = other.parent_;
  item_ = other.item_;
  if (!parent_.IsNull() && !item_.IsNull()) {
    folder_ = CShellFolderPtr();
    BindFolder();
    // A folder the other item already had open is shared when binding again fails; result_ still
    // holds the failure.
    if (folder_.IsNull() && !other.folder_.IsNull()) folder_ = other.folder_;
  } else {
    // Without a parent or list nothing can be bound again: the other's
    // folder belongs with the parent and list just taken over.
    folder_ = other.folder_;
    result_ = other.result_;
  }
  return *this;
}

HRESULT CShellItem::Bind(const char* path) {
  // Cleared before the first step that can fail, so a failed call leaves nothing of the previous
  // item behind.
  folder_ = CShellFolderPtr();
  parent_ = CShellFolderPtr();
  item_.Attach(nullptr);
  const CShellFolderPtr desktop = CShellFolderPtr::Desktop();
  if (desktop.IsNull()) return result_ = E_FAIL;
  LPITEMIDLIST absolute = nullptr;
  result_ = desktop.ParseDisplayName(nullptr, nullptr, path, nullptr, &absolute, nullptr);
  if (FAILED(result_)) return result_;
  CItemIdList list;
  list.Attach(absolute);
  if (list.GetCount() == 0) {
    // The root of the namespace: the desktop is the item and its folder.
    parent_ = desktop;
    item_ = list;
    folder_ = desktop;
    return result_ = S_OK;
  }
  // A single entry sits directly in the desktop, and GetParent has no list to give for it, so the
  // desktop serves as parent. With entries A, B and C the parent is bound from A and B, and the
  // item is C alone.
  if (list.GetCount() < 2) {
    parent_ = desktop;
    item_ = list;
  } else {
    const CItemIdList parent_list = list.GetParent();
    CShellFolderPtr parent;
    result_ = desktop.BindToObject(parent_list, nullptr, IID_IShellFolder, parent.AsVoidOut());
    if (FAILED(result_)) return result_;
    parent_ = parent;
    item_ = list.GetLast();
  }
  BindFolder();
  return result_;
}

// The bind goes to a local and folder_ changes just on success, so callers with an old folder
// clear it first. Failure is normal for an item that is not a folder.
void CShellItem::BindFolder() {
  CShellFolderPtr folder;
  result_ = parent_.BindToObject(item_, nullptr, IID_IShellFolder, folder.AsVoidOut());
  if (SUCCEEDED(result_)) folder_ = folder;
}

YString CShellItem::GetDisplayName(DWORD flags, HRESULT* result) const {
  if (item_.IsNull() || item_.GetCount() == 0) return CShellFolderPtr::Desktop().GetDisplayNameOf(nullptr, flags, result);
  if (parent_.IsNull()) {
    if (result != nullptr) *result = E_FAIL;
    return YString();
  }
  return parent_.GetDisplayNameOf(item_, flags, result);
}

HRESULT CShellItem::GetUIObjectOf(HWND owner, REFIID riid, UINT* reserved, void** ppv) const {
  // Cleared before the parent is checked, so a caller sees null on the E_FAIL path too.
  if (ppv != nullptr) *ppv = nullptr;
  if (parent_.IsNull()) return E_FAIL;
  LPCITEMIDLIST items[] = {item_.Get()};
  return parent_.GetUIObjectOf(owner, 1, items, riid, reserved, ppv);
}

ULONG CShellItem::GetAttributes(ULONG mask) const {
  if (parent_.IsNull()) return 0;
  LPCITEMIDLIST items[] = {item_.Get()};
  // Goes in as the bits asked about and is overwritten by the folder with its answer.
  ULONG attributes = mask;
  return SUCCEEDED(parent_.GetAttributesOf(1, items, &attributes)) ? attributes : 0;
}

// Takes a detour through text: the parsing name from the parent is parsed again by the desktop,
// which gives a list that starts at the root. An empty name, or one the desktop cannot parse,
// gives null.
LPITEMIDLIST CShellItem::GetAbsoluteIdList() const {
  const YString name = GetDisplayName(SHGDN_FORPARSING);
  const CShellFolderPtr desktop = CShellFolderPtr::Desktop();
  LPITEMIDLIST list = nullptr;
  if (name.empty() || FAILED(desktop.ParseDisplayName(nullptr, nullptr, name.c_str(), nullptr, &list, nullptr)))
    return nullptr;
  return list;
}

namespace {

// Keeps the wanted one of an extracted pair and destroys the other.
HICON KeepOne(bool small, HICON large_icon, HICON small_icon) {
  if (small) {
    if (large_icon != nullptr) DestroyIcon(large_icon);
    return small_icon;
  }
  if (small_icon != nullptr) DestroyIcon(small_icon);
  return large_icon;
}

}  // namespace

HICON CShellItem::GetIcon(bool small, UINT icon_flags) const {
  ComPtr<IExtractIconA> extractor;
  if (SUCCEEDED(GetUIObjectOf(nullptr, IID_OF(IExtractIconA), extractor.AsVoidOut())) && extractor) {
    char file[MAX_PATH] = {};
    int32_t index = 0;
    UINT out_flags = 0;
    // S_FALSE here asks for a default icon, so it falls through to the shell's own lookup below.
    if (extractor->GetIconLocation(icon_flags, file, MAX_PATH, &index, &out_flags) == S_OK) {
      file[MAX_PATH - 1] = '\0';  // an extractor that fills the whole buffer is not read past it
      HICON large_icon = nullptr;
      HICON small_icon = nullptr;
      // The low word is the large size and the high word the small one: a large width of 32 gives
      // 0x00100020.
      const UINT sizes = static_cast<UINT>(GetSystemMetrics(SM_CXICON) & 0xFFFF) | (16u << 16);
      const HRESULT hr = extractor->Extract(file, static_cast<UINT>(index), &large_icon, &small_icon, sizes);
      if (hr == S_OK) return KeepOne(small, large_icon, small_icon);
      // S_FALSE from Extract leaves the work to the caller, so the icon is loaded from the file
      // and index that were reported.
      if (hr == S_FALSE && ExtractIconExA(file, index, &large_icon, &small_icon, 1) != 0) {
        return KeepOne(small, large_icon, small_icon);
      }
    }
    extractor.Reset();
  }
  // SHGFI_PIDL makes the first argument of SHGetFileInfoA a list instead of a path, and that list
  // must start at the desktop. The `small` argument plays no part from here on.
  LPITEMIDLIST absolute = GetAbsoluteIdList();
  UINT flags = SHGFI_ICON | SHGFI_PIDL | SHGFI_SMALLICON;
  if ((icon_flags & GIL_FORSHELL) != 0) flags |= SHGFI_SHELLICONSIZE;
  if ((icon_flags & GIL_OPENICON) != 0) flags |= SHGFI_OPENICON;
  SHFILEINFOA info;
  HICON icon = nullptr;
  if (absolute != nullptr && SHGetFileInfoA(reinterpret_cast<const char*>(absolute), 0, &info, sizeof info, flags) != 0) {
    icon = info.hIcon;
  }
  FreeItemIdList(absolute);
  return icon;
}
