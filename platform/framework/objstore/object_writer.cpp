// Writing: a walk from the roots gives every connected object a handle and
// encodes it into its class's stream as it goes; then the class streams and
// the directory are written.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/framework/flat_map.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/objstore/byte_codec.h"
#include "platform/framework/objstore/class_stream_encoder.h"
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

constexpr uint32_t kProgressStep = 10000;  // objects between progress reports

struct Node {
  ComPtr<IPropertyObject> object;
  uint32_t handle = 0;
  uint32_t class_index = 0;
  bool by_name = false;  // reached only through plain references, and keeps its own collection
  bool encoded = false;
};

struct StoredClass {
  CLSID clsid{};
  YString name;
  std::unique_ptr<ClassStreamEncoder> stream;
};

// Value shapes the format can hold; anything else is left out rather than
// making the whole stream unreadable.
bool Storable(const TStoredBinValue& v) {
  const uint32_t type = v.GetType();
  if (type > kBinText) return false;
  return type == kBinNone || type == kBinText || (v.GetSize() != 0 && v.GetSize() <= kMaxFixedValueBytes);
}

class GraphWriter {
 public:
  GraphWriter(IObjectHandleMap* handles, uint32_t& next_handle, TParserCallBack* callback)
      : handles_(handles), next_handle_(next_handle), callback_(callback) {}

  HRESULT Walk(IPropertyObjectSet* roots) {
    for (auto& root : MembersOf(roots)) {
      HRESULT hr = Reach(root.Get(), false, nullptr);
      if (FAILED(hr)) return hr;
    }
    uint32_t encoded = 0;
    while (!pending_.empty()) {
      size_t at = pending_.front();
      pending_.pop_front();
      HRESULT hr = Encode(at);
      if (FAILED(hr)) return hr;
      if (++encoded % kProgressStep == 0 && (hr = Progress(encoded)) != S_OK) return hr;
    }
    for (Node& n : nodes_) {
      if (!n.by_name) continue;
      TStoredBinValue key;
      IPropertyObjectFactory* f = n.object->GetMapFactory();
      n.object->get_Value(f ? f->get_main_key() : kPropKey, &key, 0);
      const char* text = key.GetType() == kBinText ? static_cast<const char*>(key.GetData()) : nullptr;
      classes_[n.class_index].stream->ByName(
          n.handle, text ? std::string_view(text, strnlen(text, key.GetByteSize())) : std::string_view());
    }
    return S_OK;
  }

  HRESULT Store(IStorage* storage, BOOL assign_handles, const TUnknownClassStreams* unknown);

 private:
  void Log(const YString& text) {
    if (callback_ != nullptr) callback_->AddMessageLog(static_cast<uint32_t>(kLogEvent), text);
  }

  // Progress while walking: the share of the objects found so far that are
  // encoded, never going back. The stop question is asked here too.
  HRESULT Progress(uint32_t encoded) {
    if (callback_ == nullptr) return S_OK;
    if (callback_->ShouldTerminated()) return E_ABORT;
    const double share = static_cast<double>(encoded) / static_cast<double>(nodes_.size());
    if (share > reported_share_) {
      reported_share_ = share;
      callback_->SetProgress(static_cast<uint32_t>(nodes_.size()), encoded);
    }
    return S_OK;
  }

  // The node of an object, made on first reach; an object first reached by
  // a plain reference is stored in full once anything else reaches it.
  HRESULT Reach(IPropertyObject* raw, bool plain_reference, uint32_t* handle) {
    IPropertyObject* o = Identity(raw);
    uint32_t own = 0;
    o->get_Handle(&own);
    size_t at = Known(o, own);
    if (at != kUnknown) {
      if (!plain_reference && nodes_[at].by_name) {
        nodes_[at].by_name = false;
        pending_.push_back(at);
      }
    } else {
      Node node;
      node.object = o;
      HRESULT hr = HandleFor(o, own, &node.handle);
      if (SUCCEEDED(hr)) hr = ClassFor(o, &node.class_index);
      if (FAILED(hr)) return hr;
      node.by_name = plain_reference && KeepsOwnCollection(o);
      at = nodes_.size();
      Remember(o, own, at);
      nodes_.push_back(std::move(node));
      if (!nodes_.back().by_name) pending_.push_back(at);
    }
    if (handle != nullptr) *handle = nodes_[at].handle;
    return S_OK;
  }

