/*
 * Presents the file tree as a shell namespace whose root, the desktop, stands on "/". One folder
 * class serves the desktop, the computer and directories. ParseDisplayName turns text into an item
 * id list, and Walk turns a list back into steps with file paths, from which binding, attributes,
 * names and data objects are answered. The desktop first hands FTP lists to their own functions
 * when binding or asking for attributes or names. A folder's fields stay as constructed; the disk
 * is asked at the time of a call, so binding to a directory that has gone gives a file error.
 */
#include "platform/shell/shell_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/com/guid_text.h"
#include "platform/com/memory.h"
#include "platform/shell/com_object.h"
#include "platform/shell/file_errors.h"
#include "platform/shell/ftp_folder.h"
#include "platform/shell/shell_data.h"
#include "platform/shell/shell_icons.h"

namespace {

// The desktop and the computer both have the path "/"; only the desktop takes class entries and
// FTP lists.
enum class FolderKind { kDesktop, kComputer, kDirectory };

const std::string& ComputerParsingName() {
  static const std::string name = "::" + kv::GuidToText(CLSID_MyComputer);
  return name;
}
constexpr const char* kComputerName = "Computer";
constexpr const char* kDesktopName = "Desktop";

std::string Join(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// One entry of a list that a folder was handed, with its file-system path.
struct Step {
  // Points into the caller's list, so a step is valid no longer than that list.
  const uint8_t* entry;
  uint8_t kind;
  std::string name;
  std::string path;
};

// Such a name adds exactly one component, so a joined path cannot climb or skip levels.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

HRESULT FromErrno(int error) { return HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(error)); }

using kvshell::AnswerWide;

// Names the item's own file as its icon's place and leaves the extraction
// to the caller.
class IconExtractor final : public kvshell::ComObject<IExtractIconA> {
 public:
  IconExtractor(std::string path, bool folder) : path_(std::move(path)), folder_(folder) {}
  HRESULT GetIconLocation(UINT flags, char* file, UINT size, int32_t* index, UINT* out_flags) override {
    if (file == nullptr || index == nullptr || out_flags == nullptr) return E_POINTER;
    // The path's closing zero needs room too: a path of 10 characters takes a buffer of 11.
    if (size <= path_.size()) return E_INVALIDARG;
    std::memcpy(file, path_.c_str(), path_.size() + 1);
    *index = !folder_ ? 0 : (flags & GIL_OPENICON) != 0 ? 4 : 3;
    *out_flags = 0;
    return S_OK;
  }
  HRESULT Extract(const char*, UINT, HICON* large, HICON* small, UINT) override {
    if (large != nullptr) *large = nullptr;
    if (small != nullptr) *small = nullptr;
    return S_FALSE;
  }

 private:
  std::string path_;
  bool folder_;
};

class FileSystemFolder final : public kvshell::ComObject<IShellFolder> {
 public:
  FileSystemFolder(FolderKind kind, std::string path, std::string absolute)
      : kind_(kind), path_(std::move(path)), absolute_(std::move(absolute)) {}

