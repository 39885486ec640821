// Reading, one class stream at a time: each stream is read, checked whole
// and then applied (its objects made, or taken from the creator, and their
// values written) before the next is read, so no more than one stream's
// bytes are held. References and memberships wait, as handles, until every
// stream is read; then sets and owned members are filled (in stored order,
// so members keep their order) and references bound.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/com/guid_text.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/objstore/byte_codec.h"
#include "platform/framework/objstore/class_stream_decoder.h"
#include "platform/framework/objstore/object_graph.h"
#include "platform/framework/objstore/object_storage.h"
#include "platform/framework/objstore/storage_format.h"
#include "platform/framework/zeroed_array.h"

using namespace objstore;

namespace {

constexpr uint32_t kProgressStep = 10000;  // objects between progress reports

struct StoredClass {
  CLSID clsid{};
  YString name;
  uint32_t count = 0;
};

void Log(TParserCallBack* callback, const YString& text) {
  if (callback != nullptr) callback->AddMessageLog(static_cast<uint32_t>(kLogEvent), text);
}

// The class by its stored name and its whole id, as the registry lists it:
// related classes share the id's first fields and differ only in its last.
YString ClassText(const StoredClass& c) {
  const std::string id = kv::GuidToText(c.clsid);
  return c.name.empty() ? YString(id) : c.name + " " + id;
}

// The whole stream, at most kMaxStreamBytes.
HRESULT ReadStream(IStorage* storage, const char16_t* name, std::vector<uint8_t>* bytes) {
  bytes->clear();
  ComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (FAILED(hr)) return hr;
  if (!stream) return E_UNEXPECTED;
  STATSTG stat;
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
    if (stat.cbSize > kMaxStreamBytes) return STG_E_DOCFILECORRUPT;
    bytes->reserve(static_cast<size_t>(stat.cbSize));
  }
  uint8_t chunk[65536];
  for (;;) {
    ULONG got = 0;
    hr = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(hr)) return hr;
    if (got > sizeof chunk || bytes->size() + got > kMaxStreamBytes) return STG_E_DOCFILECORRUPT;
    bytes->insert(bytes->end(), chunk, chunk + got);
    if (got < sizeof chunk) return S_OK;
  }
}

HRESULT ParseDirectory(const std::vector<uint8_t>& bytes, std::vector<StoredClass>* classes) {
  ByteReader r(bytes.data(), bytes.size());
  if (r.U32() != kDirectoryMagic) return STG_E_DOCFILECORRUPT;
  const uint16_t version = r.U16();
  r.U16();
  if (!r.ok()) return STG_E_DOCFILECORRUPT;
  // A layout after this build's is a newer program's file; one before the
  // first was never written.
  if (version > kStoreFormatVersion) return kStoreOtherFormat;
  if (version != kFixedFormatVersion && version != kCompactFormatVersion) return STG_E_DOCFILECORRUPT;
  const uint32_t n = r.U32();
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

// The layout number in a class stream's head; 0 for a stream too short to
// have a head of its own.
uint16_t LayoutOf(const std::vector<uint8_t>& stream) {
  ByteReader r(stream.data(), stream.size());
  if (r.U32() != kClassMagic) return 0;
  const uint16_t version = r.U16();
  return r.ok() ? version : 0;
}

// Room a read takes at once for the objects its directory lists: a damaged
// directory may list far more than its streams hold, and room beyond this
// is taken as objects come.
constexpr uint64_t kRoomAtOnce = uint64_t{1} << 22;

// The objects bound to stored handles. Handles of a job are mostly dense
// from 1 up, so most sit in a plain array, sized at once for the objects
// the directory lists (zeroed pages cost nothing until a handle lands on
// them).
class HandleIndex {
 public:
  explicit HandleIndex(uint64_t objects) : dense_limit_(std::max<uint64_t>(1024, 4 * objects)) {
    dense_.Grow(static_cast<size_t>(std::min(objects, kRoomAtOnce) + 1));
  }
  // False when the handle is bound already.
  bool Bind(uint32_t handle, IPropertyObject* object) {
    if (handle < dense_limit_) {
      if (handle >= dense_.size()) {
        const uint64_t wanted = std::max<uint64_t>(handle + uint64_t{1}, 2 * dense_.size());
        dense_.Grow(static_cast<size_t>(std::min(dense_limit_, wanted)));
      }
      if (dense_[handle] != nullptr) return false;
      dense_[handle] = object;
      return true;
    }
    return sparse_.emplace(handle, object).second;
  }
  IPropertyObject* Find(uint32_t handle) const {
    if (handle < dense_.size()) return dense_[handle];
    auto it = sparse_.find(handle);
    return it == sparse_.end() ? nullptr : it->second;
  }

 private:
  uint64_t dense_limit_;
  TZeroedArray<IPropertyObject*> dense_;
  std::unordered_map<uint32_t, IPropertyObject*> sparse_;
};

// Link records kept until every object is made, as plain words (a varint
// form took a fifth of the binding to write and read back), in blocks, so
// that keeping more never copies what is kept already.
class RecordBlocks {
 public:
  // Room for a record of `words` words, which Put then appends.
  void Room(size_t words) {
    if (blocks_.empty() || blocks_.back().size() + words > blocks_.back().capacity()) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(kBlockWords, words));
    }
  }
  void Put(uint32_t word) { blocks_.back().push_back(word); }
  // f(words, count) for each block, in order; no record spans two.
  template <class F>
  void ForEach(F&& f) const {
    for (const std::vector<uint32_t>& b : blocks_) f(b.data(), b.size());
  }
  void Clear() { std::vector<std::vector<uint32_t>>().swap(blocks_); }

 private:
  static constexpr size_t kBlockWords = size_t{1} << 18;
  std::vector<std::vector<uint32_t>> blocks_;
};

