/*
 * Builds dialog elements that edit a property over a set of objects, either as a tick list for one
 * integer or as a pick list spread over the slots of an array property. The creators find the item
 * texts in a given property class or in that of the set's first object, then wrap the new element
 * for the caller. In the pick list, ReadChosen turns slots into item ids and SlotValues turns ids
 * back into slots, so the two must stay exact inverses in both styles. The ids last shown are the
 * baseline that IsDirty compares with, and saving rests on that comparison.
 */
#include "platform/dialogs/choice_set_creators.h"

#include <algorithm>

#include "platform/framework/propclass/value_text.h"

namespace {

// The slots of an array property are addressed by index; an object that
// gives no dimensions shows how many by answering them. The bound keeps a
// property that answers every index from looping.
constexpr uint32_t kMostSlots = 1024;

size_t CountSlots(IPropertyObject* object, int32_t id) {
  if (object == nullptr) return 0;
  uint32_t dims = 0;
  // Dimensions count only when there are more than one; otherwise the slots are probed from 0
  // until one does not answer S_OK.
  if (object->get_ValueDims(id, &dims) == S_OK && dims > 1) return dims;
  uint32_t n = 0;
  while (n < kMostSlots) {
    TStoredBinValue v;
    if (object->get_Value(id, &v, static_cast<int32_t>(n)) != S_OK) break;
    ++n;
  }
  return n;
}

// The ids the slots hold, up to the first 0 or 0xFFFF; empty when a slot
// cannot be read.
std::optional<std::vector<int32_t>> ReadIds(IPropertyObject* object, int32_t id, size_t slots) {
  std::vector<int32_t> ids;
  for (size_t i = 0; i < slots; ++i) {
    TStoredBinValue v;
    if (object->get_Value(id, &v, static_cast<int32_t>(i)) != S_OK) return std::nullopt;
    std::optional<int64_t> n = ValueAsInteger(v);
    // Slots holding 5, 9, 0, 7 give the ids 5 and 9; what follows the end mark is ignored. A slot
    // without an integer ends the list too.
    if (!n || *n == 0 || *n == 0xFFFF) break;
    ids.push_back(static_cast<int32_t>(*n));
  }
  return ids;
}

// The property class of the set's first object's property.
ComPtr<IPropertyClass> ClassOfProperty(IPropertyObjectSet* set, int32_t id) {
  ComPtr<IPropertyClass> cls;
  ComPtr<IPropertyObject> first;
  if (set->count() > 0) set->get_at(0, &first);
  if (first)
    if (IPropertyObjectFactory* factory = first->GetMapFactory())
      if (IUnknown* c = factory->get_class(id)) c->QueryInterface(IID_OF(IPropertyClass), cls.AsVoidOut());
  // Null when the set is empty, or when the object has no factory or the factory has no such
  // class.
  return cls;
}

HRESULT CheckOutput(IPropertyObjectSet* set, IDialogElement** out) {
  // The output is cleared before the set is checked, so a caller that passes a null set still gets
  // a null element.
  if (out != nullptr) *out = nullptr;
  return set == nullptr || out == nullptr ? E_POINTER : S_OK;
}

}  // namespace

TFilterPropertyDialogElem::TFilterPropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                     uint32_t flags, IUnknown* environment, POExecutionContext* ctx,
                                                     TEnumPropertyClass* items)
    : TBasePropertyDialogElem(set, target, id, flags, environment, ctx) {
  std::vector<YString> texts;
  if (items != nullptr)
    for (uint32_t i = 0; i < items->GetItemCount(); ++i) texts.push_back(items->GetItem(i));
  // The inner element goes in before the objects are set, because ShowValue answers false without
  // one.
  SetElement(new CTickListDialogElem("", id, std::move(texts), nullptr));
  SetObject(set, true);
}

bool TFilterPropertyDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "TFilterPropertyDialogElem" || TBasePropertyDialogElem::IsClassOf(class_name);
}

bool TFilterPropertyDialogElem::ShowValue(const yq_com::bin_value& value) {
  CDialogElement* inner = GetElement();
  return inner != nullptr && inner->SetBinValue(value);
}

