#include "platform/host/filters/data_source_import.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/com/categories.h"
#include "platform/com/error_info.h"
#include "platform/com/stream.h"
#include "platform/framework/com_object.h"
#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/filters/host_worker_thread.h"
#include "platform/host/host_calls.h"
#include "platform/shell/ftp_folder.h"
#include "platform/shell/global_memory.h"
#include "platform/shell/shell_data.h"
#include "platform/shell/temp_files.h"
#include "platform/xml/file_replace.h"

namespace kv {

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool MaskTakes(std::string_view mask, std::string_view name) {
  // Backtracking over the last '*' suffices for '*' and '?' masks.
  size_t m = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}
}  // namespace

bool FileMaskTakes(std::string_view masks, std::string_view name) {
  for (size_t start = 0; start <= masks.size();) {
    size_t end = masks.find(';', start);
    if (end == std::string_view::npos) end = masks.size();
    const std::string_view mask = masks.substr(start, end - start);
    if (!mask.empty() && MaskTakes(mask, name)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace kv

namespace {

namespace fs = std::filesystem;

// The host's own import filters, asked before the registered ones.
const CLSID* const kHostImportFilters[] = {&CLSID_HostRinexImport};

// The first file's name in a "FileGroupDescriptorW" block.
HRESULT FirstFileName(IDataObject* data, std::string* name) {
  FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILEDESCRIPTORW)), nullptr,
                   DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium;
  HRESULT hr = data->GetData(&format, &medium);
  if (FAILED(hr)) return hr;
  const size_t size = medium.tymed == TYMED_HGLOBAL ? GlobalSize(medium.hGlobal) : 0;
  hr = kv::SetErrorDescription("The data object names no file", DV_E_FORMATETC);
  if (size >= 4 + kFileDescriptorSizeW) {
    const auto* block = static_cast<const uint8_t*>(GlobalLock(medium.hGlobal));
    uint32_t count = 0;
    std::memcpy(&count, block, 4);
    if (count >= 1) {
      std::u16string wide;
      for (size_t i = 0; i < 260; ++i) {
        char16_t c = 0;
        std::memcpy(&c, block + 4 + kFileDescriptorNameOffset + 2 * i, 2);
        if (c == 0) break;
        wide.push_back(c);
      }
      *name = Utf16ToUtf8(wide);
      hr = S_OK;
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return hr;
}

struct TChosenFilter {
  ComPtr<IImportFilter> filter;
  CLSID format{};
};

bool OfCategory(IUnknown* object, REFGUID category) {
  ComPtr<IKorvelToolsClassCategory> categories;
  return SUCCEEDED(object->QueryInterface(IID_OF(IKorvelToolsClassCategory), categories.AsVoidOut())) &&
         categories && categories->IsOfCategory(category) == S_OK;
}

// The first filter of the category with a format whose mask takes `name`.
HRESULT ChooseFilter(REFGUID category, const std::string& name, TChosenFilter* chosen) {
  std::vector<CLSID> classes;
  std::vector<bool> own;
  for (const CLSID* clsid : kHostImportFilters) {
    classes.push_back(*clsid);
    own.push_back(true);
  }
  std::vector<CLSID> registered;
  if (SUCCEEDED(kv::ClassesOfCategory(category, &registered)))
    for (const CLSID& clsid : registered) {
      classes.push_back(clsid);
      own.push_back(false);
    }
  for (size_t i = 0; i < classes.size(); ++i) {
    ComPtr<IUnknown> object;
    if (FAILED(KVCoFindObject(nullptr, classes[i], &object)) || !object) continue;
    if (own[i] && !OfCategory(object.Get(), category)) continue;
    ComPtr<IImportFilter> filter;
    if (FAILED(object->QueryInterface(IID_OF(IImportFilter), filter.AsVoidOut())) || !filter) continue;
    auto* base = dynamic_cast<TFileFilterBase*>(filter.Get());
    if (base == nullptr) continue;
    TFileFormat format;
    for (uint32_t f = 0; base->EnumFormats(f, &format) == S_OK; ++f) {
      if (!kv::FileMaskTakes(format.mask, name)) continue;
      chosen->filter = filter;
      chosen->format = format.format;
      return S_OK;
    }
  }
  return kv::SetErrorDescription("No import filter takes the file " + name, kNoImportFilterForFile);
}

// A setting of the options store that bounds a fetch; its default when it
// is missing, 0, or no 4-byte integer.
uint32_t DownloadLimit(IUnknown* settings, const char* key, uint32_t fallback) {
  if (settings == nullptr) return fallback;
  TStoredBinValue value = TStoredBinValue::Of<uint32_t>(kBinUnsigned, 0);
  if (ReadProperty(settings, key, value, CLSID_Options) != S_OK || value.GetData() == nullptr) return fallback;
  uint32_t limit = 0;
  std::memcpy(&limit, value.GetData(), sizeof limit);
  return limit != 0 ? limit : fallback;
}

class TDataSourceImportSession : public TComObjectRoot, public IEngineSessionImpl<THostWorkerThread> {
 public:
  ~TDataSourceImportSession() override {
    StopAndJoin();
    RemoveFolder();
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IEngineSession>(this, iid, ppv); }

  // Settles the name, the filter and the folder; nothing is fetched yet.
  HRESULT Init(IDataObject* data, const YString& from, IPropertyObjectSet* target, uint32_t flags,
               IPropStorage* storage, REFGUID category, IUnknown* settings) {
    data_ = data;
    from_ = from;
    size_limit_mb_ = DownloadLimit(settings, kDownloadSizeLimitOption, kDefaultDownloadSizeLimitMb);
    time_limit_s_ = DownloadLimit(settings, kDownloadTimeLimitOption, kDefaultDownloadTimeLimitSeconds);
    HRESULT hr = FirstFileName(data, &name_);
    if (FAILED(hr)) return hr;
    if (!kv::IsPlainFileName(name_))
      return kv::SetErrorDescription("The file name \"" + name_ + "\" is no plain file name", E_INVALIDARG);
    TChosenFilter chosen;
    hr = ChooseFilter(category, name_, &chosen);
    if (FAILED(hr)) return hr;
    char temp[MAX_PATH] = {};
    char folder[MAX_PATH] = {};
    if (GetTempPathA(MAX_PATH, temp) == 0 || CreateTempDirectoryA(temp, "IMP", folder) == 0)
      return kv::SetErrorDescription("No temporary folder for the import of " + name_, E_FAIL);
    folder_ = folder;
    path_ = folder_ + "/" + name_;
    ComPtr<IPropertyObject> file;
    hr = KVCoGetNewObj(chosen.format, nullptr, &file);
    if (SUCCEEDED(hr) && !file) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = file->set_Value(4, TStoredBinValue::Text(path_), 0, 1, nullptr);
    if (SUCCEEDED(hr)) hr = chosen.filter->CreateImportSession(file.Get(), target, nullptr, flags, storage, &import_);
    if (SUCCEEDED(hr) && !import_) hr = E_FAIL;
    return hr;
  }

 protected:
  // Two runs of the worker. The first fetches the file and asks the host
  // for an end step; in it, on the host's thread, the filter's session
  // starts: its start may link the target, a job the host's thread reads
  // and edits meanwhile. The second run follows that session to its end.
  HRESULT Execute() override {
    if (fetched_) return FollowImport();
    HRESULT hr = Fetch();
    if (FAILED(hr)) {
      ComPtr<IErrorInfo> info;
      if (GetErrorInfo(0, &info) == S_OK) {
        const std::string why = kv::ErrorDescriptionOf(info.Get());
        if (!why.empty()) LogStream().Message(why, kLogError);
        SetErrorInfo(0, info.Get());
      }
      return hr;
    }
    SetProgress(40);
    LogStream().Message("Fetched " + name_ + " from " + from_, kLogInfo);
    fetched_ = true;
    return kSessionGoesOn;
  }

  HRESULT FollowImport() {
    while (import_->IsFinished() != S_OK) {
      if (ShouldTerminated()) return E_ABORT;  // the revert ends the import
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      uint8_t percent = 0;
      import_->GetProgressState(&percent);
      SetProgress(40 + percent * 59 / 100);
    }
    uint8_t percent = 0;
    return import_->GetProgressState(&percent);
  }

  HRESULT Commit() override {
    if (fetched_ && !import_started_) {
      const HRESULT started = import_->StartSession(Environment(), LogStream().get());
      if (started != S_OK) {
        RemoveFolder();
        return FAILED(started) ? started : S_FALSE;
      }
      import_started_ = true;
      if (!StartThread()) {
        import_->EndSession(false);
        RemoveFolder();
        return E_OUTOFMEMORY;
      }
      return kSessionGoesOn;
    }
    HRESULT hr = GetCurrentState();
    if (import_started_) hr = import_->EndSession(true);
    RemoveFolder();
    SetProgress(100);
    return hr;
  }

  HRESULT Revert() override {
    if (import_started_) import_->EndSession(false);
    RemoveFolder();
    return S_OK;
  }

 private:
  // The first file's contents into the private folder, complete or not at
  // all: written beside its name and renamed when the stream has ended.
  HRESULT Fetch() {
    FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILECONTENTS)), nullptr,
                     DVASPECT_CONTENT, 0, TYMED_ISTREAM};
    STGMEDIUM medium;
    HRESULT hr = data_->GetData(&format, &medium);
    if (FAILED(hr)) return hr;
    if (medium.tymed != TYMED_ISTREAM || medium.pstm == nullptr) {
      ReleaseStgMedium(&medium);
      return kv::SetErrorDescription("The data object gives no stream of " + name_, DV_E_TYMED);
    }
    // For the user alone; gone with the folder, so not flushed to disk.
    kv::xml::TReplaceOptions options;
    options.new_file_mode = 0600;
    options.sync = false;
    kv::xml::TFileReplacement file;
    if (FAILED(file.Open(path_, options))) {
      ReleaseStgMedium(&medium);
      return kv::SetErrorDescription("Cannot create " + path_ + ": " + file.Reason(), E_FAIL);
    }
    std::vector<char> buffer(1 << 16);
    const uint64_t size_limit = uint64_t{size_limit_mb_} << 20;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_s_);
    uint64_t total = 0;
    for (;;) {
      if (ShouldTerminated()) {
        hr = E_ABORT;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        hr = kv::SetErrorDescription("The download of " + name_ + " from " + from_ + " did not arrive within " +
                                         std::to_string(time_limit_s_) + " s (setting " + kDownloadTimeLimitOption +
                                         ")",
                                     kDownloadTooSlow);
        break;
      }
      ULONG read = 0;
      hr = medium.pstm->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
      if (hr == E_PENDING) {
        // Nothing new yet; a stream that waits for nothing is not spun on.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (FAILED(hr)) break;
      total += read;
      if (total > size_limit) {
        hr = kv::SetErrorDescription("The download of " + name_ + " from " + from_ + " is larger than " +
                                         std::to_string(size_limit_mb_) + " MB (setting " + kDownloadSizeLimitOption +
                                         ")",
                                     kDownloadTooLarge);
        break;
      }
      if (!file.Write(buffer.data(), read)) {
        hr = kv::SetErrorDescription("Cannot write " + path_ + ": " + file.Reason(), E_FAIL);
        break;
      }
      if (read == 0) break;  // a stream may give less than asked before its end
    }
    ReleaseStgMedium(&medium);
    if (FAILED(hr)) return hr;  // the file dropped unfinished goes with it
    if (FAILED(file.Commit())) return kv::SetErrorDescription("Cannot write " + path_ + ": " + file.Reason(), E_FAIL);
    return S_OK;
  }

  void RemoveFolder() {
    if (folder_.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    folder_.clear();
  }

  ComPtr<IDataObject> data_;
  YString from_;
  std::string name_;
  std::string folder_;
  std::string path_;
  ComPtr<IEngineSession> import_;
  bool fetched_ = false;  // the first run's; read after the worker has left
  bool import_started_ = false;
  uint32_t size_limit_mb_ = kDefaultDownloadSizeLimitMb;
  uint32_t time_limit_s_ = kDefaultDownloadTimeLimitSeconds;
};

}  // namespace

HRESULT KVCoCreateDataSourceImportSession(IDataObject* data, const YString& folder, IPropertyObjectFactory*,
                                          const YString&, IPropertyObjectSet*, IPropertyObjectSet* target,
                                          uint32_t flags, IEngineSession** out, IPropertyObject* project,
                                          IPropStorage* storage, REFGUID category) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (data == nullptr || target == nullptr) return E_INVALIDARG;
  TComObject<TDataSourceImportSession>* session = nullptr;
  HRESULT hr = TComObject<TDataSourceImportSession>::Create(&session);
  if (FAILED(hr)) return hr;
  hr = session->Init(data, folder, target, flags, storage, category, project);
  if (FAILED(hr)) {
    session->Release();
    return hr;
  }
  *out = static_cast<IEngineSession*>(session);
  return S_OK;
}