// A check of a stream before anything of it is applied: the decoding
// itself, and its highest handle.
class CheckingSink final : public ClassStreamSink {
 public:
  bool Object(uint32_t handle, bool, std::string_view) override {
    highest = std::max(highest, handle);
    return true;
  }
  void Value(int32_t, std::vector<TStoredBinValue>&) override {}
  void Links(int32_t, uint8_t, const std::vector<uint32_t>& handles) override {
    for (uint32_t h : handles) highest_link = std::max(highest_link, h);
  }
  bool WantsValues() const override { return false; }
  uint32_t highest = 0;
  // The highest handle its links name: a stream kept unread may refer to
  // an object that is gone, whose handle must not be given out again.
  uint32_t highest_link = 0;
};

class GraphReader final : public ClassStreamSink {
 public:
  GraphReader(TObjectCreator* creator, TParserCallBack* callback, TUnknownClassStreams* unknown)
      : creator_(creator), callback_(callback), unknown_(unknown) {}

  HRESULT Read(IStorage* storage) {
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadStream(storage, kObjectDirectoryStream, &bytes);
    // A compound file without the directory holds no objects of ours: some
    // other program's file, or one whose directory entry is damaged.
    if (hr == STG_E_FILENOTFOUND) return STG_E_DOCFILECORRUPT;
    if (FAILED(hr)) return hr;
    std::vector<StoredClass> classes;
    hr = ParseDirectory(bytes, &classes);
    if (FAILED(hr)) return hr;
    for (const StoredClass& c : classes) total_ += c.count;
    index_.emplace(total_);
    made_.reserve(static_cast<size_t>(std::min(total_, kRoomAtOnce)));
    for (uint32_t k = 0; k < classes.size() && !cancelled_; ++k) ReadClass(storage, k + 1, classes[k], bytes);
    bytes = std::vector<uint8_t>();
    if (!cancelled_) BindLinks();
    return cancelled_ ? E_ABORT : first_failure_;
  }

  // An object the creator answered may stand for more than one stored
  // object; every other one was made for its stored object alone.
  struct Made {
    ComPtr<IPropertyObject> object;
    uint32_t handle;
    bool answered;
  };
  const std::vector<Made>& made() const { return made_; }
  // Objects of class collections, bound by their key, with their stored
  // handles.
  const std::vector<std::pair<ComPtr<IPropertyObject>, uint32_t>>& members() const { return members_; }
  uint32_t highest() const { return highest_; }
  bool cancelled() const { return cancelled_; }

 private:
  void Keep(HRESULT hr) {
    if (SUCCEEDED(first_failure_) && FAILED(hr)) first_failure_ = hr;
  }

  // Stops at the next step when the caller asks to, and tells how far the
  // read is: the objects of the streams make the first half, binding their
  // links the second.
  bool Step(uint64_t done) {
    if (callback_ == nullptr) return true;
    if (callback_->ShouldTerminated()) {
      cancelled_ = true;
      return false;
    }
    constexpr uint32_t kScale = 1000000;
    const uint64_t total = std::max<uint64_t>(2 * total_, 1);
    callback_->SetProgress(kScale, static_cast<uint32_t>(std::min(done, total) * kScale / total));
    return true;
  }