bool TFilterPropertyDialogElem::ReadEditedValue(TStoredBinValue* out) const {
  // The cast relies on the constructor having installed a CTickListDialogElem as the inner
  // element.
  const auto* ticks = static_cast<const CTickListDialogElem*>(GetElement());
  if (ticks == nullptr) return false;
  _bin_value_descr descr = GetValueDescr();
  // A property that describes no type has its ticks written as an unsigned integer.
  if (descr.type == 0) descr = {kBinUnsigned, 4, 1};
  return IntegerAsValue(ticks->GetTicks(), descr, out);
}

HRESULT TFilterPropertyDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                         uint32_t flags, IUnknown* environment,
                                                         POExecutionContext* ctx, IDialogElement** out) {
  HRESULT hr = CheckOutput(set, out);
  if (hr != S_OK) return hr;
  // `own` keeps the looked-up class alive while the raw `items` pointer is in use. The constructor
  // reads the texts out of it, so the element does not need the class afterwards. A class of
  // another type leaves `items` null and the list empty.
  ComPtr<IPropertyClass> own = items_ == nullptr ? ClassOfProperty(set, id) : nullptr;
  TEnumPropertyClass* items = items_ != nullptr ? items_ : dynamic_cast<TEnumPropertyClass*>(own.Get());
  return CreateBasePropertyDialogComElem(
      new TFilterPropertyDialogElem(set, target, id, flags, environment, ctx, items), nullptr, out);
}

TBrowsePropertyDialogElem::TBrowsePropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                     uint32_t flags, IUnknown* environment, POExecutionContext* ctx,
                                                     std::vector<CPickListDialogElem::Item> items, int32_t style)
    : TBasePropertyDialogElem(set, target, id, flags, environment, ctx), style_(style) {
  // The ids are collected before `items` is moved into the picker. Their order matters, since in
  // the positions style slot i belongs to item i.
  for (const CPickListDialogElem::Item& item : items) item_ids_.push_back(item.id);
  SetElement(new CPickListDialogElem("", id, std::move(items), nullptr));
  SetObject(set, true);
}

CPickListDialogElem* TBrowsePropertyDialogElem::Picker() const {
  return static_cast<CPickListDialogElem*>(GetElement());
}

// The passed value is not used, as one value cannot stand for several slots; each object's slots
// are read here instead. The slot count comes from the first object and is applied to all. Objects
// holding 5, 9 and 9, 5 count as different, because order is part of the choice, and an object
// that cannot be read also leads to an empty list.
bool TBrowsePropertyDialogElem::ShowValue(const yq_com::bin_value&) {
  CPickListDialogElem* picker = Picker();
  if (picker == nullptr) return false;
  const auto& objects = GetObjects();
  slots_ = objects.empty() ? 0 : CountSlots(objects.front().Get(), GetPropID());
  std::optional<std::vector<int32_t>> common;
  for (const auto& object : objects) {
    std::optional<std::vector<int32_t>> ids = ReadChosen(object.Get());
    if (!ids || (common && *common != *ids)) {
      common = std::vector<int32_t>();  // the objects differ: show none
      break;
    }
    common = std::move(ids);
  }
  picker->SetCapacity(slots_);
  picker->SetChosen(common.value_or(std::vector<int32_t>()));
  // Read back from the picker, so that the baseline is what it really holds and the element does
  // not start out dirty.
  shown_ids_ = picker->GetChosen();
  return true;
}

bool TBrowsePropertyDialogElem::IsDirty() const {
  // Order counts here as well: moving a chosen item makes the element dirty. When differing
  // objects are shown as an empty choice, leaving it alone is not a change, and they keep their
  // own values.
  return !IsReadOnly() && Picker() != nullptr && Picker()->GetChosen() != shown_ids_;
}

std::optional<std::vector<int32_t>> TBrowsePropertyDialogElem::ReadChosen(IPropertyObject* object) const {
  if (style_ != kBrowsePositions) return ReadIds(object, GetPropID(), slots_);
  // Each slot holds the position of its item. With item ids 10, 20, 30 and slots 1, 0xFFFF, 0, the
  // pairs are (1, 10) and (0, 30), which sort to the ids 30, 10. Position 0 is a real place here,
  // not an end mark as in ReadIds.
  std::vector<std::pair<int64_t, int32_t>> placed;  // position, item id
  for (size_t i = 0; i < slots_ && i < item_ids_.size(); ++i) {
    TStoredBinValue v;
    if (object->get_Value(GetPropID(), &v, static_cast<int32_t>(i)) != S_OK) return std::nullopt;
    std::optional<int64_t> position = ValueAsInteger(v);
    if (position && *position != 0xFFFF) placed.emplace_back(*position, item_ids_[i]);
  }
  // The stable sort keeps items with equal positions in item order.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int32_t> ids;
  for (const auto& [position, id] : placed) ids.push_back(id);
  return ids;
}

