#include "platform/host/module_set.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/memory.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/host/host_environment.h"
#include "platform/objcore/app_folders.h"

namespace {

constexpr size_t kMaxModuleName = 255;

bool SameNameNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool AnswersTo(const TModuleEntry& entry, std::string_view name) {
  if (SameNameNoCase(entry.name, name)) return true;
  return SameNameNoCase(std::filesystem::path(entry.path).filename().string(), name);
}

TModuleEntry* FindIn(std::vector<TModuleEntry>& entries, std::string_view name) {
  for (TModuleEntry& entry : entries)
    if (AnswersTo(entry, name)) return &entry;
  return nullptr;
}

// What a module name given as UTF-16 asks for: nothing (empty), all (null),
// or one plain name; E_INVALIDARG for anything else.
HRESULT ParseName(const char16_t* name, bool* all, std::string* plain) {
  *all = name == nullptr;
  plain->clear();
  if (name == nullptr) return S_OK;
  *plain = Utf16ToUtf8(std::u16string_view(name));
  if (plain->empty()) return S_FALSE;
  return kv::IsPlainModuleName(*plain) ? S_OK : E_INVALIDARG;
}

void Report(ILogStream* log, const std::string& name, const std::string& why) {
  TComLogStream(log).Message("Module \"" + name + "\" failed to load : " + why, kLogError);
}

std::vector<std::string> DefaultNamesFile() {
  std::vector<std::string> names;
  std::ifstream in(std::filesystem::path(GetAppDir()) / "modules.default");
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t\r");
    const size_t last = line.find_last_not_of(" \t\r");
    if (first == std::string::npos) continue;
    std::string name = line.substr(first, last - first + 1);
    if (kv::IsPlainModuleName(name)) names.push_back(name);
  }
  return names;
}

}  // namespace

HRESULT TRegObjInformation::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv != nullptr && iid == IID_OF(TRegObjInformation)) {
    *ppv = this;
    AddRef();
    return S_OK;
  }
  return kv::QueryInterfaceList<IRegObjInformation>(this, iid, ppv);
}

const TModuleEntry* TRegObjInformation::Find(std::string_view name) const {
  return FindIn(const_cast<std::vector<TModuleEntry>&>(entries_), name);
}

void TRegObjInformation::AddEntry(const TModuleEntry& entry) {
  if (Find(entry.name) == nullptr) entries_.push_back(entry);
}

HRESULT TRegObjInformation::EnumModules(uint32_t index, YString* name, YString* path) {
  if (index >= entries_.size()) return S_FALSE;
  if (name != nullptr) *name = entries_[index].name;
  if (path != nullptr) *path = entries_[index].path;
  return S_OK;
}

HRESULT TRegObjInformation::EnumCommands(uint32_t index, CLSID* out) {
  if (out == nullptr) return E_POINTER;
  for (const TModuleEntry& entry : entries_) {
    if (index < entry.commands.size()) {
      *out = entry.commands[index];
      return S_OK;
    }
    index -= static_cast<uint32_t>(entry.commands.size());
  }
  return S_FALSE;
}

HRESULT TRegObjInformation::LoadModule(const char16_t* name, ILogStream* log, uint32_t) {
  bool all = false;
  std::string plain;
  HRESULT hr = ParseName(name, &all, &plain);
  if (hr == E_INVALIDARG) {
    Report(log, plain, "not a module name");
    return hr;
  }
  if (hr != S_OK) return hr;
  std::vector<TModuleEntry> wanted;
  if (all) {
    hr = kv::DefaultModules(&wanted);
  } else {
    std::vector<TModuleEntry> registered;
    hr = kv::RegisteredModules(&registered);
    if (SUCCEEDED(hr)) {
      if (TModuleEntry* entry = FindIn(registered, plain)) {
        wanted.push_back(*entry);
      } else {
        Report(log, plain, "not registered");
        return kModuleNotRegistered;
      }
    }
  }
  if (FAILED(hr)) {
    Report(log, plain, "the registry cannot be read");
    return hr;
  }
  HRESULT result = S_OK;
  for (const TModuleEntry& entry : wanted) {
    void* handle = nullptr;
    const HRESULT loaded = kv::LoadComModule(entry.path, &handle);
    if (FAILED(loaded)) {
      Report(log, entry.name, kv::LastLoaderError());
      if (SUCCEEDED(result)) result = loaded;
      continue;
    }
    AddEntry(entry);
  }
  return result;
}