  void ReadClass(IStorage* storage, uint32_t number, const StoredClass& c, std::vector<uint8_t>& bytes) {
    if (!Step(decoded_)) return;
    const HRESULT hr = ReadStream(storage, ClassStreamName(number).c_str(), &bytes);
    CheckingSink check;
    if (SUCCEEDED(hr) && LayoutOf(bytes) > kStoreFormatVersion) {
      Keep(kStoreOtherFormat);
      Log(callback_, "The objects of class " + ClassText(c) +
                         " were written in a newer layout than this version of the program reads; they were not read");
      decoded_ += c.count;
      return;
    }
    if (FAILED(hr) || !DecodeClassStream(bytes.data(), bytes.size(), c.clsid, c.count, check)) {
      // A listed stream that is missing or unreadable is damage too.
      Keep(hr == STG_E_FILENOTFOUND || SUCCEEDED(hr) ? STG_E_DOCFILECORRUPT : hr);
      Log(callback_, "Damaged object stream of class " + ClassText(c) + " skipped");
      decoded_ += c.count;
      return;
    }
    highest_ = std::max(highest_, check.highest);
    class_ = &c;
    factory_.Reset();
    KVGetPropertyObjectFactory(c.clsid, &factory_);
    collection_.Reset();
    skipping_ = false;
    DecodeClassStream(bytes.data(), bytes.size(), c.clsid, c.count, *this);
    FinishObject();
    if (skipping_ && unknown_ != nullptr) {
      unknown_->push_back({c.clsid, c.name, c.count, bytes});
      highest_ = std::max(highest_, check.highest_link);
    }
  }

  bool Object(uint32_t handle, bool by_name, std::string_view key) override {
    FinishObject();
    if (++decoded_ % kProgressStep == 0 && !Step(decoded_)) return false;
    if (by_name) {
      if (!collection_) KVCoGetClassCollection(class_->clsid, &collection_);
      ComPtr<IPropertyObject> found;
      if (collection_) collection_->find_by_key(TStoredBinValue::Text(key), &found);
      if (found) {
        if (index_->Bind(handle, found.Get()))
          members_.emplace_back(found, handle);
        else
          Keep(STG_E_DOCFILECORRUPT);  // two objects under one handle
      } else {
        Log(callback_, "No object \"" + YString(key) + "\" of class " + ClassText(*class_) + " to refer to");
      }
      return true;
    }
    if (skipping_) return true;
    ComPtr<IPropertyObject> object;
    if (creator_ != nullptr) object = ComPtr<IPropertyObject>::Adopt((*creator_)(class_->clsid));
    const bool answered = static_cast<bool>(object);
    if (!object && !factory_) {
      Log(callback_, "Unknown class " + ClassText(*class_) + ": " + std::to_string(class_->count) +
                         (unknown_ != nullptr ? " objects kept as stored, to be written back unchanged"
                                              : " objects skipped"));
      skipping_ = true;
      return true;
    }
    if (!object) {
      HRESULT hr = KVCreatePropertyObject(factory_.Get(), nullptr, &object);
      if (FAILED(hr) || !object) {
        Keep(FAILED(hr) ? hr : E_UNEXPECTED);
        return true;
      }
    }
    // Mostly the object itself: then no reference changes hands.
    if (IPropertyObject* identity = Identity(object.Get()); identity != object.Get()) object = identity;
    if (!index_->Bind(handle, object.Get())) {
      Keep(STG_E_DOCFILECORRUPT);  // two objects under one handle
      return true;
    }
    made_.push_back({object, handle, answered});
    current_ = object.Get();
    return true;
  }

  void Skipped(IPropertyObject* o, int32_t id, HRESULT hr) {
    YString name;
    if (IPropertyObjectFactory* f = o->GetMapFactory()) name = f->get_name();
    if (hr == KV_E_NO_PROPERTY)
      Log(callback_, "Unknown property " + std::to_string(id) + " of " + name + " skipped");
    else
      Log(callback_, "Property " + std::to_string(id) + " of " + name + " not taken: " + std::to_string(hr));
  }

