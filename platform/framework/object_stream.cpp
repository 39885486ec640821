#include "platform/framework/object_stream.h"

#include <algorithm>
#include <vector>

#include "platform/framework/execution_context.h"
#include "platform/framework/object_tokens.h"
#include "platform/framework/objstore/byte_codec.h"
#include "platform/framework/objstore/class_stream_decoder.h"
#include "platform/framework/objstore/class_stream_encoder.h"
#include "platform/framework/objstore/object_graph.h"
#include "platform/framework/objstore/storage_format.h"
#include "platform/framework/property_proxy.h"

using namespace objstore;

namespace {

constexpr uint32_t kSnapshotMagic = 0x534F564B;  // "KVOS"
constexpr uint16_t kSnapshotVersion = 1;
constexpr uint32_t kSelfHandle = 1;  // the object's own handle in its class stream
constexpr size_t kHeadBytes = 12;    // magic, version, reserved, class-stream length

using Elements = std::vector<TStoredBinValue>;

// Elements without value at the end of a list are no part of it: a
// snapshot neither keeps nor makes them.
void TrimEmptyTail(Elements& elements) {
  while (!elements.empty() && elements.back().GetType() == kBinNone) elements.pop_back();
}

// The elements a value property holds now, up to its last one with a value.
Elements CurrentElements(IPropertyObject* o, int32_t id) {
  Elements elements;
  uint32_t count = 1;
  if (FAILED(o->get_ValueDims(id, &count))) return elements;
  for (uint32_t i = 0; i < count; ++i) {
    TStoredBinValue v;
    if (FAILED(o->get_Value(id, &v, static_cast<int32_t>(i)))) v = TStoredBinValue();
    elements.push_back(std::move(v));
  }
  TrimEmptyTail(elements);
  return elements;
}

// An element without value is none whatever shape it was read with.
bool SameElement(const TStoredBinValue& a, const TStoredBinValue& b) {
  if (a.GetType() == kBinNone || b.GetType() == kBinNone) return a.GetType() == b.GetType();
  return a.SameAs(b);
}

bool SameElements(const Elements& a, const Elements& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameElement(a[i], b[i])) return false;
  return true;
}

bool Skipped(IPropertyObject* o, int32_t id) {
  if (id == kPropOwner) return true;
  const uint32_t flags = o->get_value_flags(id);
  return (flags & (kPropFlagSet | kPropFlagAuxiliaryState)) != 0;
}

HRESULT WriteAll(IStream* stream, const std::vector<uint8_t>& bytes) {
  ULONG written = 0;
  HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_WRITEFAULT;
}

HRESULT ReadAll(IStream* stream, void* data, size_t n) {
  uint8_t* at = static_cast<uint8_t*>(data);
  while (n > 0) {
    ULONG got = 0;
    HRESULT hr = stream->Read(at, static_cast<ULONG>(n), &got);
    if (FAILED(hr)) return hr;
    if (got == 0 || got > n) return STG_E_DOCFILECORRUPT;
    at += got;
    n -= got;
  }
  return S_OK;
}