  // Builds the list one component at a time, asking the disk about each, and answers a list only
  // when the whole name resolves. That is why `eaten` is always the full length, in UTF-16 units.
  // On entry `attributes` holds the bits asked for; only those that apply are left.
  HRESULT ParseDisplayName(HWND, IBindCtx*, LPOLESTR name, ULONG* eaten, LPITEMIDLIST* list,
                           ULONG* attributes) override {
    if (list == nullptr) return E_POINTER;
    *list = nullptr;
    if (name == nullptr) return E_INVALIDARG;
    const std::u16string_view wide(name);
    std::string rest = Utf16ToUtf8(wide);
    std::string entries;
    std::string path = path_;
    if (kind_ == FolderKind::kDesktop) {
      // Tested first, because the branches below take only a class name or an absolute path.
      if (kvshell::IsRemoteFileAddress(rest)) {
        if (HRESULT hr = kvshell::ParseFtpAddress(rest, &entries); FAILED(hr)) return hr;
        *list = kvshell::AllocItemIdList(entries);
        if (*list == nullptr) return E_OUTOFMEMORY;
        if (eaten != nullptr) *eaten = static_cast<ULONG>(wide.size());
        if (attributes != nullptr) *attributes &= SFGAO_STREAM;
        return S_OK;
      }
      if (rest.starts_with("::{")) {
        const size_t close = rest.find('}');
        if (close == std::string::npos) return E_INVALIDARG;
        // In "::{AB}/x" the closing brace is at 5, so four characters from 2 give "{AB}" and "/x"
        // is left to parse.
        const std::optional<GUID> clsid = kv::GuidFromText(rest.substr(2, close - 1));
        if (!clsid || !(*clsid == CLSID_MyComputer)) return E_INVALIDARG;
        // Stores the name as this code spells it, not as typed, since Walk compares it exactly.
        entries = kvshell::MakeItemId(kvshell::kEntryClass, ComputerParsingName());
        rest.erase(0, close + 1);
      } else if (rest.empty() || (rest[0] != '/' && rest[0] != '\\')) {
        return E_INVALIDARG;  // relative paths and web addresses
      }
    }
    // Components, with "." dropped and ".." taking back the one before.
    std::vector<std::string> names;
    // ".." is resolved in the text, before any link is followed: "/usr/./lib/../bin" gives usr and
    // bin. One with nothing before it is dropped, so the names never lead above this folder.
    // Leading separators vanish too, and a directory reads "/x" as its own child x.
    size_t start = 0;
    while (start <= rest.size()) {
      size_t end = rest.find_first_of("/\\", start);
      if (end == std::string::npos) end = rest.size();
      std::string part = rest.substr(start, end - start);
      if (part == "..") {
        if (!names.empty()) names.pop_back();
      } else if (!part.empty() && part != ".") {
        names.push_back(std::move(part));
      }
      start = end + 1;
    }
    ULONG found = SFGAO_FOLDER | SFGAO_FILESYSTEM;
    for (size_t i = 0; i < names.size(); ++i) {
      path = Join(path, names[i]);
      struct stat info {};
      if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        // With "/a/b", a missing a gives ERROR_PATH_NOT_FOUND, while a missing b gives the error
        // of the file itself.
        return error == ENOENT && i + 1 < names.size() ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) : FromErrno(error);
      }
      const bool folder = S_ISDIR(info.st_mode);
      if (!folder && i + 1 < names.size()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
      entries += kvshell::MakeItemId(folder ? kvshell::kEntryFolder : kvshell::kEntryFile, names[i]);
      found = Attributes(path, folder);
    }
    *list = kvshell::AllocItemIdList(entries);
    if (*list == nullptr) return E_OUTOFMEMORY;
    if (eaten != nullptr) *eaten = static_cast<ULONG>(wide.size());
    if (attributes != nullptr) *attributes &= found;
    return S_OK;
  }

  HRESULT EnumObjects(HWND, DWORD, IEnumIDList** items) override {
    if (items != nullptr) *items = nullptr;
    return E_NOTIMPL;
  }

  HRESULT BindToObject(LPCITEMIDLIST list, IBindCtx*, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (kind_ == FolderKind::kDesktop && kvshell::IsFtpList(list)) return kvshell::BindToFtpList(list, riid, ppv);
    std::vector<Step> steps;
    if (HRESULT hr = Walk(list, &steps); FAILED(hr)) return hr;
    if (steps.empty()) return E_INVALIDARG;
    // Every level is checked, not just the last, and against the disk as well as the list, since a
    // directory may have gone or become a file since the list was made.
    for (const Step& step : steps) {
      if (step.kind == kvshell::kEntryClass) continue;
      struct stat info {};
      if (step.kind != kvshell::kEntryFolder) return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
      if (stat(step.path.c_str(), &info) != 0) return FromErrno(errno);
      if (!S_ISDIR(info.st_mode)) return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    }
    const Step& last = steps.back();
    const FolderKind kind = last.kind == kvshell::kEntryClass ? FolderKind::kComputer : FolderKind::kDirectory;
    // Appending the list keeps absolute_ a list from the desktop, which the child's data objects
    // need as their parent.
    return kvshell::HandOut(new FileSystemFolder(kind, last.path, absolute_ + kvshell::ItemIdListBytes(list)), riid,
                            ppv);
  }

