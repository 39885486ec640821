#include "reports/command/user_reports.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "framework/keyvalues/key_value_readers.h"
#include "framework/paths/files_and_folders.h"
#include "framework/values/typed_value.h"
#include "platform/com/class_factory.h"
#include "platform/com/guid_text.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/objcore/app_folders.h"
#include "platform/regkeys/object_keys.h"
#include "platform/regkeys/registry_keys.h"
#include "platform/xml/file_replace.h"

namespace {

constexpr char kReportsKey[] = "Korvel Tools Reports";
constexpr char kFileName[] = "reports.yff";
constexpr char kOutputFormat[] = "Output Format";
constexpr char kCommandId[] = "Command ID";
constexpr char kClassId[] = "CLSID";

// The item's options as the framework's object-to-key operations see them;
// empty when the engine carries none.
struct EngineOptions {
  TComPropertyObject object;
  TComPropertyObjectFactory factory;
};

EngineOptions OptionsOf(IPropertyObjectCommand* engine) {
  EngineOptions options;
  if (engine == nullptr) return options;
  ComPtr<IPropertyObject> object;
  if (FAILED(engine->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut())) || !object) return options;
  options.object = TComPropertyObject(object.Get());
  options.factory = TComPropertyObjectFactory(object->GetMapFactory());
  if (!options.factory) options.object = TComPropertyObject();
  return options;
}

// Reads one item key; false when the item is dropped.
bool ReadItem(const TGenericRegistryKey& key, TReportItem* item, HRESULT* result) {
  const YString text = ReadStringValue(key, kClassId, "");
  std::optional<GUID> class_id = kv::GuidFromText(text);
  if (text.empty() || !class_id) return false;
  item->class_id = *class_id;
  if (FAILED(CreateReportEngineObject(*class_id, &item->engine)) || !item->engine) {
    item->engine.Reset();
    for (const std::string& name : key.ValueNames()) {
      if (kv::NoCaseLess()(name, kClassId) || kv::NoCaseLess()(kClassId, name))
        item->opaque_values.emplace_back(name, *key.GetRawValue(name));
    }
    return true;
  }
  EngineOptions options = OptionsOf(item->engine.Get());
  if (options.object) {
    HRESULT hr = ReadObjectFromKey(key, options.object, options.factory, options.factory.enumerate(), true, false, true);
    if (FAILED(hr)) *result = hr;
  }
  return true;
}

HRESULT WriteItem(TGenericRegistryKey& key, const TReportItem& item) {
  if (!key.AddValue(kClassId, TBinValue<YString>(kv::GuidToText(item.class_id)))) return E_FAIL;
  if (item.IsOpaque()) {
    for (const auto& [name, value] : item.opaque_values)
      if (!key.AddRawValue(name, value)) return E_FAIL;
    return S_OK;
  }
  EngineOptions options = OptionsOf(item.engine.Get());
  if (!options.object) return S_OK;
  return WriteObjectToKey(key, options.object, options.factory, options.factory.enumerate(), true, false, true);
}

bool FileIsThere(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

HRESULT CreateReportEngineObject(REFCLSID class_id, IPropertyObjectCommand** engine) {
  if (engine == nullptr) return E_POINTER;
  *engine = nullptr;
  void** out = reinterpret_cast<void**>(engine);
  ComPtr<IClassFactory> factory;
  HRESULT hr = KVGetClassObject(class_id, IID_IClassFactory, factory.AsVoidOut());
  if (SUCCEEDED(hr) && factory) return factory->CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), out);
  // A class served by a property-object factory makes its objects there.
  ComPtr<IPropertyObjectFactory> objects;
  HRESULT hr2 = KVGetClassObject(class_id, IID_OF(IPropertyObjectFactory), objects.AsVoidOut());
  if (FAILED(hr2) || !objects) return FAILED(hr) ? hr : REGDB_E_CLASSNOTREG;
  return objects->CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), out);
}

HRESULT ReadUserReports(const std::string& path, std::vector<TUserReport>& reports) {
  TInFileKey file(path, kReportsKey, nullptr, true, nullptr);
  if (HRESULT state = file.GetErrorState(); state != 0) return state;
  TGenericRegistryKey top(TGenericRegistryKey(TGenericRegistryKeyPtr(file), 0), kReportsKey, 0, false);
  if (!top) return KV_E_NO_REPORTS_KEY;
  HRESULT result = S_OK;
  for (TGenRegKeyIterator it(top); it;) {
    TGenericRegistryKey key(it++, 0);
    TUserReport report;
    report.name = key.GetName();
    report.output_format = ReadIntValue(key, kOutputFormat, 0);
    report.command_id = ReadIntValue(key, kCommandId, 0);
    for (int i = 0; i < kMaxReportItems; ++i) {
      TGenericRegistryKey item_key(key, std::to_string(i), 0, false);
      if (!item_key) break;
      TReportItem item;
      if (ReadItem(item_key, &item, &result)) report.items.push_back(std::move(item));
    }
    reports.push_back(std::move(report));
  }
  return result;
}

HRESULT WriteUserReports(const std::string& path, const std::vector<TUserReport>& reports, std::string* notice) {
  TInFileKey file("", kReportsKey, nullptr, true, nullptr);
  TGenericRegistryKey top(TGenericRegistryKey(TGenericRegistryKeyPtr(file), 0), kReportsKey, 0, true);
  for (const TUserReport& report : reports) {
    TGenericRegistryKey key(top, report.name, 0, true);
    if (!key) return E_INVALIDARG;  // an empty name cannot be a key
    if (!key.AddValue(kOutputFormat, TBinValue<int>(report.output_format), 1, true) ||
        !key.AddValue(kCommandId, TBinValue<int>(report.command_id), 1, true))
      return E_FAIL;
    for (size_t i = 0; i < report.items.size(); ++i) {
      TGenericRegistryKey item_key(key, std::to_string(i), 0, true);
      if (HRESULT hr = WriteItem(item_key, report.items[i]); hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    }
  }

  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  // The reports are written at the file the name leads to (a link stays,
  // as every save keeps one), and a file there that cannot be read is kept
  // beside it for whoever wants to mend it, never silently replaced.
  const std::string file_name = kv::xml::FindReplacedFile(path).path;
  if (FileIsThere(file_name)) {
    TInFileKey old(file_name, kReportsKey, nullptr, true, nullptr);
    if (old.GetErrorState() != 0) {
      const std::string aside = file_name + ".bad";
      if (std::rename(file_name.c_str(), aside.c_str()) != 0) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
      if (notice) *notice = old.ErrorText() + "; the file was moved aside to " + aside;
    }
  }
  return file.Save(file_name, false);
}

std::string UserReportsReadPath() {
  const std::string user = GetUserDir() + kFileName;
  if (FileExists(user, false)) return user;
  return GetAppDir() + kFileName;
}

std::string UserReportsSavePath() { return GetUserDir() + kFileName; }