// n bytes into out, which grows only as the bytes arrive: a damaged length
// cannot make the reader allocate more than the stream holds.
HRESULT ReadBytes(IStream* stream, size_t n, std::vector<uint8_t>* out) {
  constexpr size_t kPiece = 64 * 1024;
  out->clear();
  while (out->size() < n) {
    const size_t at = out->size();
    out->resize(at + std::min(kPiece, n - at));
    HRESULT hr = ReadAll(stream, out->data() + at, out->size() - at);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT EncodeAuxiliaryState(IPropertyObject* o, ByteWriter& w) {
  ComPtr<IAuxiliaryState> aux;
  if (FAILED(o->QueryInterface(IID_OF(IAuxiliaryState), aux.AsVoidOut())) || !aux) {
    w.U8(0);
    return S_OK;
  }
  uint32_t count = 0;
  HRESULT hr = aux->GetItemCount(&count);
  if (FAILED(hr)) return hr;
  w.U8(1);
  w.U32(count);
  std::vector<uint8_t> item;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    hr = aux->GetItem(i, nullptr, 0, &length);
    if (FAILED(hr)) return hr;
    item.resize(length);
    hr = aux->GetItem(i, item.data(), length, &length);
    if (hr != S_OK) return FAILED(hr) ? hr : E_UNEXPECTED;
    w.U32(length);
    w.Bytes(item.data(), length);
  }
  return S_OK;
}

// What a snapshot's class stream holds, gathered before anything is
// written, so that a damaged snapshot changes nothing.
struct SnapshotSink final : ClassStreamSink {
  bool Object(uint32_t handle, bool by_name, std::string_view) override {
    objects++;
    return handle == kSelfHandle && !by_name;
  }
  void Value(int32_t id, Elements& elements) override { values.emplace_back(id, elements); }
  void Links(int32_t id, uint8_t kind, const std::vector<uint32_t>& handles) override {
    if (kind != kRecordReference || handles.size() != 1) {
      damaged = true;
      return;
    }
    references.emplace_back(id, handles[0]);
  }
  int objects = 0;
  bool damaged = false;
  std::vector<std::pair<int32_t, Elements>> values;
  std::vector<std::pair<int32_t, uint32_t>> references;
};

// An object whose list cannot be written back element by element (an
// element without value in its middle, where writing none empties the
// list from there on).
constexpr HRESULT kListNotRestorable = E_NOTIMPL;

HRESULT RestoreValue(IPropertyObject* o, int32_t id, Elements wanted) {
  TrimEmptyTail(wanted);
  Elements now = CurrentElements(o, id);
  if (SameElements(now, wanted)) return S_OK;
  POExecutionContext* ctx = CurrentContext();
  const BOOL notify = CurrentNotify();
  // A multi-valued property keeps the elements before the index it is
  // emptied at; a single one is emptied whole.
  if (now.size() > wanted.size()) {
    HRESULT hr = o->SetEmpty(id, static_cast<int32_t>(wanted.size()), notify, ctx);
    if (FAILED(hr)) return hr;
    now = CurrentElements(o, id);
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (i < now.size() && SameElement(now[i], wanted[i])) continue;
    // Writing none past the current elements changes nothing.
    if (wanted[i].GetType() == kBinNone && i >= now.size()) continue;
    HRESULT hr = o->set_Value(id, wanted[i], static_cast<int32_t>(i), notify, ctx);
    if (FAILED(hr)) return hr;
    if (wanted[i].GetType() == kBinNone) now = CurrentElements(o, id);
  }
  // Never a list cut short or left with gaps reported as put back.
  return SameElements(CurrentElements(o, id), wanted) ? S_OK : kListNotRestorable;
}

HRESULT RestoreReference(IPropertyObject* o, int32_t id, uint32_t token) {
  ComPtr<IPropertyObject> target;
  if (token != 0 && (yqcom_detail::ObjectOfToken(token, &target) != S_OK || !target)) return CO_E_OBJNOTCONNECTED;
  ComPtr<IPropertyObject> now;
  o->get_Object(id, &now, 0);
  if (Identity(now.Get()) == Identity(target.Get())) return S_OK;
  return o->set_Object(id, target.Get(), CurrentNotify(), CurrentContext(), 0);
}

HRESULT RestoreAuxiliaryState(IPropertyObject* o, const std::vector<std::string_view>& items) {
  ComPtr<IAuxiliaryState> aux;
  if (FAILED(o->QueryInterface(IID_OF(IAuxiliaryState), aux.AsVoidOut())) || !aux) return E_NOINTERFACE;
  uint32_t count = 0;
  HRESULT hr = aux->GetItemCount(&count);
  if (FAILED(hr)) return hr;
  bool same = count == items.size();
  std::vector<uint8_t> item;
  for (uint32_t i = 0; same && i < count; ++i) {
    uint32_t length = 0;
    if (FAILED(aux->GetItem(i, nullptr, 0, &length)) || length != items[i].size()) {
      same = false;
      break;
    }
    item.resize(length);
    same = aux->GetItem(i, item.data(), length, &length) == S_OK &&
           std::string_view(reinterpret_cast<const char*>(item.data()), length) == items[i];
  }
  if (same) return S_OK;
  hr = aux->RemoveAllItems();
  for (size_t i = 0; SUCCEEDED(hr) && i < items.size(); ++i)
    hr = aux->AddItem(reinterpret_cast<const uint8_t*>(items[i].data()), static_cast<uint32_t>(items[i].size()));
  return hr;
}

}  // namespace

