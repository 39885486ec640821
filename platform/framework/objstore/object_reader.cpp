// Reading: every stream is parsed whole and checked before any object is
// touched; then objects are made (or taken from the creator), their values
// written, sets and owned members filled, and references bound, in that
// order, so that every handle a record names is already bound.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/framework/objstore/byte_codec.h"
#include "platform/framework/objstore/object_graph.h"
#include "platform/framework/objstore/object_storage.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/objstore/storage_format.h"

using namespace objstore;

namespace {

struct StoredRecord {
  int32_t id = 0;
  uint8_t kind = 0;
  std::vector<TStoredBinValue> elements;  // kRecordValue
  std::vector<uint32_t> handles;          // references, sets, owned members
};

struct StoredObject {
  uint32_t handle = 0;
  uint8_t form = kFormFull;
  YString key;
  std::vector<StoredRecord> records;
};

struct StoredClass {
  CLSID clsid{};
  YString name;
  uint32_t count = 0;
  std::vector<StoredObject> objects;
};

void Log(TParserCallBack* callback, const YString& text) {
  if (callback != nullptr) callback->AddMessageLog(static_cast<uint32_t>(kLogEvent), text);
}

YString ClassText(const StoredClass& c) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x", c.clsid.Data1, c.clsid.Data2, c.clsid.Data3);
  return c.name.empty() ? YString(buf) : c.name + " (" + buf + ")";
}

// The whole stream, at most kMaxStreamBytes; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> ReadStream(IStorage* storage, const char16_t* name, HRESULT* hr) {
  ComPtr<IStream> stream;
  *hr = storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (FAILED(*hr) || !stream) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    ULONG got = 0;
    *hr = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(*hr)) return std::nullopt;
    if (got > sizeof chunk || bytes.size() + got > kMaxStreamBytes) {
      *hr = STG_E_DOCFILECORRUPT;
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  *hr = S_OK;
  return bytes;
}

bool ParseElement(ByteReader& r, TStoredBinValue* out) {
  _bin_value_descr d;
  d.type = r.U32();
  d.size = r.U32();
  d.count = r.U32();
  std::string_view bytes = r.Text(r.left());
  if (!r.ok() || d.type > kBinText) return false;
  if (d.type == kBinNone) {
    *out = TStoredBinValue();
    return bytes.empty();
  }
  if (d.type == kBinText) {
    if (d.size != 0) return false;
    *out = TStoredBinValue::Text(bytes);
    return true;
  }
  if (d.size == 0 || d.size > kMaxFixedValueBytes || bytes.size() != d.size) return false;
  *out = TStoredBinValue(d, bytes.data());
  return true;
}

bool ParseHandles(ByteReader& r, std::vector<uint32_t>* out) {
  uint32_t n = r.U32();
  if (!r.ok() || n > r.left() / 4) return false;
  out->reserve(n);
  for (uint32_t i = 0; i < n; ++i) out->push_back(r.U32());
  return r.ok();
}

// False for a damaged record. A record of a kind this build does not know
// is kept with kind 0 and skipped later.
bool ParseRecord(ByteReader& r, StoredRecord* rec) {
  rec->id = r.I32();
  rec->kind = r.U8();
  const uint32_t length = r.U32();
  if (!r.ok() || length > r.left()) return false;
  ByteReader p = r.Sub(length);
  switch (rec->kind) {
    case kRecordValue: {
      uint32_t n = p.U32();
      // Each element takes at least 16 bytes, which bounds the count.
      if (!p.ok() || n == 0 || n > p.left() / 16) return false;
      rec->elements.resize(n);
      for (auto& e : rec->elements)
        if (!ParseElement(p, &e)) return false;
      break;
    }
    case kRecordReference:
      rec->handles.push_back(p.U32());
      break;
    case kRecordSet:
    case kRecordOwned:
      if (!ParseHandles(p, &rec->handles)) return false;
      break;
    default:
      rec->kind = 0;
      return true;
  }
  return p.AtEnd();
}

bool ParseObject(ByteReader& r, StoredObject* obj) {
  obj->handle = r.U32();
  obj->form = r.U8();
  if (!r.ok() || obj->handle == 0) return false;
  if (obj->form == kFormByName) {
    std::string_view key = r.Text(r.left());
    obj->key.assign(key.data(), key.size());
    return r.ok();
  }
  if (obj->form != kFormFull) return false;
  uint32_t n = r.U32();
  // Each record takes at least 9 bytes.
  if (!r.ok() || n > r.left() / 9) return false;
  obj->records.resize(n);
  for (auto& rec : obj->records)
    if (!ParseRecord(r, &rec)) return false;
  return true;
}

