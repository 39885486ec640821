#include "platform/shell/ftp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/com/error_info.h"
#include "platform/com/memory.h"
#include "platform/com/stream.h"
#include "platform/net/ftp_download.h"
#include "platform/shell/com_object.h"
#include "platform/shell/global_memory.h"
#include "platform/shell/shell_data.h"
#include "platform/shell/temp_files.h"

namespace kvshell {
namespace {

constexpr std::string_view kScheme = "ftp://";
// Longer addresses are refused rather than cut.
constexpr size_t kMaxAddress = 2048;
constexpr size_t kFileNameCharacters = 260;

bool IsPlainSegment(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The contents of one file, fetched from the first read or seek on by a
// thread of its own into a private temporary folder, and read from there as
// the bytes arrive: the stream is asynchronous, as a URL moniker's is. A
// read answers the bytes that have come (S_OK), E_PENDING when none has come
// within a short wait, S_FALSE at the end; so a reader can look at its own
// stop request, size limit and deadline between reads. A failed download
// fails that read and every later one. Letting the stream go stops the
// transfer at once; its folder goes with it.
class FtpStream final : public ComObject<IStream> {
 public:
  explicit FtpStream(std::string url) : url_(std::move(url)) {}
  ~FtpStream() override {
    if (fetcher_.joinable()) {
      fetcher_.request_stop();
      fetcher_.join();
    }
    if (write_fd_ >= 0) close(write_fd_);
    if (read_fd_ >= 0) close(read_fd_);
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (read != nullptr) *read = 0;
    if (data == nullptr && size != 0) return STG_E_INVALIDPOINTER;
    if (HRESULT hr = Start(); FAILED(hr)) return hr;
    uint64_t arrived = 0;
    bool finished = false;
    std::string error;
    {
      std::unique_lock lock(mutex_);
      arrival_.wait_for(lock, kReadWait, [this] { return arrived_ > position_ || finished_; });
      arrived = arrived_;
      finished = finished_;
      error = error_;
    }
    if (arrived <= position_) {
      if (!finished) return E_PENDING;
      if (!error.empty()) return kv::SetErrorDescription(error, INET_E_DOWNLOAD_FAILURE);
      return size == 0 ? S_OK : S_FALSE;
    }
    const ULONG wanted = static_cast<ULONG>(std::min<uint64_t>(size, arrived - position_));
    ULONG done = 0;
    while (done < wanted) {
      const ssize_t n = pread(read_fd_, static_cast<char*>(data) + done, wanted - done,
                              static_cast<off_t>(position_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return STG_E_READFAULT;
      done += static_cast<ULONG>(n);
    }
    position_ += done;
    if (read != nullptr) *read = done;
    return done < size && finished && position_ == arrived ? S_FALSE : S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG* written) override {
    if (written != nullptr) *written = 0;
    return STG_E_ACCESSDENIED;
  }
  // Within what has arrived; beyond it, and from the end, once the whole
  // file is here (E_PENDING until then).
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override {
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    if (HRESULT hr = Start(); FAILED(hr)) return hr;
    std::string error;
    uint64_t arrived = 0;
    bool finished = false;
    {
      std::lock_guard lock(mutex_);
      arrived = arrived_;
      finished = finished_;
      error = error_;
    }
    if (finished && !error.empty()) return kv::SetErrorDescription(error, INET_E_DOWNLOAD_FAILURE);
    if (origin == STREAM_SEEK_END && !finished) return E_PENDING;
    const int64_t base = origin == STREAM_SEEK_SET   ? 0
                         : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(position_)
                                                     : static_cast<int64_t>(arrived);
    const int64_t target = base + move;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    if (static_cast<uint64_t>(target) > arrived && !finished) return E_PENDING;
    position_ = static_cast<uint64_t>(target);
    if (new_position != nullptr) *new_position = position_;
    return S_OK;
  }
  HRESULT SetSize(uint64_t) override { return STG_E_ACCESSDENIED; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  // Stat does not download: the size is known once the file is here.
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    std::lock_guard lock(mutex_);
    if (finished_ && error_.empty()) stat->cbSize = arrived_;
    return S_OK;
  }

 private:
  // How long a read waits for bytes before it answers E_PENDING.
  static constexpr std::chrono::milliseconds kReadWait{50};

  HRESULT Start() {
    if (started_) return S_OK;
    started_ = true;
    const std::string shown = kvnet::FtpAddressWithoutPassword(url_);
    char temp[MAX_PATH] = {};
    char folder[MAX_PATH] = {};
    if (GetTempPathA(MAX_PATH, temp) == 0 || CreateTempDirectoryA(temp, "FTP", folder) == 0)
      return Failed("No temporary folder for the download of " + shown);
    folder_ = folder;
    const std::string path = folder_ + "/contents";
    write_fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    read_fd_ = write_fd_ < 0 ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (read_fd_ < 0) return Failed("The download of " + shown + " cannot be kept");
    fetcher_ = std::jthread([this, shown](std::stop_token stop) {
      const kvnet::TFtpResult result = kvnet::Download(url_, [this](const char* data, size_t size) {
        if (!WriteAll(write_fd_, data, size)) return false;
        std::lock_guard lock(mutex_);
        arrived_ += size;
        arrival_.notify_all();
        return true;
      }, stop);
      std::lock_guard lock(mutex_);
      if (!result.ok) error_ = shown + ": " + result.error;
      finished_ = true;
      arrival_.notify_all();
    });
    return S_OK;
  }

  // A download that cannot begin: this read and every later one fail.
  HRESULT Failed(std::string why) {
    std::lock_guard lock(mutex_);
    error_ = std::move(why);
    finished_ = true;
    return kv::SetErrorDescription(error_, INET_E_DOWNLOAD_FAILURE);
  }

  static bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  const std::string url_;
  std::string folder_;
  int write_fd_ = -1;
  int read_fd_ = -1;
  bool started_ = false;
  uint64_t position_ = 0;  // the reader's, on the reader's thread

  mutable std::mutex mutex_;
  std::condition_variable arrival_;
  uint64_t arrived_ = 0;
  bool finished_ = false;
  std::string error_;
  std::jthread fetcher_;  // last: it goes first, before what it writes to
};

// The data object of one file of an ftp folder.
class FtpFileDataObject final : public ComObject<IDataObject> {
 public:
  FtpFileDataObject(std::string url, std::string name) : url_(std::move(url)), name_(std::move(name)) {}

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    if (HRESULT hr = QueryGetData(format); hr != S_OK) return hr;
    if (format->cfFormat == RegisterClipboardFormatA(CFSTR_FILEDESCRIPTORW)) {
      const std::string block = Descriptor();
      return AllocGlobalMedium(block.data(), block.size(), medium);
    }
    medium->tymed = TYMED_ISTREAM;
    medium->pstm = new FtpStream(url_);
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_INVALIDARG;
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
    if (format->cfFormat == RegisterClipboardFormatA(CFSTR_FILEDESCRIPTORW))
      return (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK : DV_E_TYMED;
    if (format->cfFormat == RegisterClipboardFormatA(CFSTR_FILECONTENTS)) {
      if (format->lindex != 0) return DV_E_LINDEX;
      return (format->tymed & TYMED_ISTREAM) != 0 ? S_OK : DV_E_TYMED;
    }
    return DV_E_FORMATETC;
  }

 private:
  // One record: no flags, sizes or times known; the name at byte 72.
  std::string Descriptor() const {
    std::string block(4 + kFileDescriptorSizeW, '\0');
    block[0] = 1;
    const std::u16string wide = Utf8ToUtf16(name_);
    const size_t count = std::min(wide.size(), kFileNameCharacters - 1);
    std::memcpy(block.data() + 4 + kFileDescriptorNameOffset, wide.data(), count * sizeof(char16_t));
    return block;
  }

  std::string url_;
  std::string name_;
};

// The files of one ftp folder: nothing is listed, each is reached by name.
class FtpFolder final : public ComObject<IShellFolder> {
 public:
  explicit FtpFolder(std::string address) : address_(std::move(address)) {}

  HRESULT ParseDisplayName(HWND, IBindCtx*, LPOLESTR name, ULONG* eaten, LPITEMIDLIST* list,
                           ULONG* attributes) override {
    if (list == nullptr) return E_POINTER;
    *list = nullptr;
    if (name == nullptr) return E_INVALIDARG;
    const std::string file = Utf16ToUtf8(name);
    if (!IsPlainSegment(file)) return E_INVALIDARG;
    *list = AllocItemIdList(MakeItemId(kEntryFile, file));
    if (*list == nullptr) return E_OUTOFMEMORY;
    if (eaten != nullptr) *eaten = static_cast<ULONG>(std::u16string_view(name).size());
    if (attributes != nullptr) *attributes &= SFGAO_STREAM;
    return S_OK;
  }
  HRESULT EnumObjects(HWND, DWORD, IEnumIDList** items) override {
    if (items != nullptr) *items = nullptr;
    return E_NOTIMPL;
  }
  HRESULT BindToObject(LPCITEMIDLIST list, IBindCtx*, REFIID, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    std::string file;
    if (HRESULT hr = FileOf(list, &file); FAILED(hr)) return hr;
    return HRESULT_FROM_WIN32(ERROR_DIRECTORY);  // only files are reached
  }
  HRESULT BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT CompareIDs(LPARAM, LPCITEMIDLIST first, LPCITEMIDLIST second) override {
    std::string a, b;
    if (FAILED(FileOf(first, &a)) || FAILED(FileOf(second, &b))) return E_INVALIDARG;
    const int c = a.compare(b);
    return c == 0 ? S_OK : c < 0 ? HRESULT{0xFFFF} : HRESULT{1};
  }
  HRESULT CreateViewObject(HWND, REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* lists, ULONG* attributes) override {
    if (attributes == nullptr || (count != 0 && lists == nullptr)) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) {
      std::string file;
      if (HRESULT hr = FileOf(lists[i], &file); FAILED(hr)) return hr;
    }
    *attributes &= SFGAO_STREAM;
    return S_OK;
  }
  HRESULT GetUIObjectOf(HWND, UINT count, LPCITEMIDLIST* lists, REFIID riid, UINT*, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (count != 1 || lists == nullptr) return E_INVALIDARG;
    std::string file;
    if (HRESULT hr = FileOf(lists[0], &file); FAILED(hr)) return hr;
    if (riid != IID_IDataObject) return E_NOINTERFACE;
    return HandOut(new FtpFileDataObject(address_ + file, PercentDecoded(file)), riid, ppv);
  }
  HRESULT GetDisplayNameOf(LPCITEMIDLIST list, DWORD flags, STRRET* name) override {
    if (name == nullptr) return E_POINTER;
    if (list == nullptr || ItemIdSize(list) == 0)
      return AnswerWide(kvnet::FtpAddressWithoutPassword(address_), name);
    std::string file;
    if (HRESULT hr = FileOf(list, &file); FAILED(hr)) return hr;
    const bool parsing = (flags & SHGDN_FORPARSING) != 0 && (flags & SHGDN_INFOLDER) == 0;
    return AnswerWide(parsing ? kvnet::FtpAddressWithoutPassword(address_ + file) : PercentDecoded(file), name);
  }
  HRESULT SetNameOf(HWND, LPCITEMIDLIST, LPCOLESTR, DWORD, LPITEMIDLIST* out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // The one file entry of a list of this folder.
  static HRESULT FileOf(LPCITEMIDLIST list, std::string* file) {
    if (list == nullptr) return E_INVALIDARG;
    const uint16_t size = ItemIdSize(list);
    if (size <= kEntryNameOffset || ItemIdKind(list) != kEntryFile) return E_INVALIDARG;
    if (ItemIdSize(reinterpret_cast<const uint8_t*>(list) + size) != 0) return E_INVALIDARG;
    *file = ItemIdName(list);
    return IsPlainSegment(*file) ? S_OK : E_INVALIDARG;
  }

  std::string address_;  // "ftp://.../", with the password
};

// The entries of a desktop list that starts with an ftp folder: the
// folder's address and, when there is one, its file.
HRESULT SplitFtpList(LPCITEMIDLIST list, std::string* folder, std::string* file, bool* has_file) {
  const auto* p = reinterpret_cast<const uint8_t*>(list);
  const uint16_t size = ItemIdSize(p);
  if (size <= kEntryNameOffset || ItemIdKind(p) != kEntryFtpFolder) return E_INVALIDARG;
  *folder = ItemIdName(p);
  std::string check;
  if (FAILED(ParseFtpAddress(*folder + "x", &check))) return E_INVALIDARG;
  p += size;
  *has_file = ItemIdSize(p) != 0;
  if (!*has_file) return S_OK;
  const uint16_t file_size = ItemIdSize(p);
  if (file_size <= kEntryNameOffset || ItemIdKind(p) != kEntryFile || ItemIdSize(p + file_size) != 0)
    return E_INVALIDARG;
  *file = ItemIdName(p);
  return IsPlainSegment(*file) ? S_OK : E_INVALIDARG;
}

}  // namespace

bool IsRemoteFileAddress(std::string_view text) { return kvnet::IsDownloadAddress(text); }

bool IsFtpAddress(std::string_view text) {
  if (text.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

HRESULT ParseFtpAddress(std::string_view address, std::string* entries) {
  if (entries == nullptr) return E_POINTER;
  if (!IsRemoteFileAddress(address) || address.size() > kMaxAddress) return E_INVALIDARG;
  for (const char c : address)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '\\') return E_INVALIDARG;
  const size_t start = address.find("://") + 3;
  // The scheme as libcurl and the shown names want it: lower case.
  std::string scheme(address.substr(0, start));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const size_t path = address.find('/', start);
  if (path == std::string_view::npos) return E_INVALIDARG;
  const std::string_view authority = address.substr(start, path - start);
  const size_t at = authority.rfind('@');
  const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  const size_t colon = host_port.rfind(':');
  const std::string_view host = colon == std::string_view::npos ? host_port : host_port.substr(0, colon);
  if (host.empty()) return E_INVALIDARG;
  if (colon != std::string_view::npos) {
    const std::string_view port = host_port.substr(colon + 1);
    if (port.empty() || port.size() > 5) return E_INVALIDARG;
    unsigned value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return E_INVALIDARG;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return E_INVALIDARG;
  }
  const size_t last = address.rfind('/');
  const std::string file(address.substr(last + 1));
  if (!IsPlainSegment(file)) return E_INVALIDARG;
  *entries = MakeItemId(kEntryFtpFolder, scheme + std::string(address.substr(start, last + 1 - start))) +
             MakeItemId(kEntryFile, file);
  return S_OK;
}

std::string PercentDecoded(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool IsFtpList(LPCITEMIDLIST list) {
  return list != nullptr && ItemIdSize(list) > kEntryNameOffset && ItemIdKind(list) == kEntryFtpFolder;
}

HRESULT BindToFtpList(LPCITEMIDLIST list, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  std::string folder, file;
  bool has_file = false;
  if (HRESULT hr = SplitFtpList(list, &folder, &file, &has_file); FAILED(hr)) return hr;
  if (has_file) return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
  return HandOut(new FtpFolder(folder), riid, ppv);
}

HRESULT FtpListAttributes(LPCITEMIDLIST list, ULONG* attributes) {
  std::string folder, file;
  bool has_file = false;
  if (HRESULT hr = SplitFtpList(list, &folder, &file, &has_file); FAILED(hr)) return hr;
  *attributes &= has_file ? SFGAO_STREAM : SFGAO_FOLDER;
  return S_OK;
}

HRESULT FtpListDisplayName(LPCITEMIDLIST list, DWORD flags, std::string* name) {
  std::string folder, file;
  bool has_file = false;
  if (HRESULT hr = SplitFtpList(list, &folder, &file, &has_file); FAILED(hr)) return hr;
  const bool parsing = (flags & SHGDN_FORPARSING) != 0 && (flags & SHGDN_INFOLDER) == 0;
  if (parsing || !has_file) {
    *name = kvnet::FtpAddressWithoutPassword(folder + file);
  } else {
    *name = PercentDecoded(file);
  }
  return S_OK;
}

}  // namespace kvshell