  // An object's values are gathered while its records are decoded and
  // handed over once its last record is: a class may then take them in one
  // go rather than as a change each.
  void Value(int32_t id, std::vector<TStoredBinValue>& elements) override {
    if (current_ == nullptr) return;
    loaded_.values.push_back(
        {id, static_cast<uint32_t>(loaded_.elements.size()), static_cast<uint32_t>(elements.size())});
    for (TStoredBinValue& e : elements) loaded_.elements.push_back(std::move(e));
  }

  void FinishObject() {
    if (current_ != nullptr && (!loaded_.values.empty() || loaded_.references != 0 || !loaded_.sets.empty())) {
      if (TMapPropertyObjectImp* m = current_->GetMapObject())
        m->LoadValues(loaded_);
      else
        LoadValuesThroughProxies(current_, loaded_);
      for (const auto& [id, hr] : loaded_.refused) Skipped(current_, id, hr);
    }
    loaded_.Clear();
    current_ = nullptr;
  }

  // Kept until every object is made: the object (by its place among the
  // made ones), the property, then the handle of a reference, or the kind
  // and the handles of a set or owned members.
  void Links(int32_t id, uint8_t kind, const std::vector<uint32_t>& handles) override {
    if (current_ == nullptr) return;
    const auto at = static_cast<uint32_t>(made_.size() - 1);
    if (kind == kRecordReference) {
      ++loaded_.references;
      references_.Room(3);
      references_.Put(at);
      references_.Put(static_cast<uint32_t>(id));
      references_.Put(handles[0]);
      return;
    }
    if (kind == kRecordSet) loaded_.sets.push_back({id, static_cast<uint32_t>(handles.size())});
    sets_.Room(4 + handles.size());
    sets_.Put(at);
    sets_.Put(static_cast<uint32_t>(id));
    sets_.Put(kind);
    sets_.Put(static_cast<uint32_t>(handles.size()));
    for (uint32_t h : handles) sets_.Put(h);
  }

  // Sets and owned members first, then references, each in stored order.
  void BindLinks() {
    uint64_t last = 0;
    sets_.ForEach([&](const uint32_t* w, size_t n) {
      for (size_t i = 0; i < n && !cancelled_;) {
        const uint32_t at = w[i];
        const auto id = static_cast<int32_t>(w[i + 1]);
        const auto kind = static_cast<uint8_t>(w[i + 2]);
        const uint32_t count = w[i + 3];
        const uint32_t* handles = w + i + 4;
        i += 4 + size_t{count};
        if (!Binding(false, at, last)) return;
        if (kind == kRecordOwned)
          Owned(this, made_[at].object.Get(), id, handles, count);
        else
          Members(this, made_[at].object.Get(), id, handles, count);
      }
    });
    sets_.Clear();
    last = 0;
    references_.ForEach([&](const uint32_t* w, size_t n) {
      for (size_t i = 0; i + 3 <= n && !cancelled_; i += 3) {
        const uint32_t at = w[i];
        if (!Binding(true, at, last)) return;
        Reference(this, made_[at].object.Get(), static_cast<int32_t>(w[i + 1]), w[i + 2]);
      }
    });
    references_.Clear();
  }

  // Tells how far binding is, every so many objects; false to stop.
  bool Binding(bool references, uint64_t at, uint64_t& last) {
    if (at / kProgressStep != last / kProgressStep &&
        !Step(total_ + (references ? total_ / 2 : 0) + at * total_ / (2 * std::max<size_t>(made_.size(), 1))))
      return false;
    last = at;
    return true;
  }

  static void Members(GraphReader* self, IPropertyObject* o, int32_t id, const uint32_t* handles, uint32_t count) {
    std::vector<IPropertyObject*>& members = self->members_found_;
    members.clear();
    for (uint32_t k = 0; k < count; ++k)
      if (IPropertyObject* member = self->index_->Find(handles[k])) members.push_back(member);
    HRESULT hr;
    if (TMapPropertyObjectImp* m = o->GetMapObject()) {
      hr = m->LoadMembers(id, members.data(), members.size());
    } else {
      ComPtr<IPropertyObjectSet> set;
      hr = o->get_Members(id, nullptr, &set);
      if (SUCCEEDED(hr) && !set) hr = KV_E_NO_PROPERTY;
      for (size_t i = 0; SUCCEEDED(hr) && i < members.size(); ++i) set->insert(members[i], 0, nullptr, -1);
    }
    if (FAILED(hr)) self->Skipped(o, id, hr);
  }