bool ParseClassStream(const std::vector<uint8_t>& bytes, StoredClass* c) {
  ByteReader r(bytes.data(), bytes.size());
  if (r.U32() != kClassMagic || r.U16() != kStoreFormatVersion) return false;
  r.U16();
  if (!(r.Guid() == c->clsid)) return false;
  uint32_t n = r.U32();
  // Each object takes at least 9 bytes.
  if (!r.ok() || n != c->count || n > r.left() / 9) return false;
  c->objects.resize(n);
  for (auto& o : c->objects)
    if (!ParseObject(r, &o)) return false;
  return r.AtEnd();
}

HRESULT ParseDirectory(const std::vector<uint8_t>& bytes, std::vector<StoredClass>* classes) {
  ByteReader r(bytes.data(), bytes.size());
  if (r.U32() != kDirectoryMagic) return STG_E_DOCFILECORRUPT;
  uint16_t version = r.U16();
  r.U16();
  if (!r.ok()) return STG_E_DOCFILECORRUPT;
  if (version != kStoreFormatVersion) return kStoreOtherFormat;
  uint32_t n = r.U32();
  // Each entry takes at least 24 bytes.
  if (!r.ok() || n > r.left() / 24) return STG_E_DOCFILECORRUPT;
  classes->resize(n);
  for (auto& c : *classes) {
    c.clsid = r.Guid();
    c.count = r.U32();
    std::string_view name = r.Text(kMaxClassNameBytes);
    c.name.assign(name.data(), name.size());
  }
  return r.AtEnd() ? S_OK : STG_E_DOCFILECORRUPT;
}

class GraphReader {
 public:
  GraphReader(TObjectCreator* creator, TParserCallBack* callback) : creator_(creator), callback_(callback) {}

  HRESULT Read(IStorage* storage) {
    std::vector<StoredClass>& classes = classes_;
    HRESULT hr = S_OK;
    auto directory = ReadStream(storage, kObjectDirectoryStream, &hr);
    if (!directory) return hr;
    hr = ParseDirectory(*directory, &classes);
    if (FAILED(hr)) return hr;
    for (uint32_t k = 0; k < classes.size(); ++k) {
      StoredClass& c = classes[k];
      HRESULT shr = S_OK;
      auto bytes = ReadStream(storage, ClassStreamName(k + 1).c_str(), &shr);
      if (!bytes || !ParseClassStream(*bytes, &c)) {
        c.objects.clear();
        Keep(bytes ? STG_E_DOCFILECORRUPT : shr);
        Log(callback_, "Damaged object stream of class " + ClassText(c) + " skipped");
        continue;
      }
      for (auto& o : c.objects)
        if (o.handle > highest_) highest_ = o.handle;
      bound_.reserve(bound_.size() + c.objects.size());
      Make(c);
      if (callback_ != nullptr) callback_->SetProgress(static_cast<uint32_t>(classes.size()), k + 1);
    }
    for (auto& [object, stored] : made_) Values(object.Get(), *stored);
    for (auto& [object, stored] : made_) Sets(object.Get(), *stored);
    for (auto& [object, stored] : made_) References(object.Get(), *stored);
    return first_failure_;
  }

  const std::vector<std::pair<ComPtr<IPropertyObject>, const StoredObject*>>& made() const { return made_; }
  uint32_t highest() const { return highest_; }

 private:
  void Keep(HRESULT hr) {
    if (SUCCEEDED(first_failure_) && FAILED(hr)) first_failure_ = hr;
  }

  bool Bind(uint32_t handle, IPropertyObject* object) {
    if (!bound_.emplace(handle, ComPtr<IPropertyObject>(object)).second) {
      Keep(STG_E_DOCFILECORRUPT);  // two objects under one handle
      return false;
    }
    return true;
  }

  void Make(const StoredClass& c) {
    ComPtr<IPropertyObjectFactory> factory;
    KVGetPropertyObjectFactory(c.clsid, &factory);
    ComPtr<IPropertyObjectSet> collection;
    for (const StoredObject& stored : c.objects) {
      if (stored.form == kFormByName) {
        if (!collection) KVCoGetClassCollection(c.clsid, &collection);
        ComPtr<IPropertyObject> found;
        if (collection) collection->find_by_key(TStoredBinValue::Text(stored.key), &found);
        if (found)
          Bind(stored.handle, found.Get());
        else
          Log(callback_, "No object \"" + stored.key + "\" of class " + ClassText(c) + " to refer to");
        continue;
      }
      ComPtr<IPropertyObject> object;
      if (creator_ != nullptr) object = ComPtr<IPropertyObject>::Adopt((*creator_)(c.clsid));
      if (!object && !factory) {
        Log(callback_, "Unknown class " + ClassText(c) + ": " + std::to_string(c.objects.size()) +
                           " objects skipped");
        return;
      }
      if (!object) {
        HRESULT hr = KVCreatePropertyObject(factory.Get(), nullptr, &object);
        if (FAILED(hr) || !object) {
          Keep(FAILED(hr) ? hr : E_UNEXPECTED);
          continue;
        }
      }
      object = Identity(object.Get());
      if (Bind(stored.handle, object.Get())) made_.emplace_back(object, &stored);
    }
  }