  // Nodes are found by the object's own handle, which the objects of a job
  // that was loaded or saved before carry, in a plain array (a job's
  // handles are mostly 1..N); the others, and an object whose handle
  // another one took first (a copy keeps its original's), in a map.
  static constexpr size_t kUnknown = SIZE_MAX;
  size_t Known(IPropertyObject* o, uint32_t own) const {
    if (own != 0 && own < by_own_.size()) {
      const uint32_t at = by_own_[own];
      if (at != 0 && nodes_[at - 1].object.Get() == o) return at - 1;
    }
    const size_t* found = index_.Find(o);
    return found != nullptr ? *found : kUnknown;
  }
  void Remember(IPropertyObject* o, uint32_t own, size_t at) {
    // The array grows while it stays at least a quarter full, so a far
    // handle never makes it huge.
    if (own != 0 && own >= by_own_.size() && own <= 4 * nodes_.size() + 1024 && at < UINT32_MAX)
      by_own_.resize(std::max<size_t>(size_t{own} + 1, by_own_.size() + by_own_.size() / 2), 0);
    if (own != 0 && own < by_own_.size() && by_own_[own] == 0 && at < UINT32_MAX)
      by_own_[own] = static_cast<uint32_t>(at + 1);
    else
      index_.Put(o, at);
  }

  HRESULT HandleFor(IPropertyObject* o, uint32_t own, uint32_t* handle) {
    if (handles_ != nullptr) {
      // The map's handle of an object that carries it is found by the
      // handle, in order, rather than by the object.
      ComPtr<IPropertyObject> holder;
      if (own != 0 && handles_->GetObjectByHandle(own, &holder) == S_OK && holder.Get() == o) {
        *handle = own;
      } else {
        HRESULT hr = handles_->GetHandleByObject(o, 1, 0, handle);
        if (FAILED(hr)) return hr;
      }
    } else {
      if (next_handle_ == 0) next_handle_ = 1;
      if (next_handle_ == UINT32_MAX) return E_OUTOFMEMORY;
      *handle = next_handle_++;
    }
    if (*handle == 0) return E_UNEXPECTED;
    if (*handle >= highest_) highest_ = *handle;
    return S_OK;
  }

  // Classes are stored in the order their first object was reached.
  HRESULT ClassFor(IPropertyObject* o, uint32_t* index) {
    // Objects of one factory are of one class: asked of the class once.
    IPropertyObjectFactory* factory = o->GetMapFactory();
    for (const auto& [f, k] : factory_classes_) {
      if (f == factory && factory != nullptr) {
        *index = k;
        return S_OK;
      }
    }
    HRESULT hr = ClassOfObject(o, index);
    if (SUCCEEDED(hr) && factory != nullptr) factory_classes_.emplace_back(factory, *index);
    return hr;
  }
  HRESULT ClassOfObject(IPropertyObject* o, uint32_t* index) {
    CLSID clsid{};
    if (!ClassIdOf(o, &clsid)) return E_UNEXPECTED;
    for (size_t k = 0; k < classes_.size(); ++k) {
      if (classes_[k].clsid == clsid) {
        *index = static_cast<uint32_t>(k);
        return S_OK;
      }
    }
    IPropertyObjectFactory* f = o->GetMapFactory();
    classes_.push_back({clsid, f ? f->get_name() : YString(), std::make_unique<ClassStreamEncoder>(clsid)});
    *index = static_cast<uint32_t>(classes_.size() - 1);
    return S_OK;
  }

  HRESULT HandlesOf(const std::vector<IPropertyObject*>& members, std::vector<uint32_t>* handles) {
    handles->clear();
    for (IPropertyObject* m : members) {
      uint32_t h = 0;
      HRESULT hr = Reach(m, false, &h);
      if (FAILED(hr)) return hr;
      handles->push_back(h);
    }
    return S_OK;
  }

  void ValueRecord(ClassStreamEncoder& stream, IPropertyObject* o, int32_t id) {
    TMapPropertyObjectImp* m = o->GetMapObject();
    const HRESULT hr = m != nullptr ? m->StoredValue(id, &elements_) : StoredValueThroughProxies(o, id, &elements_);
    if (hr != S_OK) return;
    for (const TStoredBinValue& v : elements_) {
      if (!Storable(v)) {
        Log("Property " + std::to_string(id) + " not stored: a value of type " + std::to_string(v.GetType()) +
            " and size " + std::to_string(v.GetSize()) + " has no place in the file");
        return;
      }
    }
    stream.Value(id, elements_);
  }

  void GatherMembers(IPropertyObject* o, int32_t id) {
    if (TMapPropertyObjectImp* m = o->GetMapObject())
      m->StoredMembers(id, &members_);
    else
      StoredMembersThroughProxies(o, id, &members_);
  }