std::vector<TStoredBinValue> TBrowsePropertyDialogElem::SlotValues(const std::vector<int32_t>& ids) const {
  _bin_value_descr one = GetValueDescr();
  // Each slot is converted and written separately, so the descriptor is narrowed to a single
  // element.
  one.count = 1;
  std::vector<TStoredBinValue> values;
  for (size_t i = 0; i < slots_; ++i) {
    // In the plain style the ids fill the first slots and 0 the rest: 5, 9 over four slots becomes
    // 5, 9, 0, 0, and ReadIds stops at the first 0.
    int64_t slot = i < ids.size() ? ids[i] : 0;
    if (style_ == kBrowsePositions) {
      // In the positions style an item that is not chosen gets 0xFFFF, and a chosen one its index
      // in `ids`. The ids 30, 10 over items 10, 20, 30 give 1, 0xFFFF, 0 again.
      slot = 0xFFFF;
      const auto chosen = i < item_ids_.size() ? std::find(ids.begin(), ids.end(), item_ids_[i]) : ids.end();
      if (chosen != ids.end()) slot = chosen - ids.begin();
    }
    TStoredBinValue v;
    if (!IntegerAsValue(slot, one, &v)) return {};
    values.push_back(std::move(v));
  }
  return values;
}

HRESULT TBrowsePropertyDialogElem::CheckCurrentInput() const {
  if (!IsDirty()) return S_OK;
  const std::vector<int32_t>& ids = Picker()->GetChosen();
  const std::vector<TStoredBinValue> values = SlotValues(ids);
  // More chosen ids than slots would be cut off without notice, and a size mismatch means that
  // SlotValues failed to convert a value.
  if (ids.size() > slots_ || values.size() != slots_) return E_INVALIDARG;
  for (const auto& object : GetObjects())
    for (size_t i = 0; i < values.size(); ++i) {
      const HRESULT hr = object->IsValidValue(GetPropID(), values[i], static_cast<int32_t>(i));
      // A success code other than S_OK, such as S_FALSE, also means refusal and becomes
      // E_INVALIDARG, so callers see a failure.
      if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
    }
  return S_OK;
}

bool TBrowsePropertyDialogElem::SaveData() {
  if (!IsDirty()) return true;
  // All objects are asked before the first write, so a value that one of them refuses changes
  // none.
  if (CheckCurrentInput() != S_OK) return false;
  const std::vector<TStoredBinValue> values = SlotValues(Picker()->GetChosen());
  POExecutionContext* ctx = GetContext() != nullptr ? GetContext() : CurrentContext();
  for (const auto& object : GetObjects())
    for (size_t i = 0; i < values.size(); ++i)
      if (FAILED(object->set_Value(GetPropID(), values[i], static_cast<int32_t>(i), 1, ctx))) return false;
  // The baseline moves on only after every write has succeeded; after a failure the element still
  // counts as dirty.
  shown_ids_ = Picker()->GetChosen();
  return true;
}

bool TBrowsePropertyDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "TBrowsePropertyDialogElem" || TBasePropertyDialogElem::IsClassOf(class_name);
}

HRESULT TBrowsePropertyDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                         uint32_t flags, IUnknown* environment,
                                                         POExecutionContext* ctx, IDialogElement** out) {
  HRESULT hr = CheckOutput(set, out);
  if (hr != S_OK) return hr;
  // The class is looked up only when the creator was given none, and is held until the items are
  // copied below. Without a TEnumFlagPropertyClass the picker has no items.
  ComPtr<IPropertyClass> own = items_ == nullptr ? ClassOfProperty(set, id) : nullptr;
  TEnumFlagPropertyClass* cls = items_ != nullptr ? items_ : dynamic_cast<TEnumFlagPropertyClass*>(own.Get());
  std::vector<CPickListDialogElem::Item> items;
  if (cls != nullptr)
    for (const TEnumFlagItem& item : cls->GetItems()) items.push_back({item.caption, static_cast<int32_t>(item.value)});
  return CreateBasePropertyDialogComElem(
      new TBrowsePropertyDialogElem(set, target, id, flags, environment, ctx, std::move(items), style_), nullptr, out);
}
