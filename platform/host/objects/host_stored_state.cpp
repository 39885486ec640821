// A host object's state as the object storage reads and writes it. The
// store is that state: a plain value is copied between the store and the
// storage's elements, and links are bound as the proxies bind them when no
// context is in force and nothing is told (a read), without the rest of
// the change path.
#include <cstring>

#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_values.h"

namespace {

// Stored elements as the store takes them.
struct ElementsOf {
  const TStoredBinValue* values;
  uint32_t count;
  size_t size() const { return count; }
  THostElement operator[](size_t i) const { return {values[i].GetData(), values[i].GetByteSize()}; }
};

// Whether a read value goes straight into the store: a plain value with
// every element present, as many as the row holds. A list longer than a
// fixed count, an element without value or a single value given several
// elements goes the proxies' way, which refuses or empties as it does for
// any write.
bool TakesStraight(const HostPropRow& r, const TStoredBinValue* elements, uint32_t n) {
  if (!THostObject::HeldPlainly(r) || n == 0) return false;
  if (r.count == 1 ? n != 1 : (r.count != 0 && n > r.count)) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (elements[i].GetType() == kBinNone || elements[i].GetData() == nullptr) return false;
  return true;
}

// What ConvertToHeld makes of an element of the row's own shape is the
// element itself, but for a bool (held as 0 or 1) and a text with a zero
// inside (held up to it).
// `want` is DescrOf(type), asked once per value rather than per element.
bool AlreadyHeld(HostValueType type, const _bin_value_descr& want, const TStoredBinValue& e) {
  if (e.GetType() != want.type || e.GetSize() != want.size || type == HostValueType::kBool) return false;
  if (want.type != kBinText) return true;
  const auto* text = static_cast<const char*>(e.GetData());
  return e.GetByteSize() != 0 && std::memchr(text, 0, e.GetByteSize() - 1) == nullptr;
}

// Rows as a set of 256 bits.
struct RowSet {
  uint64_t bits[4] = {};
  bool Has(uint32_t row) const { return (bits[row >> 6] >> (row & 63)) & 1; }
  void Add(uint32_t row) { bits[row >> 6] |= uint64_t{1} << (row & 63); }
};

}  // namespace

void THostObject::LoadValues(TLoadedValues& loaded) {
  // An aggregate answers some ids before the class's bases do: the
  // proxies' routing decides there.
  if (GetAggregate(0) != nullptr) return TMapPropertyObjectImp::LoadValues(loaded);
  const auto& rows = factory_->Rows();
  // A row written twice (no writer of ours does that) is written the
  // proxies' way each time, so that the later write wins as it would.
  RowSet seen, twice;
  for (const TLoadedValues::Value& v : loaded.values) {
    const int32_t at = factory_->SlotIndex(v.id);
    if (at < 0) continue;
    if (seen.Has(static_cast<uint32_t>(at))) twice.Add(static_cast<uint32_t>(at));
    seen.Add(static_cast<uint32_t>(at));
  }
  // First the values that go the proxies' way (each touches its own row
  // only) and the conversions of the others; those are then appended to a
  // block allocated once, with room for the references still to come.
  uint32_t bytes = loaded.references * THostStore::kPointerEntryBytes;
  for (TLoadedValues::Value& v : loaded.values) {
    const int32_t at = factory_->SlotIndex(v.id);
    TStoredBinValue* elements = loaded.elements.data() + v.first;
    // A single value the object holds already (a class's starting value,
    // as every point's Enabled) is replaced whole, as its write would
    // replace it; a list held already is written element by element.
    const bool held = at >= 0 && store_.HoldsValues(static_cast<uint8_t>(at));
    if (at < 0 || twice.Has(static_cast<uint32_t>(at)) || (held && rows[static_cast<size_t>(at)]->count != 1) ||
        !TakesStraight(*rows[static_cast<size_t>(at)], elements, v.count)) {
      const HRESULT hr = LoadValueThroughProxies(this, v.id, elements, v.count);
      if (FAILED(hr)) loaded.refused.emplace_back(v.id, hr);
      v.count = 0;
      continue;
    }
    const HostValueType type = rows[static_cast<size_t>(at)]->type;
    const _bin_value_descr want = DescrOf(type);
    for (uint32_t i = 0; i < v.count; ++i) {
      if (AlreadyHeld(type, want, elements[i])) continue;
      TStoredBinValue converted;
      const HRESULT hr = ConvertToHeld(type, elements[i], &converted);
      if (FAILED(hr)) {
        // The elements before it stay, as separate writes leave them.
        loaded.refused.emplace_back(v.id, hr);
        v.count = i;
        break;
      }
      elements[i] = std::move(converted);
    }
    if (v.count == 0) continue;
    // Only once the value is taken: a refused one leaves the held one.
    if (held) store_.ClearValues(static_cast<uint8_t>(at));
    bytes += THostStore::ValuesEntryBytes(ElementsOf{elements, v.count});
  }
  store_.Reserve(bytes);
  for (const TLoadedValues::Value& v : loaded.values)
    if (v.count != 0)
      store_.AppendValues(static_cast<uint8_t>(factory_->SlotIndex(v.id)), ElementsOf{loaded.ElementsOf(v), v.count});
  // Each member of a members view links here; each reference links from here.
  uint32_t links = loaded.references;
  for (const TLoadedValues::SetSize& set : loaded.sets) {
    const HostPropRow* r = RowOf(set.id);
    if (r != nullptr && r->kind == HostPropKind::kMembers && r->gather == nullptr) links += set.count;
  }
  if (links != 0) ReserveLinks(links);
}