  HRESULT Encode(size_t at) {
    if (nodes_[at].encoded) return S_OK;
    nodes_[at].encoded = true;
    ComPtr<IPropertyObject> o = nodes_[at].object;
    ClassStreamEncoder& stream = *classes_[nodes_[at].class_index].stream;
    stream.BeginObject(nodes_[at].handle);
    const ClassProperties& props = properties_.Of(o.Get());
    bool owner_is_set = false;
    std::vector<uint32_t>& handles = member_handles_;
    for (size_t k = 0; k < props.ids.size(); ++k) {
      const int32_t id = props.ids[k];
      HRESULT hr = S_OK;
      if (props.kinds[k] == ClassProperties::kSet) {
        if (id == kPropOwner) owner_is_set = true;
        GatherMembers(o.Get(), id);
        if (members_.empty()) continue;
        hr = HandlesOf(members_, &handles);
        if (SUCCEEDED(hr)) stream.Handles(id, kRecordSet, handles);
      } else if (props.kinds[k] == ClassProperties::kReference) {
        ComPtr<IPropertyObject> target;
        o->get_Object(id, &target, 0);
        if (target) {
          uint32_t h = 0;
          hr = Reach(target.Get(), id != kPropOwner, &h);
          if (SUCCEEDED(hr)) stream.Reference(id, h);
        } else {
          ValueRecord(stream, o.Get(), id);  // a link kept as the text of a name nothing answers
        }
      } else {
        ValueRecord(stream, o.Get(), id);
      }
      if (FAILED(hr)) return hr;
    }
    if (!owner_is_set) {
      GatherMembers(o.Get(), kPropOwner);
      if (!members_.empty()) {
        HRESULT hr = HandlesOf(members_, &handles);
        if (FAILED(hr)) return hr;
        stream.Handles(kPropOwner, kRecordOwned, handles);
      }
    }
    stream.EndObject();
    return S_OK;
  }

  IObjectHandleMap* handles_;
  uint32_t& next_handle_;
  TParserCallBack* callback_;
  uint32_t highest_ = 0;
  double reported_share_ = 0;
  std::vector<Node> nodes_;
  std::vector<StoredClass> classes_;
  TFlatMap<IPropertyObject*, size_t> index_;
  std::vector<uint32_t> by_own_;  // node + 1 by own handle; 0 for none
  std::vector<std::pair<IPropertyObjectFactory*, uint32_t>> factory_classes_;
  std::deque<size_t> pending_;
  PropertyTable properties_;
  std::vector<TStoredBinValue> elements_;
  std::vector<IPropertyObject*> members_;  // of the set being written
  std::vector<uint32_t> member_handles_;   // theirs
};

HRESULT WriteStream(IStorage* storage, const char16_t* name, const std::vector<uint8_t>& bytes) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
  if (FAILED(hr)) return hr;
  if (!stream) return E_UNEXPECTED;
  ULONG written = 0;
  hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_WRITEFAULT;
}

HRESULT GraphWriter::Store(IStorage* storage, BOOL assign_handles, const TUnknownClassStreams* unknown) {
  if (assign_handles)
    for (Node& n : nodes_)
      if (!n.by_name) n.object->set_Handle(n.handle);
  const size_t kept = unknown != nullptr ? unknown->size() : 0;
  ByteWriter directory;
  directory.U32(kDirectoryMagic);
  directory.U16(kStoreFormatVersion);
  directory.U16(0);
  directory.U32(static_cast<uint32_t>(classes_.size() + kept));
  for (size_t k = 0; k < classes_.size(); ++k) {
    StoredClass& c = classes_[k];
    directory.Guid(c.clsid);
    directory.U32(c.stream->count());
    directory.Text(c.name);
    // Each stream leaves memory once the storage holds it.
    HRESULT hr = WriteStream(storage, ClassStreamName(static_cast<uint32_t>(k + 1)).c_str(), c.stream->Finish());
    c.stream.reset();
    if (FAILED(hr)) return hr;
    if (callback_ != nullptr && callback_->ShouldTerminated()) return E_ABORT;
  }
  // What a read kept unread goes back as it was: its stream keeps its own
  // layout version, which the stream's head says.
  for (size_t k = 0; k < kept; ++k) {
    const TUnknownClassStream& c = (*unknown)[k];
    directory.Guid(c.clsid);
    directory.U32(c.count);
    directory.Text(c.name);
    HRESULT hr = WriteStream(storage, ClassStreamName(static_cast<uint32_t>(classes_.size() + k + 1)).c_str(), c.bytes);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = WriteStream(storage, kObjectDirectoryStream, directory.bytes());
  if (FAILED(hr)) return hr;
  // Streams of classes an earlier write stored in this storage are stale now.
  for (uint32_t k = static_cast<uint32_t>(classes_.size() + kept) + 1;; ++k)
    if (FAILED(storage->DestroyElement(ClassStreamName(k).c_str()))) break;
  if (highest_ != 0 && highest_ != UINT32_MAX && next_handle_ <= highest_) next_handle_ = highest_ + 1;
  return S_OK;
}

}  // namespace

HRESULT WriteAllConnectedObjectsToStorage(IPropertyObjectSet* roots, IStorage* storage, BOOL assign_handles, BOOL,
                                          uint32_t& next_handle, BOOL, BOOL, TParserCallBack* callback,
                                          IObjectHandleMap* handles, BOOL, const TUnknownClassStreams* unknown) {
  if (roots == nullptr || storage == nullptr) return E_POINTER;
  GraphWriter writer(handles, next_handle, callback);
  HRESULT hr = writer.Walk(roots);
  if (SUCCEEDED(hr)) hr = writer.Store(storage, assign_handles, unknown);
  if (SUCCEEDED(hr) && callback != nullptr) callback->SetProgress(1, 1);
  return hr;
}