  static HRESULT Link(IPropertyObject* o, int32_t id, IPropertyObject* target) {
    if (TMapPropertyObjectImp* m = o->GetMapObject()) return m->LoadLink(id, target);
    return o->set_Object(id, target, 0, nullptr, -1);
  }

  // An owned object is one whose property id holds its owner (that is how
  // the writer found it): set there straight, without a members view of
  // the owner for each of the many owners of a job.
  static void Owned(const GraphReader* self, IPropertyObject* o, int32_t id, const uint32_t* handles, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
      if (IPropertyObject* member = self->index_->Find(handles[k])) Link(member, id, o);
  }

  static void Reference(GraphReader* self, IPropertyObject* o, int32_t id, uint32_t handle) {
    IPropertyObject* target = self->index_->Find(handle);
    if (target == nullptr) return;  // its object was skipped or is no longer there
    HRESULT hr = Link(o, id, target);
    if (FAILED(hr)) self->Skipped(o, id, hr);
  }

  TObjectCreator* creator_;
  TParserCallBack* callback_;
  TUnknownClassStreams* unknown_;
  HRESULT first_failure_ = S_OK;
  bool cancelled_ = false;
  uint64_t total_ = 0;    // objects the directory lists
  uint64_t decoded_ = 0;  // of them, gone through
  uint32_t highest_ = 0;
  std::optional<HandleIndex> index_;
  std::vector<Made> made_;
  std::vector<std::pair<ComPtr<IPropertyObject>, uint32_t>> members_;  // of class collections, bound by key
  RecordBlocks sets_;        // sets and owned members
  RecordBlocks references_;
  std::vector<IPropertyObject*> members_found_;
  TLoadedValues loaded_;  // of the object being read
  // The class stream being applied.
  const StoredClass* class_ = nullptr;
  ComPtr<IPropertyObjectFactory> factory_;
  ComPtr<IPropertyObjectSet> collection_;
  bool skipping_ = false;
  IPropertyObject* current_ = nullptr;
};

}  // namespace

HRESULT ReadObjectsFromStorage(IPropertyObjectSet* target, TObjectCreator* creator, IStorage* storage,
                               BOOL assign_handles, uint32_t* next_handle, BOOL, IObjectHandleMap* handles,
                               TParserCallBack* callback, TUnknownClassStreams* unknown) {
  if (storage == nullptr) return E_POINTER;
  // Nothing of a read is a change: no context is in force while the
  // objects are made, take their values and links, and complete.
  CurrentContextState quiet(nullptr, false);
  GraphReader reader(creator, callback, unknown);
  HRESULT hr = reader.Read(storage);
  if (handles != nullptr) handles->ReserveHandles(reader.made().size() + reader.members().size(), reader.highest());
  // A collection's member keeps its stored handle in the map, so that the
  // next write stores it under that handle again (what was kept unread may
  // refer to it); its own handle is the collection's business.
  if (handles != nullptr)
    for (const auto& [member, handle] : reader.members()) handles->SetObjectHandle(Identity(member.Get()), handle);
  // The creator's objects may be known to the map already, under another
  // handle: they are entered first, while the map has nothing of this read
  // to look through for them. Every other object is new to it.
  if (handles != nullptr)
    for (auto& [object, handle, answered] : reader.made())
      if (answered) {
        if (assign_handles) object->set_Handle(handle);
        handles->SetObjectHandle(object.Get(), handle);
      }
  for (auto& [object, handle, answered] : reader.made()) {
    if (assign_handles && !(answered && handles != nullptr)) object->set_Handle(handle);
    if (handles != nullptr && !answered) handles->EnterNewObject(object.Get(), handle);
    if (target != nullptr) target->insert(object.Get(), 0, nullptr, -1);
  }
  const uint32_t highest = reader.highest();
  if (next_handle != nullptr && highest != 0 && highest != UINT32_MAX && *next_handle <= highest)
    *next_handle = highest + 1;
  if (reader.cancelled()) return hr;
  // Only now is every object whole, bound and known by its handle, so an
  // object may complete itself from what was read (a job adds the defaults
  // it needs). Like the reading, without context or notice; an object the
  // creator answered for two stored objects completes once.
  std::unordered_set<IPropertyObject*> completed;
  for (auto& [object, handle, answered] : reader.made()) {
    if (answered && !completed.insert(object.Get()).second) continue;
    const HRESULT final_hr = object->LoadFinal();
    if (SUCCEEDED(hr) && FAILED(final_hr)) hr = final_hr;
  }
  return hr;
}
