#include "platform/dialogs/property_element.h"

#include "platform/framework/propclass/value_text.h"

namespace {

IPropertyObject* AsObject(IUnknown* unknown) {
  ComPtr<IPropertyObject> object;
  if (unknown != nullptr) unknown->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut());
  return object.Get();  // the post's sender holds it
}

// A value of another integer width, or a bool, fits an integer property.
bool ToPropertyType(const _bin_value_descr& descr, TStoredBinValue* value) {
  if (value->GetType() == kBinNone || value->GetDescr() == descr) return true;
  std::optional<int64_t> n = ValueAsInteger(*value);
  TStoredBinValue converted;
  if (!n || !IntegerAsValue(*n, descr, &converted)) return false;
  *value = converted;
  return true;
}

TBasePropertyDialogElem* Search(CDialogElement* elem, int32_t id) {
  if (auto* editor = dynamic_cast<TBasePropertyDialogElem*>(elem); editor != nullptr && editor->GetPropID() == id)
    return editor;
  auto* container = dynamic_cast<CContainerDialogElem*>(elem);
  if (container == nullptr) return nullptr;
  for (int32_t r = 0; r < container->GetRowsCount(); ++r)
    for (int32_t i = 0; i < container->GetItemCount(r); ++i)
      if (TBasePropertyDialogElem* found = Search(container->GetItem(r, i), id)) return found;
  return nullptr;
}

}  // namespace

TBasePropertyDialogElem::TBasePropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                 uint32_t flags, IUnknown* environment, POExecutionContext* ctx)
    : CProxyDialogElem("", id, flags, nullptr), set_(set), target_(target), environment_(environment), ctx_(ctx) {}

TBasePropertyDialogElem::~TBasePropertyDialogElem() { ForgetObjects(); }

void TBasePropertyDialogElem::ForgetObjects() {
  events_.DetachAll();
  if (class_) class_->UnadvisePost(this);
  class_.Reset();
  objects_.clear();
}

void TBasePropertyDialogElem::SetObject(IPropertyObjectSet* set, bool attach) {
  ForgetObjects();
  set_ = set;
  if (set != nullptr) {
    for (uint32_t i = 0; i < set->count(); ++i) {
      ComPtr<IPropertyObject> object;
      if (set->get_at(i, &object) == S_OK && object) objects_.push_back(object);
    }
  }
  if (!objects_.empty()) {
    if (IPropertyObjectFactory* factory = objects_.front()->GetMapFactory())
      if (IUnknown* c = factory->get_class(GetPropID())) c->QueryInterface(IID_OF(IPropertyClass), class_.AsVoidOut());
  }
  if (attach) {
    for (auto& object : objects_) events_.Attach(object.Get());
    if (class_) class_->AdvisePost(this);
  }
  if (IsReadOnly())
    if (CDialogElement* inner = GetElement()) inner->EnableElem(false);
  Refresh();
  OnSetObject();
}

_bin_value_descr TBasePropertyDialogElem::GetValueDescr() const {
  _bin_value_descr descr{};
  if (!objects_.empty())
    if (IPropertyObjectFactory* factory = objects_.front()->GetMapFactory()) factory->get_PropType(GetPropID(), &descr);
  return descr;
}

void TBasePropertyDialogElem::Refresh() {
  TStoredBinValue common;
  bool first = true;
  for (auto& object : objects_) {
    TStoredBinValue v;
    if (object->get_Value(GetPropID(), &v, 0) != S_OK) {
      common = TStoredBinValue();
      break;
    }
    if (first) {
      common = v;
      first = false;
    } else if (!common.SameAs(v)) {
      common = TStoredBinValue();  // the objects differ: show nothing
      break;
    }
  }
  ShowValue(common);
  shown_ = TStoredBinValue();
  if (!ReadEditedValue(&shown_)) shown_ = TStoredBinValue();
}

bool TBasePropertyDialogElem::ShowValue(const yq_com::bin_value& value) {
  CDialogElement* inner = GetElement();
  return inner != nullptr && inner->SetBinValue(value);
}

bool TBasePropertyDialogElem::ReadEditedValue(TStoredBinValue* out) const {
  CDialogElement* inner = GetElement();
  return inner != nullptr && inner->GetBinValue(*out);
}