  IPropertyObject* Find(uint32_t handle) const {
    auto it = bound_.find(handle);
    return it == bound_.end() ? nullptr : it->second.Get();
  }

  void Skipped(IPropertyObject* o, const StoredRecord& rec, HRESULT hr) {
    YString name;
    if (IPropertyObjectFactory* f = o->GetMapFactory()) name = f->get_name();
    if (hr == KV_E_NO_PROPERTY)
      Log(callback_, "Unknown property " + std::to_string(rec.id) + " of " + name + " skipped");
    else
      Log(callback_, "Property " + std::to_string(rec.id) + " of " + name + " not taken: " + std::to_string(hr));
  }

  void Values(IPropertyObject* o, const StoredObject& stored) {
    for (const StoredRecord& rec : stored.records) {
      if (rec.kind != kRecordValue) continue;
      for (size_t i = 0; i < rec.elements.size(); ++i) {
        HRESULT hr = o->set_Value(rec.id, rec.elements[i], static_cast<int32_t>(i), 0, nullptr);
        if (FAILED(hr)) {
          Skipped(o, rec, hr);
          break;
        }
      }
    }
  }

  void Sets(IPropertyObject* o, const StoredObject& stored) {
    for (const StoredRecord& rec : stored.records) {
      if (rec.kind != kRecordSet && rec.kind != kRecordOwned) continue;
      ComPtr<IPropertyObjectSet> set;
      HRESULT hr = o->get_Members(rec.id, nullptr, &set);
      if (FAILED(hr) || !set) {
        Skipped(o, rec, FAILED(hr) ? hr : KV_E_NO_PROPERTY);
        continue;
      }
      for (uint32_t h : rec.handles)
        if (IPropertyObject* member = Find(h)) set->insert(member, 0, nullptr, -1);
    }
  }

  void References(IPropertyObject* o, const StoredObject& stored) {
    for (const StoredRecord& rec : stored.records) {
      if (rec.kind != kRecordReference) continue;
      IPropertyObject* target = Find(rec.handles[0]);
      if (target == nullptr) continue;  // its object was skipped or is no longer there
      HRESULT hr = o->set_Object(rec.id, target, 0, nullptr, -1);
      if (FAILED(hr)) Skipped(o, rec, hr);
    }
  }

  TObjectCreator* creator_;
  TParserCallBack* callback_;
  std::vector<StoredClass> classes_;  // the records made_ points into
  HRESULT first_failure_ = S_OK;
  uint32_t highest_ = 0;
  std::unordered_map<uint32_t, ComPtr<IPropertyObject>> bound_;
  std::vector<std::pair<ComPtr<IPropertyObject>, const StoredObject*>> made_;
};

}  // namespace

HRESULT ReadObjectsFromStorage(IPropertyObjectSet* target, TObjectCreator* creator, IStorage* storage,
                               BOOL assign_handles, uint32_t* next_handle, BOOL, IObjectHandleMap* handles,
                               TParserCallBack* callback) {
  if (storage == nullptr) return E_POINTER;
  GraphReader reader(creator, callback);
  HRESULT hr = reader.Read(storage);
  for (auto& [object, stored] : reader.made()) {
    if (assign_handles) object->set_Handle(stored->handle);
    if (handles != nullptr) handles->SetObjectHandle(object.Get(), stored->handle);
    if (target != nullptr) target->insert(object.Get(), 0, nullptr, -1);
  }
  const uint32_t highest = reader.highest();
  if (next_handle != nullptr && highest != 0 && highest != UINT32_MAX && *next_handle <= highest)
    *next_handle = highest + 1;
  // Only now is every object whole, bound and known by its handle, so an
  // object may complete itself from what was read (a job adds the defaults
  // it needs). Like the reading, without context or notice; an object the
  // creator answered for two stored objects completes once.
  CurrentContextState quiet(nullptr, false);
  std::unordered_set<IPropertyObject*> completed;
  for (auto& [object, stored] : reader.made()) {
    if (!completed.insert(object.Get()).second) continue;
    const HRESULT final_hr = object->LoadFinal();
    if (SUCCEEDED(hr) && FAILED(final_hr)) hr = final_hr;
  }
  return hr;
}