HRESULT TRegObjInformation::CopyModuleInfo(const char16_t* name, IRegObjInformation* target) {
  if (target == nullptr) return E_POINTER;
  ComPtr<TRegObjInformation> into;
  if (FAILED(target->QueryInterface(IID_OF(TRegObjInformation), into.AsVoidOut())) || !into) return E_INVALIDARG;
  bool all = false;
  std::string plain;
  HRESULT hr = ParseName(name, &all, &plain);
  if (hr != S_OK) return hr;
  if (all) {
    for (const TModuleEntry& entry : entries_) into->AddEntry(entry);
    return S_OK;
  }
  const TModuleEntry* entry = Find(plain);
  if (entry == nullptr) return kModuleNotRegistered;
  into->AddEntry(*entry);
  return S_OK;
}

HRESULT TRegObjInformation::GetObjectClassId(IUnknown* object, CLSID* out) {
  if (object == nullptr || out == nullptr) return E_POINTER;
  if (root_ != nullptr && root_->ClassOfObject(object, out) == S_OK) return S_OK;
  ComPtr<IPropertyObject> property_object;
  if (SUCCEEDED(object->QueryInterface(IID_OF(IPropertyObject), property_object.AsVoidOut())) && property_object)
    return property_object->get_CLSID(out);
  return E_NOINTERFACE;
}

HRESULT KVCoCreateRegObjInfo(IRegObjInformation** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TComObject<TRegObjInformation>* set = nullptr;
  HRESULT hr = TComObject<TRegObjInformation>::Create(&set);
  *out = set;
  return hr;
}

namespace kv {

bool IsPlainModuleName(std::string_view name) {
  if (name.empty() || name.size() > kMaxModuleName) return false;
  if (name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

HRESULT RegisteredModules(std::vector<TModuleEntry>* out) {
  if (out == nullptr) return E_POINTER;
  out->clear();
  std::shared_ptr<const KeyTree> shared;
  HRESULT hr = ReadRegistry(&shared);
  if (FAILED(hr)) return hr;
  const KeyTree& registry = *shared;
  const std::string command_key = "\\Implemented Categories\\" + GuidToText(CATID_KorvelCommand);
  for (const std::string& key : registry.SubKeys("CLSID")) {
    const std::string class_key = "CLSID\\" + key;
    const auto path = registry.GetText(class_key + "\\InprocServer32");
    const auto clsid = GuidFromText(key);
    if (!path || path->empty() || !clsid) continue;
    TModuleEntry* entry = nullptr;
    for (TModuleEntry& known : *out)
      if (known.path == *path) entry = &known;
    if (entry == nullptr) {
      out->push_back({std::filesystem::path(*path).stem().string(), *path, {}});
      entry = &out->back();
    }
    if (registry.KeyExists(class_key + command_key)) entry->commands.push_back(*clsid);
  }
  std::stable_sort(out->begin(), out->end(),
                   [](const TModuleEntry& a, const TModuleEntry& b) { return a.name < b.name; });
  return S_OK;
}

HRESULT DefaultModules(std::vector<TModuleEntry>* out) {
  HRESULT hr = RegisteredModules(out);
  if (FAILED(hr)) return hr;
  std::error_code ec;  // an application folder that cannot be looked into has no list
  if (!std::filesystem::exists(std::filesystem::path(GetAppDir()) / "modules.default", ec)) return S_OK;
  const std::vector<std::string> names = DefaultNamesFile();
  std::erase_if(*out, [&names](const TModuleEntry& entry) {
    return std::none_of(names.begin(), names.end(), [&entry](const std::string& name) { return AnswersTo(entry, name); });
  });
  return S_OK;
}

HRESULT CreateDefaultModuleSet(THostEnvironment* root, IRegObjInformation** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::vector<TModuleEntry> modules;
  HRESULT hr = DefaultModules(&modules);
  if (FAILED(hr)) return hr;
  TComObject<TRegObjInformation>* set = nullptr;
  hr = TComObject<TRegObjInformation>::Create(&set);
  if (FAILED(hr)) return hr;
  for (const TModuleEntry& entry : modules) set->AddEntry(entry);
  set->SetRoot(root);
  *out = set;
  return S_OK;
}

}  // namespace kv
