// The project file: an OLE compound file whose root holds the job's objects
// (the framework's object storage) and the two streams of the project's own
// maps.
#include <algorithm>
#include <cstring>

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/strings/wide_text.h"
#include "framework/values/typed_value.h"
#include "platform/com/memory.h"
#include "platform/framework/objstore/object_graph.h"
#include "platform/host/host_calls.h"
#include "platform/host/insert/insert_functions.h"
#include "platform/host/module_set.h"
#include "platform/host/objects/host_classes.h"
#include "project/object/korvel_tools_project.h"

namespace {

constexpr DWORD kCreateFileMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
// Without STGM_CREATE the storage refuses a file that is there, and its
// commit publishes without replacing one made meanwhile.
constexpr DWORD kNewFileMode = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kReadStreamMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// A file name as the system has it, every byte kept.
YString Narrow(LPCOLESTR name) { return name != nullptr ? FileNameToUtf8(name) : YString(); }

HRESULT WriteText(IPropertyObject* object, int32_t id, const YString& text) {
  return SetPropertyRaw(object, id, &text);
}

// Classes that older job files hold and that this build reads as their
// successor: the successor has every property of the old class under the
// same id, so the stored values load into it unchanged.
struct TSupersededClass {
  const CLSID* superseded;
  const CLSID* successor;
};
constexpr TSupersededClass kSupersededClasses[] = {
    {&CLSID_HostLayerV1, &CLSID_HostLayer},
};

const CLSID* SuccessorOf(const CLSID& clsid) {
  for (const TSupersededClass& c : kSupersededClasses)
    if (*c.superseded == clsid) return c.successor;
  return nullptr;
}

}  // namespace

YString TKorvelToolsProject::FileName() { return GetPropertyString(Self(), kJobFileName); }

HRESULT TKorvelToolsProject::GetClassID(CLSID* out) {
  if (out == nullptr) return E_POINTER;
  *out = CLSID_KorvelToolsProject;
  return S_OK;
}

