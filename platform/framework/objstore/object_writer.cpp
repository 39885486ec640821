// Writing: a walk from the roots gives every connected object a handle and
// encodes its properties; then one stream per class and the directory.
#include <cstring>
#include <deque>
#include <unordered_map>

#include "platform/framework/objstore/byte_codec.h"
#include "platform/framework/objstore/object_graph.h"
#include "platform/framework/objstore/object_storage.h"
#include "platform/framework/objstore/storage_format.h"

using namespace objstore;

std::u16string ClassStreamName(uint32_t index) {
  std::u16string name(kClassStreamPrefix);
  for (char c : std::to_string(index)) name.push_back(static_cast<char16_t>(c));
  return name;
}

namespace {

struct Node {
  ComPtr<IPropertyObject> object;
  uint32_t handle = 0;
  bool by_name = false;  // reached only through plain references, and keeps its own collection
  bool encoded = false;
  ByteWriter records;
  uint32_t record_count = 0;
};

class GraphWriter {
 public:
  GraphWriter(IObjectHandleMap* handles, uint32_t& next_handle) : handles_(handles), next_handle_(next_handle) {}

  HRESULT Walk(IPropertyObjectSet* roots) {
    for (auto& root : MembersOf(roots)) {
      HRESULT hr = Reach(root.Get(), false, nullptr);
      if (FAILED(hr)) return hr;
    }
    while (!pending_.empty()) {
      size_t at = pending_.front();
      pending_.pop_front();
      HRESULT hr = Encode(at);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT Store(IStorage* storage, BOOL assign_handles);

 private:
  // The node of an object, made on first reach; an object first reached by
  // a plain reference is stored in full once anything else reaches it.
  HRESULT Reach(IPropertyObject* raw, bool plain_reference, uint32_t* handle) {
    IPropertyObject* o = Identity(raw);
    auto it = index_.find(o);
    if (it == index_.end()) {
      Node node;
      node.object = o;
      HRESULT hr = HandleFor(o, &node.handle);
      if (FAILED(hr)) return hr;
      node.by_name = plain_reference && KeepsOwnCollection(o);
      it = index_.emplace(o, nodes_.size()).first;
      nodes_.push_back(std::move(node));
      if (!nodes_.back().by_name) pending_.push_back(it->second);
    } else if (!plain_reference && nodes_[it->second].by_name) {
      nodes_[it->second].by_name = false;
      pending_.push_back(it->second);
    }
    if (handle != nullptr) *handle = nodes_[it->second].handle;
    return S_OK;
  }

  HRESULT HandleFor(IPropertyObject* o, uint32_t* handle) {
    if (handles_ != nullptr) {
      HRESULT hr = handles_->GetHandleByObject(o, 1, 0, handle);
      if (FAILED(hr)) return hr;
    } else {
      if (next_handle_ == 0) next_handle_ = 1;
      if (next_handle_ == UINT32_MAX) return E_OUTOFMEMORY;
      *handle = next_handle_++;
    }
    if (*handle == 0) return E_UNEXPECTED;
    if (*handle >= highest_) highest_ = *handle;
    return S_OK;
  }

  void Record(Node& node, int32_t id, uint8_t kind, const ByteWriter& payload) {
    node.records.I32(id);
    node.records.U8(kind);
    node.records.U32(static_cast<uint32_t>(payload.size()));
    node.records.Bytes(payload.bytes().data(), payload.size());
    ++node.record_count;
  }

  HRESULT HandlesRecord(size_t at, int32_t id, uint8_t kind, const std::vector<ComPtr<IPropertyObject>>& members) {
    ByteWriter payload;
    payload.U32(static_cast<uint32_t>(members.size()));
    for (auto& m : members) {
      uint32_t h = 0;
      HRESULT hr = Reach(m.Get(), false, &h);
      if (FAILED(hr)) return hr;
      payload.U32(h);
    }
    Record(nodes_[at], id, kind, payload);
    return S_OK;
  }

  static void Element(ByteWriter& w, const TStoredBinValue& v) {
    const _bin_value_descr d = v.GetDescr();
    w.U32(d.type);
    w.U32(d.size);
    w.U32(d.count);
    const char* data = static_cast<const char*>(v.GetData());
    if (d.type == kBinText) {
      size_t n = data ? strnlen(data, v.GetByteSize()) : 0;
      w.Text(std::string_view(data ? data : "", n));
    } else {
      w.Text(std::string_view(data ? data : "", data ? v.GetByteSize() : 0));
    }
  }

  void ValueRecord(size_t at, IPropertyObject* o, int32_t id) {
    // A computed property is read-only: it is made again, not stored, and
    // need not be computed here either.
    if (o->IsValidValue(id, TStoredBinValue(), 0) == KV_E_READ_ONLY) return;
    uint32_t count = 1;
    if (FAILED(o->get_ValueDims(id, &count))) return;
    std::vector<TStoredBinValue> elements;
    for (uint32_t i = 0; i < count; ++i) {
      TStoredBinValue v;
      if (FAILED(o->get_Value(id, &v, static_cast<int32_t>(i)))) return;
      elements.push_back(v);
    }
    if (elements.empty() || (elements.size() == 1 && elements[0].GetType() == kBinNone)) return;
    if (o->IsValidValue(id, elements[0], 0) == KV_E_READ_ONLY) return;
    ByteWriter payload;
    payload.U32(static_cast<uint32_t>(elements.size()));
    for (auto& e : elements) Element(payload, e);
    Record(nodes_[at], id, kRecordValue, payload);
  }

  HRESULT Encode(size_t at) {
    if (nodes_[at].encoded) return S_OK;
    nodes_[at].encoded = true;
    ComPtr<IPropertyObject> o = nodes_[at].object;
    const ClassProperties& props = properties_.Of(o.Get());
    bool owner_is_set = false;
    for (size_t k = 0; k < props.ids.size(); ++k) {
      const int32_t id = props.ids[k];
      HRESULT hr = S_OK;
      if (props.kinds[k] == ClassProperties::kSet) {
        if (id == kPropOwner) owner_is_set = true;
        auto members = MembersOf(o.Get(), id);
        if (!members.empty()) hr = HandlesRecord(at, id, kRecordSet, members);
      } else if (props.kinds[k] == ClassProperties::kReference) {
        ComPtr<IPropertyObject> target;
        o->get_Object(id, &target, 0);
        if (target) {
          uint32_t h = 0;
          hr = Reach(target.Get(), id != kPropOwner, &h);
          ByteWriter payload;
          payload.U32(h);
          if (SUCCEEDED(hr)) Record(nodes_[at], id, kRecordReference, payload);
        } else {
          ValueRecord(at, o.Get(), id);  // a link kept as the text of a name nothing answers
        }
      } else {
        ValueRecord(at, o.Get(), id);
      }
      if (FAILED(hr)) return hr;
    }
    if (!owner_is_set) {
      auto owned = MembersOf(o.Get(), kPropOwner);
      if (!owned.empty()) return HandlesRecord(at, kPropOwner, kRecordOwned, owned);
    }
    return S_OK;
  }

  IObjectHandleMap* handles_;
  uint32_t& next_handle_;
  uint32_t highest_ = 0;
  std::vector<Node> nodes_;
  std::unordered_map<IPropertyObject*, size_t> index_;
  std::deque<size_t> pending_;
  PropertyTable properties_;

};

HRESULT WriteStream(IStorage* storage, const char16_t* name, const ByteWriter& bytes) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
  if (FAILED(hr)) return hr;
  if (!stream) return E_UNEXPECTED;
  ULONG written = 0;
  hr = stream->Write(bytes.bytes().data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_WRITEFAULT;
}

HRESULT GraphWriter::Store(IStorage* storage, BOOL assign_handles) {
  // Classes in the order their first object was reached.
  std::vector<CLSID> classes;
  std::vector<std::vector<size_t>> members;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    CLSID clsid{};
    if (!ClassIdOf(nodes_[i].object.Get(), &clsid)) return E_UNEXPECTED;
    size_t k = 0;
    while (k < classes.size() && !(classes[k] == clsid)) ++k;
    if (k == classes.size()) {
      classes.push_back(clsid);
      members.emplace_back();
    }
    members[k].push_back(i);
  }
  ByteWriter directory;
  directory.U32(kDirectoryMagic);
  directory.U16(kStoreFormatVersion);
  directory.U16(0);
  directory.U32(static_cast<uint32_t>(classes.size()));
  for (size_t k = 0; k < classes.size(); ++k) {
    ByteWriter stream;
    stream.U32(kClassMagic);
    stream.U16(kStoreFormatVersion);
    stream.U16(0);
    stream.Guid(classes[k]);
    stream.U32(static_cast<uint32_t>(members[k].size()));
    for (size_t i : members[k]) {
      Node& n = nodes_[i];
      stream.U32(n.handle);
      if (n.by_name) {
        stream.U8(kFormByName);
        TStoredBinValue key;
        IPropertyObjectFactory* f = n.object->GetMapFactory();
        n.object->get_Value(f ? f->get_main_key() : kPropKey, &key, 0);
        const char* text = key.GetType() == kBinText ? static_cast<const char*>(key.GetData()) : nullptr;
        stream.Text(text ? std::string_view(text, strnlen(text, key.GetByteSize())) : std::string_view());
      } else {
        stream.U8(kFormFull);
        stream.U32(n.record_count);
        stream.Bytes(n.records.bytes().data(), n.records.size());
        if (assign_handles) n.object->set_Handle(n.handle);
      }
    }
    HRESULT hr = WriteStream(storage, ClassStreamName(static_cast<uint32_t>(k + 1)).c_str(), stream);
    if (FAILED(hr)) return hr;
    directory.Guid(classes[k]);
    directory.U32(static_cast<uint32_t>(members[k].size()));
    IPropertyObjectFactory* f = nodes_[members[k][0]].object->GetMapFactory();
    directory.Text(f ? f->get_name() : YString());
  }
  HRESULT hr = WriteStream(storage, kObjectDirectoryStream, directory);
  if (FAILED(hr)) return hr;
  // Streams of classes an earlier write stored in this storage are stale now.
  for (uint32_t k = static_cast<uint32_t>(classes.size()) + 1;; ++k)
    if (FAILED(storage->DestroyElement(ClassStreamName(k).c_str()))) break;
  if (highest_ != 0 && highest_ != UINT32_MAX && next_handle_ <= highest_) next_handle_ = highest_ + 1;
  return S_OK;
}

}  // namespace

HRESULT WriteAllConnectedObjectsToStorage(IPropertyObjectSet* roots, IStorage* storage, BOOL assign_handles, BOOL,
                                          uint32_t& next_handle, BOOL, BOOL, TParserCallBack* callback,
                                          IObjectHandleMap* handles, BOOL) {
  if (roots == nullptr || storage == nullptr) return E_POINTER;
  GraphWriter writer(handles, next_handle);
  HRESULT hr = writer.Walk(roots);
  if (SUCCEEDED(hr)) hr = writer.Store(storage, assign_handles);
  if (callback != nullptr) callback->SetProgress(1, 1);
  return hr;
}