bool TBasePropertyDialogElem::ReadTypedEdit(TStoredBinValue* out) const {
  return ReadEditedValue(out) && ToPropertyType(GetValueDescr(), out);
}

bool TBasePropertyDialogElem::IsDirty() const {
  if (IsReadOnly()) return false;
  TStoredBinValue now;
  if (!ReadEditedValue(&now)) now = TStoredBinValue();
  return !now.SameAs(shown_);
}

bool TBasePropertyDialogElem::IsValidCurrentInput() const { return CheckCurrentInput() == S_OK; }

HRESULT TBasePropertyDialogElem::CheckCurrentInput() const {
  if (!IsDirty()) return S_OK;
  TStoredBinValue v;
  if (!ReadTypedEdit(&v)) return MakeHResult(0x80040401u);
  // An editor left empty empties the property: whether the objects allow
  // that, emptying them says.
  if (v.GetType() == kBinNone) return S_OK;
  for (auto& object : objects_) {
    const HRESULT hr = object->IsValidValue(GetPropID(), v, 0);
    if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
  }
  return S_OK;
}

bool TBasePropertyDialogElem::SaveData() {
  if (!IsDirty()) return true;
  TStoredBinValue v;
  if (!ReadTypedEdit(&v)) return false;
  POExecutionContext* ctx = ctx_ != nullptr ? ctx_ : CurrentContext();
  // Our own writes come back as posts; the value is ours already.
  saving_ = true;
  bool ok = true;
  for (auto& object : objects_) {
    ok = SUCCEEDED(v.GetType() == kBinNone ? object->SetEmpty(GetPropID(), 0, 1, ctx)
                                           : object->set_Value(GetPropID(), v, 0, 1, ctx));
    if (!ok) break;
  }
  saving_ = false;
  if (ok && !ReadEditedValue(&shown_)) shown_ = TStoredBinValue();
  return ok;
}

bool TBasePropertyDialogElem::IsBound(IUnknown* object) const {
  for (auto& o : objects_)
    if (static_cast<IUnknown*>(o.Get()) == object) return true;
  return false;
}

HRESULT TBasePropertyDialogElem::ReceivePostC(const TModifyPost& post) {
  if (class_ && post.GetSource() == static_cast<IUnknown*>(class_.Get())) {
    if (!IsDirty()) Refresh();
    return S_OK;
  }
  if (post.GetAction() <= 0 || !IsBound(post.GetObject())) return S_OK;
  OnPropertyChangeFromPost(post);
  return S_OK;
}

void TBasePropertyDialogElem::OnPropertyChangeFromPost(const TModifyPost& post) {
  IPropertyObject* object = AsObject(post.GetObject());
  if (object == nullptr) return;
  TStoredBinValue value;
  if (object->get_Value(post.GetAction(), &value, 0) != S_OK) value = TStoredBinValue();
  OnPropertyChange(post.GetAction(), value);
}

void TBasePropertyDialogElem::OnPropertyChange(int32_t id, const yq_com::bin_value&) {
  if (id == GetPropID() && !saving_ && !IsDirty()) Refresh();
}

bool TBasePropertyDialogElem::OnCommand(int32_t id, int32_t code) {
  CDialogElement* inner = GetElement();
  if (code == BN_CLICKED && inner != nullptr && inner->FindElementById(id) != nullptr) {
    // What the user did is the element's value from here on.
    inner->TransferElemData(true);
    OnSelfChange();
  }
  return false;  // the dialog may want the click as well
}

bool TBasePropertyDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "TBasePropertyDialogElem" || CProxyDialogElem::IsClassOf(class_name);
}

TBasePropertyDialogElem* FindPropertyElement(CDialogElement* from, int32_t id) {
  if (from == nullptr) return nullptr;
  CDialogElement* top = from;
  while (top->GetParentElem() != nullptr) top = top->GetParentElem();
  return Search(top, id);
}

bool EnableOtherElement(CDialogElement* from, int32_t id, bool enable) {
  TBasePropertyDialogElem* other = FindPropertyElement(from, id);
  if (other == nullptr) return false;
  other->EnableElem(enable);
  return true;
}