  HRESULT BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOTIMPL;
  }

  // Compares the lists alone, without the disk: entry by entry, first by kind, then by name. A
  // list that is the start of the other sorts before it, so "a" comes before "a/b".
  HRESULT CompareIDs(LPARAM, LPCITEMIDLIST first, LPCITEMIDLIST second) override {
    const auto* a = reinterpret_cast<const uint8_t*>(first);
    const auto* b = reinterpret_cast<const uint8_t*>(second);
    if (a == nullptr || b == nullptr) return E_INVALIDARG;
    while (true) {
      const uint16_t sa = kvshell::ItemIdSize(a);
      const uint16_t sb = kvshell::ItemIdSize(b);
      if (sa == 0 || sb == 0) return Order(sa == 0 && sb == 0 ? 0 : sa == 0 ? -1 : 1);
      int c = static_cast<int>(kvshell::ItemIdKind(a)) - static_cast<int>(kvshell::ItemIdKind(b));
      if (c == 0) c = kvshell::ItemIdName(a).compare(kvshell::ItemIdName(b));
      if (c != 0) return Order(c);
      a += sa;
      b += sb;
    }
  }

  HRESULT CreateViewObject(HWND, REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOTIMPL;
  }

  HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* lists, ULONG* attributes) override {
    if (attributes == nullptr || (count != 0 && lists == nullptr)) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    // Starts with every bit and loses those an item lacks: a plain directory and a plain file
    // leave just SFGAO_FILESYSTEM. The caller's value is touched only once all items succeed.
    ULONG all = ~ULONG{0};
    for (UINT i = 0; i < count; ++i) {
      if (kind_ == FolderKind::kDesktop && kvshell::IsFtpList(lists[i])) {
        if (HRESULT hr = kvshell::FtpListAttributes(lists[i], &all); FAILED(hr)) return hr;
        continue;
      }
      std::vector<Step> steps;
      if (HRESULT hr = Walk(lists[i], &steps); FAILED(hr)) return hr;
      if (steps.empty()) return E_INVALIDARG;
      const Step& last = steps.back();
      if (last.kind == kvshell::kEntryClass) {
        // The computer is a folder but not a file-system one, though its path is "/".
        all &= SFGAO_FOLDER;
        continue;
      }
      struct stat info {};
      if (stat(last.path.c_str(), &info) != 0) return FromErrno(errno);
      all &= Attributes(last.path, S_ISDIR(info.st_mode));
    }
    *attributes &= all;
    return S_OK;
  }

  // Checks and collects all items before looking at riid, so a bad or missing item gives its own
  // error even for an interface not offered here.
  HRESULT GetUIObjectOf(HWND, UINT count, LPCITEMIDLIST* lists, REFIID riid, UINT*, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (count == 0 || lists == nullptr) return E_INVALIDARG;
    std::vector<std::string> entries;
    std::vector<std::string> paths;
    bool all_folders = true;
    for (UINT i = 0; i < count; ++i) {
      std::vector<Step> steps;
      if (HRESULT hr = Walk(lists[i], &steps); FAILED(hr)) return hr;
      // Only direct children qualify, as the data object pairs one parent list with one-entry
      // lists.
      if (steps.size() != 1 || steps[0].kind == kvshell::kEntryClass) return E_INVALIDARG;
      struct stat info {};
      if (stat(steps[0].path.c_str(), &info) != 0) return FromErrno(errno);
      all_folders = all_folders && S_ISDIR(info.st_mode);
      entries.push_back(kvshell::ItemIdListBytes(lists[i]));
      paths.push_back(steps[0].path);
    }
    if (riid == IID_IDataObject) {
      IDataObject* data = nullptr;
      if (HRESULT hr = kvshell::NewItemsDataObject(absolute_, entries, paths, &data); FAILED(hr)) return hr;
      return kvshell::HandOut(data, riid, ppv);
    }
    if (riid == IID_OF(IExtractIconA) && count == 1) {
      return kvshell::HandOut(new IconExtractor(paths[0], all_folders), riid, ppv);
    }
    if (riid == IID_OF(IDropSource) && all_folders) {
      IDropSource* source = nullptr;
      if (HRESULT hr = kvshell::NewFolderDropSource(&source); FAILED(hr)) return hr;
      return kvshell::HandOut(source, riid, ppv);
    }
    return E_NOINTERFACE;
  }

  HRESULT GetDisplayNameOf(LPCITEMIDLIST list, DWORD flags, STRRET* name) override {
    if (name == nullptr) return E_POINTER;
    const bool parsing = (flags & SHGDN_FORPARSING) != 0;
    const bool in_folder = (flags & SHGDN_INFOLDER) != 0;
    if (kind_ == FolderKind::kDesktop && kvshell::IsFtpList(list)) {
      std::string text;
      if (HRESULT hr = kvshell::FtpListDisplayName(list, flags, &text); FAILED(hr)) return hr;
      return AnswerWide(text, name);
    }
    std::vector<Step> steps;
    if (HRESULT hr = Walk(list, &steps); FAILED(hr)) return hr;
    if (steps.empty()) return AnswerWide(parsing ? OwnParsingName() : OwnName(), name);
    const Step& last = steps.back();
    if (last.kind == kvshell::kEntryClass) {
      if (parsing) return AnswerWide(ComputerParsingName(), name);
      name->uType = STRRET_CSTR;
      // strncpy fills the rest with zeros, which ends the text though the last byte is not
      // written.
      std::strncpy(name->cStr, kComputerName, sizeof name->cStr - 1);
      return S_OK;
    }
    if (parsing && !in_folder) return AnswerWide(last.path, name);
    if (parsing) return AnswerWide(last.name, name);
    name->uType = STRRET_OFFSET;
    // No copy is made: the offset counts from the list's start, so a second entry after a 12-byte
    // first one gives 12 + kEntryNameOffset. The caller must keep the list to read the name.
    name->uOffset = static_cast<UINT>(last.entry - reinterpret_cast<const uint8_t*>(list) + kvshell::kEntryNameOffset);
    return S_OK;
  }

  HRESULT SetNameOf(HWND, LPCITEMIDLIST, LPCOLESTR, DWORD, LPITEMIDLIST* out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // The order is read from the low 16 bits as a signed number: 0xFFFF is -1, yet the HRESULT as a
  // whole still counts as success.
  static HRESULT Order(int c) { return c == 0 ? S_OK : c < 0 ? HRESULT{0xFFFF} : HRESULT{1}; }

  static ULONG Attributes(const std::string& path, bool folder) {
    ULONG attributes = SFGAO_FILESYSTEM | (folder ? SFGAO_FOLDER : SFGAO_STREAM);
    struct stat info {};
    // lstat looks at the link itself while `folder` describes what it leads to, so a link to a
    // directory gets both SFGAO_FOLDER and SFGAO_LINK.
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) attributes |= SFGAO_LINK;
    return attributes;
  }

  std::string OwnParsingName() const { return kind_ == FolderKind::kComputer ? ComputerParsingName() : path_; }
  std::string OwnName() const {
    if (kind_ == FolderKind::kDesktop) return kDesktopName;
    if (kind_ == FolderKind::kComputer) return kComputerName;
    // "/usr/lib" gives "lib", while "/" has nothing after its slash and stays whole.
    const size_t cut = path_.find_last_of('/');
    return cut == std::string::npos || cut + 1 == path_.size() ? path_ : path_.substr(cut + 1);
  }

  // The entries of a list relative to this folder with their paths. A class
  // entry is only valid first in a list of the desktop; file-system names
  // must be plain names, since lists may come from dragged data.
  HRESULT Walk(LPCITEMIDLIST list, std::vector<Step>* steps) const {
    // No steps, like an empty list; callers either refuse that or take it as this folder.
    if (list == nullptr) return S_OK;
    const auto* p = reinterpret_cast<const uint8_t*>(list);
    std::string path = path_;
    for (uint16_t size; (size = kvshell::ItemIdSize(p)) != 0; p += size) {
      const uint8_t kind = kvshell::ItemIdKind(p);
      std::string entry_name = kvshell::ItemIdName(p);
      if (size <= kvshell::kEntryNameOffset) return E_INVALIDARG;
      if (kind == kvshell::kEntryClass) {
        if (kind_ != FolderKind::kDesktop || !steps->empty() || entry_name != ComputerParsingName())
          return E_INVALIDARG;
        path = '/';
      } else if ((kind == kvshell::kEntryFile || kind == kvshell::kEntryFolder) && IsPlainName(entry_name)) {
        path = Join(path, entry_name);
      } else {
        return E_INVALIDARG;
      }
      steps->push_back({p, kind, std::move(entry_name), path});
    }
    return S_OK;
  }

  FolderKind kind_;
  std::string path_;
  std::string absolute_;  // bytes of the folder's list from the desktop
};

}  // namespace

namespace kvshell {
HRESULT AnswerWide(const std::string& text, STRRET* name) {
  const std::u16string wide = Utf8ToUtf16(text);
  name->uType = STRRET_WSTR;
  // One unit more for the closing zero; the receiver of a STRRET_WSTR frees the string with
  // CoTaskMemFree.
  name->pOleStr = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (name->pOleStr == nullptr) return E_OUTOFMEMORY;
  std::memcpy(name->pOleStr, wide.data(), wide.size() * sizeof(OLECHAR));
  name->pOleStr[wide.size()] = 0;
  return S_OK;
}
}  // namespace kvshell

// The empty list bytes make the desktop the root to which each bound folder appends its own
// entries.
HRESULT SHGetDesktopFolder(IShellFolder** out) {
  if (out == nullptr) return E_POINTER;
  *out = new FileSystemFolder(FolderKind::kDesktop, "/", "");
  return S_OK;
}