HRESULT save_to_stream(IPropertyObject* object, IStream* main, BOOL, IStream* stream, uint32_t) {
  if (object == nullptr || stream == nullptr) return E_POINTER;
  if (main != nullptr) return E_NOTIMPL;
  IPropertyObject* o = Identity(object);
  CLSID clsid{};
  if (!ClassIdOf(o, &clsid)) return E_UNEXPECTED;
  ClassStreamEncoder encoder(clsid);
  encoder.BeginObject(kSelfHandle);
  for (int32_t id : PropertyIdsOf(o)) {
    if (Skipped(o, id)) continue;
    if (IsReferenceProperty(o, id)) {
      ComPtr<IPropertyObject> target;
      o->get_Object(id, &target, 0);
      if (target) {
        const uint32_t token = yqcom_detail::ObjectToken(target.Get());
        if (token == 0) return E_OUTOFMEMORY;
        encoder.Reference(id, token);
        continue;
      }
      // No object: a link may still keep a name nothing answers.
      Elements kept = CurrentElements(o, id);
      if (kept.size() == 1 && kept[0].GetType() == kBinText)
        encoder.Value(id, kept);
      else
        encoder.Reference(id, 0);
      continue;
    }
    // A computed property is made again, never written back.
    if (o->IsValidValue(id, TStoredBinValue(), 0) == KV_E_READ_ONLY) continue;
    Elements elements = CurrentElements(o, id);
    if (elements.empty()) elements.emplace_back();  // empty now: emptied again on restore
    encoder.Value(id, elements);
  }
  encoder.EndObject();
  const std::vector<uint8_t> class_stream = encoder.Finish();
  ByteWriter w;
  w.U32(kSnapshotMagic);
  w.U16(kSnapshotVersion);
  w.U16(0);
  w.U32(static_cast<uint32_t>(class_stream.size()));
  w.Bytes(class_stream.data(), class_stream.size());
  HRESULT hr = EncodeAuxiliaryState(o, w);
  if (FAILED(hr)) return hr;
  return WriteAll(stream, w.bytes());
}

HRESULT load_from_stream(IPropertyObject* object, IStream* main, IStream* stream, BOOL) {
  if (object == nullptr || stream == nullptr) return E_POINTER;
  if (main != nullptr) return E_NOTIMPL;
  IPropertyObject* o = Identity(object);
  CLSID clsid{};
  if (!ClassIdOf(o, &clsid)) return E_UNEXPECTED;

  uint8_t head[kHeadBytes];
  HRESULT hr = ReadAll(stream, head, sizeof head);
  if (FAILED(hr)) return hr;
  ByteReader h(head, sizeof head);
  const uint32_t magic = h.U32();
  const uint16_t version = h.U16();
  h.U16();
  const uint32_t class_bytes = h.U32();
  if (magic != kSnapshotMagic || version != kSnapshotVersion || class_bytes > kMaxStreamBytes)
    return STG_E_DOCFILECORRUPT;
  std::vector<uint8_t> class_stream;
  if (FAILED(hr = ReadBytes(stream, class_bytes, &class_stream))) return hr;
  SnapshotSink sink;
  if (!DecodeClassStream(class_stream.data(), class_stream.size(), clsid, 1, sink) || sink.objects != 1 ||
      sink.damaged)
    return STG_E_DOCFILECORRUPT;

  // The auxiliary state: a flag, then the count and the records.
  uint8_t has_aux = 0;
  if (FAILED(hr = ReadAll(stream, &has_aux, 1))) return hr;
  std::vector<std::vector<uint8_t>> records;
  if (has_aux > 1) return STG_E_DOCFILECORRUPT;
  if (has_aux == 1) {
    uint8_t n[4];
    if (FAILED(hr = ReadAll(stream, n, 4))) return hr;
    const uint32_t count = ByteReader(n, 4).U32();
    size_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (FAILED(hr = ReadAll(stream, n, 4))) return hr;
      const uint32_t length = ByteReader(n, 4).U32();
      if ((total += length) > kMaxStreamBytes) return STG_E_DOCFILECORRUPT;
      records.emplace_back();
      if (FAILED(hr = ReadBytes(stream, length, &records.back()))) return hr;
    }
  }

  for (auto& [id, elements] : sink.values) {
    if (Skipped(o, id)) continue;
    if (FAILED(hr = RestoreValue(o, id, std::move(elements)))) return hr;
  }
  for (auto& [id, token] : sink.references) {
    if (Skipped(o, id)) continue;
    if (FAILED(hr = RestoreReference(o, id, token))) return hr;
  }
  if (has_aux == 1) {
    std::vector<std::string_view> items;
    for (auto& r : records) items.emplace_back(reinterpret_cast<const char*>(r.data()), r.size());
    if (FAILED(hr = RestoreAuxiliaryState(o, items))) return hr;
  }
  return S_OK;
}
