#include "platform/shell/shell_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/com/loader.h"
#include "platform/com/memory.h"
#include "platform/shell/com_object.h"
#include "platform/shell/file_errors.h"

namespace {


HRESULT FromErrno(int error) { return HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(error)); }

class ShellLink final : public kvshell::ComObject<IShellLinkA, IPersistFile> {
 public:
  HRESULT GetPath(char* file, int size, WIN32_FIND_DATAA*, DWORD) override {
    if (file == nullptr || size <= 0) return E_INVALIDARG;
    const size_t copied = std::min(target_.size(), static_cast<size_t>(size - 1));
    std::memcpy(file, target_.data(), copied);
    file[copied] = 0;
    return target_.empty() ? S_FALSE : S_OK;
  }
  HRESULT SetPath(const char* file) override {
    if (file == nullptr) return E_INVALIDARG;
    target_ = file;
    dirty_ = true;
    return S_OK;
  }
  HRESULT Resolve(HWND, DWORD) override {
    if (target_.empty()) return E_FAIL;
    struct stat info {};
    return stat(target_.c_str(), &info) == 0 ? S_OK : FromErrno(errno);
  }

  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Load(LPCOLESTR file_name, DWORD) override {
    if (file_name == nullptr) return E_POINTER;
    const std::string path = Utf16ToUtf8(file_name);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return FromErrno(errno);
    if (!S_ISLNK(info.st_mode)) return E_FAIL;  // not a shortcut
    std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return FromErrno(errno);
    target.resize(static_cast<size_t>(n));
    target_ = std::move(target);
    file_ = path;
    dirty_ = false;
    return S_OK;
  }
  HRESULT Save(LPCOLESTR file_name, BOOL remember) override {
    const std::string path = file_name != nullptr ? Utf16ToUtf8(file_name) : file_;
    if (path.empty() || target_.empty()) return E_INVALIDARG;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
      if (!S_ISLNK(info.st_mode)) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
      if (unlink(path.c_str()) != 0) return FromErrno(errno);
    }
    if (symlink(target_.c_str(), path.c_str()) != 0) return FromErrno(errno);
    if (remember || file_name == nullptr) file_ = path;
    dirty_ = false;
    return S_OK;
  }
  HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT GetCurFile(LPOLESTR* file_name) override {
    if (file_name == nullptr) return E_POINTER;
    const std::u16string wide = Utf8ToUtf16(file_);
    *file_name = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (*file_name == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*file_name, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    return file_.empty() ? S_FALSE : S_OK;
  }

 private:
  std::string target_;
  std::string file_;
  bool dirty_ = false;
};

}  // namespace

namespace kvshell {
HRESULT CreateShellLink(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  return HandOut(new ShellLink, riid, ppv);
}
}  // namespace kvshell

namespace {
// The modules make shortcuts with CoCreateInstance(CLSID_ShellLink); the
// class is served from here as soon as this library is loaded.
const bool g_shell_link_class_registered =
    (kv::RegisterBuiltinClass(CLSID_ShellLink, kvshell::CreateShellLink), true);
}  // namespace