HRESULT THostObject::LoadLink(int32_t id, IPropertyObject* target) {
  const int32_t at = GetAggregate(0) == nullptr ? factory_->SlotIndex(id) : -1;
  if (at < 0) return TMapPropertyObjectImp::LoadLink(id, target);
  const HostPropRow& r = *factory_->Rows()[static_cast<size_t>(at)];
  const auto row = static_cast<uint8_t>(at);
  if (r.kind == HostPropKind::kLink || r.kind == HostPropKind::kNamedLink) {
    // A link bound a second time (by its members view, then by its own
    // record) is there already.
    IPropertyObject* old = store_.Target(row);
    // A name is kept only while the link has no object, so a link bound
    // already needs no look for one; a plain link never keeps one.
    if (old == target && old != nullptr) return S_OK;
    const bool named = r.kind == HostPropKind::kNamedLink && !store_.KeptName(row).empty();
    if (old == target && !named) return S_OK;
    ComPtr<IPropertyObject> keep(old);  // the store lets go of it
    store_.SetTarget(row, target);
    if (named) store_.SetKeptName(row, {});
    if (old != target) LinkQuietly(r.id, old, target);
    return S_OK;
  }
  if (r.kind == HostPropKind::kOwner) {
    IPropertyObject* old = store_.Owner(row);
    if (old == target) return S_OK;
    ComPtr<IPropertyObject> keep(old);
    // The framework refuses an object that would own itself, as a damaged
    // file may ask.
    const HRESULT hr = HelperChangeOwner(r.id, old, target);
    if (FAILED(hr)) return hr;
    store_.SetOwner(row, target);
    return S_OK;
  }
  return TMapPropertyObjectImp::LoadLink(id, target);
}

HRESULT THostObject::LoadMembers(int32_t id, IPropertyObject* const* members, size_t count) {
  const int32_t at = GetAggregate(0) == nullptr ? factory_->SlotIndex(id) : -1;
  const HostPropRow* r = at < 0 ? nullptr : factory_->Rows()[static_cast<size_t>(at)];
  if (r == nullptr || r->kind != HostPropKind::kMembers || r->gather != nullptr)
    return TMapPropertyObjectImp::LoadMembers(id, members, count);
  // A members view: a member enters it by referring here through the
  // view's link, as inserting into the view does, if it is of the view's
  // class.
  IPropertyObject* self = Identity();
  for (size_t i = 0; i < count; ++i) {
    IPropertyObject* m = members[i];
    if (r->cls != nullptr && m->is_GUID(*r->cls) != S_OK) continue;
    if (TMapPropertyObjectImp* map = m->GetMapObject())
      map->LoadLink(r->mirror, self);
    else
      m->set_Object(r->mirror, self, 0, nullptr, -1);
  }
  return S_OK;
}

HRESULT THostObject::StoredValue(int32_t id, std::vector<TStoredBinValue>* elements) {
  const int32_t at = GetAggregate(0) == nullptr ? RowIndex(id) : -1;
  const HostPropRow* r = at < 0 ? nullptr : factory_->Rows()[static_cast<size_t>(at)];
  if (r == nullptr) return TMapPropertyObjectImp::StoredValue(id, elements);
  const auto row = static_cast<uint8_t>(at);
  elements->clear();
  // What the proxies answer: a computed or read-only value, a link, an
  // owner or a set is no value to keep; a named link without its object
  // keeps the name it was given.
  if ((r->kind == HostPropKind::kValue && r->read_only) || r->kind == HostPropKind::kLink ||
      r->kind == HostPropKind::kOwner || r->kind == HostPropKind::kMembers || r->kind == HostPropKind::kSet ||
      r->kind == HostPropKind::kCrossRef)
    return S_FALSE;
  if (r->kind == HostPropKind::kNamedLink && r->link_fallback == nullptr && store_.Target(row) == nullptr) {
    const std::string_view name = store_.KeptName(row);
    if (name.empty()) return S_FALSE;
    elements->push_back(TStoredBinValue::Text(name));
    return S_OK;
  }
  if (!HeldPlainly(*r)) return TMapPropertyObjectImp::StoredValue(id, elements);
  // What the value proxy reads: a single value is element 0, present or
  // not; a list is its elements.
  const _bin_value_descr descr = DescrOf(r->type);
  store_.ForEachElement(row, [&](THostElement e) {
    if (r->count == 1 && !elements->empty()) return;
    elements->push_back(e.present() ? TStoredBinValue(descr, e.data) : EmptyValue());
  });
  if (elements->empty() || (elements->size() == 1 && (*elements)[0].GetType() == kBinNone)) return S_FALSE;
  return S_OK;
}

void THostObject::StoredMembers(int32_t id, std::vector<IPropertyObject*>* members) {
  const int32_t at = GetAggregate(0) == nullptr ? RowIndex(id) : -1;
  const HostPropRow* r = at < 0 ? nullptr : factory_->Rows()[static_cast<size_t>(at)];
  if (r != nullptr && (r->kind == HostPropKind::kSet || r->kind == HostPropKind::kCrossRef ||
                       r->gather != nullptr || (r->kind != HostPropKind::kMembers && (r->flags & kPropFlagSet) != 0)))
    return TMapPropertyObjectImp::StoredMembers(id, members);
  // A members view, or any other property: the objects referring here
  // through the view's link, or through the property itself.
  TMapPropertyObjectImp* self = Identity()->GetMapObject();
  if (r != nullptr && r->kind == HostPropKind::kMembers)
    *members = self->ReferrersOfClass(r->mirror, r->cls != nullptr ? *r->cls : GUID_NULL);
  else
    *members = self->ReferrersOfClass(id, GUID_NULL);
}