HRESULT TKorvelToolsProject::GetCurFile(LPOLESTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = ToCoTaskWideString(FileName());
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

void TKorvelToolsProject::RenewModuleInformation() {
  if (!modules_loaded_) return;
  module_info_.Reset();
  KVCoCreateRegObjInfo(&module_info_);
  modules_loaded_ = false;
}

// ---- reading ----------------------------------------------------------------

IPropertyObject* TKorvelToolsProject::ObjCreateFunctor::operator()(const CLSID& clsid) {
  if (clsid == CLSID_HostPointString) project_->read_strings_ = true;
  if (clsid == CLSID_KorvelToolsProject) {
    // The stored job's values load into this project.
    IPropertyObject* self = project_->Self();
    self->AddRef();
    return self;
  }
  if (clsid == CLSID_HostGridToGround) {
    // The grid-to-ground object every project makes for itself is filled
    // from the file.
    IPropertyObject* current = project_->GetGridToGround();
    if (current == nullptr || current->is_GUID(CLSID_HostGridToGround) != S_OK) return nullptr;
    current->AddRef();
    return current;
  }
  if (const CLSID* successor = SuccessorOf(clsid)) {
    ComPtr<IPropertyObject> object;
    if (FAILED(KVCoGetNewObj(*successor, nullptr, &object))) return nullptr;
    return object.Detach();
  }
  return nullptr;
}

HRESULT TKorvelToolsProject::Load(LPCOLESTR name, uint32_t mode, TParserCallBack* callback) {
  RenewModuleInformation();
  module_list_.clear();
  unknown_classes_.clear();
  if (name == nullptr && (mode & STGM_CREATE) != 0) return S_OK;

  storage_.Reset();
  HRESULT hr = StgOpenStorage(name, nullptr, mode | STGM_TRANSACTED, nullptr, 0, &storage_);
  if (FAILED(hr)) {
    storage_.Reset();
    return hr;
  }

  ObjCreateFunctor creator(this);
  read_strings_ = false;
  uint32_t next = NextHandle();
  HRESULT result =
      ReadObjectsFromStorage(nullptr, &creator, storage_.Get(), 1, &next, 1, this, callback, &unknown_classes_);
  SetNextHandle(next);

  result = ReadProjectStreams(storage_.Get(), result);
  Erase(Self());

  WriteText(Self(), kJobFileName, Narrow(name));
  WriteText(Self(), kJobKind, LoadModuleString(kStrJobKind));
  return result;
}

// A partly readable file still opens; the first real failure of the object
// read is what the caller hears, even when the project's own streams read
// well after it.
HRESULT TKorvelToolsProject::ReadProjectStreams(IStorage* storage, HRESULT objects_read) {
  HRESULT result = objects_read;
  ComPtr<IStream> stream;
  if (SUCCEEDED(storage->OpenStream(kSourceHandlesStream, nullptr, kReadStreamMode, 0, &stream)) && stream)
    ReadSourceHandles(stream.Get(), *src_handles_, this);
  stream.Reset();
  if (SUCCEEDED(storage->OpenStream(kChangedObjectsStream, nullptr, kReadStreamMode, 0, &stream)) && stream) {
    HRESULT changed = ReadChangedObjects(stream.Get(), *masks_, this);
    if (!FAILED(result)) result = changed;
  }
  return result;
}

// The object reader calls this once every object of the file is read: the
// defaults a job needs are added then.
HRESULT TKorvelToolsProject::LoadFinal() {
  if (!storage_) return S_OK;
  if (GetLocalization() == nullptr) {
    ComPtr<IPropertyObject> localization;
    if (SUCCEEDED(KVCoGetNewObj(CLSID_HostLocalization, nullptr, &localization)) && localization) {
      WriteText(localization.Get(), kPropKey, LoadModuleString(kStrLocalization));
      Self()->set_Object(kJobLocalization, localization.Get(), 0, nullptr, -1);
    }
  }
  ComPtr<IPropertyObjectSet> layers;
  if (SUCCEEDED(Self()->get_Members(kJobLayers, nullptr, &layers)) && layers) {
    ComPtr<IPropertyObject> layer;
    layers->find_by_key(TBinValue<YString>(YString("0")), &layer);
    if (!layer && SUCCEEDED(KVCoGetNewObj(CLSID_HostLayer, nullptr, &layer)) && layer) {
      WriteText(layer.Get(), kPropKey, "0");
      TComPropertyObject(layer.Get()).set_object(kJobMembers, Self(), false, nullptr, -1);
    }
    if (layer && JobObject(kJobCurrentLayer) == nullptr) {
      const uint8_t current = 1;
      SetPropertyRaw(layer.Get(), kLayerCurrent, &current);
    }
  }
  // Older jobs keep their CAD lines as strings of points; the job works
  // with lines. What cannot be turned stays a string: the job still opens.
  if (read_strings_) ConvertStringsToLines(Self());
  return S_OK;
}

// ---- writing ----------------------------------------------------------------

HRESULT TKorvelToolsProject::Save(LPCOLESTR name, BOOL remember, TParserCallBack* callback) {
  return SaveAs(name, remember, callback, kCreateFileMode);
}

HRESULT TKorvelToolsProject::SaveAsNewFile(LPCOLESTR name, BOOL remember, TParserCallBack* callback) {
  return SaveAs(name, remember, callback, kNewFileMode);
}

HRESULT TKorvelToolsProject::SaveAs(LPCOLESTR name, BOOL remember, TParserCallBack* callback, DWORD create_mode) {
  const bool new_file = !storage_ || (name != nullptr && Narrow(name) != FileName());
  if (!new_file) return DoSave(storage_.Get(), callback);

  ComPtr<IStorage> storage;
  HRESULT hr = StgCreateDocfile(name, create_mode, 0, &storage);
  if (FAILED(hr)) return hr;
  hr = DoSave(storage.Get(), callback);
  // The job moves to the new file only once that file is complete on disk.
  if (remember != 0 && SUCCEEDED(hr)) {
    storage_ = storage;
    WriteText(Self(), kJobFileName, Narrow(name));
  }
  return hr;
}

HRESULT TKorvelToolsProject::DoSave(IStorage* storage, TParserCallBack* callback) {
  HRESULT hr;
  {
    TComPropertyObjectSet roots = TComPropertyObjectSet::NewObj(1, false);
    roots.insert(Self(), true);
    uint32_t next = NextHandle();
    hr = WriteAllConnectedObjectsToStorage(roots.get(), storage, 1, 1, next, 0, 0, callback, this, 0,
                                           &unknown_classes_);
    SetNextHandle(next);
    Erase(Self());
  }
  if (SUCCEEDED(hr)) hr = WriteProjectStreams(storage);
  if (FAILED(hr)) {
    storage->Revert();
    return hr;
  }
  hr = storage->Commit(STGC_OVERWRITE);
  // Listeners act on "saved" (the remote server rotates its history on it):
  // only a file that really reached the disk counts.
  if (SUCCEEDED(hr)) {
    CurrentContextState no_context(nullptr, true);
    Self()->SendPost(kPostJobSaved, 1, 0, nullptr, 0);
  }
  return hr;
}

bool TKorvelToolsProject::TakeUnknownClasses(TKorvelToolsProject& source, const TCopiedObjects& copied) {
  if (source.unknown_classes_.empty()) return true;
  std::vector<std::pair<IPropertyObject*, uint32_t>> handles;
  const uint32_t next = source.NextHandle();
  for (uint32_t handle = 1; handle < next; ++handle) {
    ComPtr<IPropertyObject> object;
    if (source.GetObjectByHandle(handle, &object) != S_OK || !object) continue;
    IPropertyObject* original = objstore::Identity(object.Get());
    if (const auto copy = copied.copies.find(original); copy != copied.copies.end())
      handles.emplace_back(copy->second, handle);
    else if (copied.held.count(original) != 0)
      return false;
    else
      handles.emplace_back(original, handle);  // shared by both jobs (a user, an antenna): stored as it is
  }
  IPropertyObject* const self = objstore::Identity(Self());
  for (const auto& [object, handle] : handles) {
    if (object == self)
      Self()->set_Handle(handle);
    else
      SetObjectHandle(object, handle);
  }
  // New objects take handles past every one the kept objects may use.
  SetNextHandle(std::max(NextHandle(), next));
  unknown_classes_ = source.unknown_classes_;
  return true;
}

HRESULT TKorvelToolsProject::WriteProjectStreams(IStorage* storage) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->CreateStream(kSourceHandlesStream, kCreateFileMode, 0, 0, &stream);
  if (SUCCEEDED(hr)) hr = WriteSourceHandles(stream.Get(), *src_handles_, this);
  if (FAILED(hr)) return hr;
  stream.Reset();
  hr = storage->CreateStream(kChangedObjectsStream, kCreateFileMode, 0, 0, &stream);
  if (SUCCEEDED(hr)) hr = WriteChangedObjects(stream.Get(), *masks_, this);
  return hr;
}
