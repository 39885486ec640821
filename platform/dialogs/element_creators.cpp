#include "platform/dialogs/element_creators.h"

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/edit_element.h"
#include "platform/dialogs/value_field_elements.h"
#include "platform/framework/propclass/value_text.h"

namespace {

ComPtr<IPropertyObject> FirstObject(IPropertyObjectSet* set) {
  ComPtr<IPropertyObject> first;
  if (set != nullptr && set->count() > 0) set->get_at(0, &first);
  return first;
}

_bin_value_descr TypeOf(IPropertyObject* object, int32_t id) {
  _bin_value_descr descr{};
  if (object != nullptr)
    if (IPropertyObjectFactory* factory = object->GetMapFactory()) factory->get_PropType(id, &descr);
  return descr;
}

ComPtr<IPropertyClass> ClassOf(IPropertyObject* object, int32_t id) {
  ComPtr<IPropertyClass> cls;
  if (object != nullptr)
    if (IPropertyObjectFactory* factory = object->GetMapFactory())
      if (IUnknown* c = factory->get_class(id)) c->QueryInterface(IID_OF(IPropertyClass), cls.AsVoidOut());
  return cls;
}

HRESULT CheckSelection(IPropertyObjectSet* set, IDialogElement** out, bool several_allowed) {
  if (out != nullptr) *out = nullptr;
  if (set == nullptr || out == nullptr) return E_POINTER;
  if (!several_allowed && set->count() >= 2) return S_FALSE;
  return S_OK;
}

}  // namespace

TStdPropertyDialogElem::TStdPropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                                               IUnknown* environment, POExecutionContext* ctx)
    : TBasePropertyDialogElem(set, target, id, flags, environment, ctx) {
  ComPtr<IPropertyObject> first = FirstObject(set);
  ComPtr<IPropertyClass> cls = ClassOf(first.Get(), id);
  // A one-byte flag is a check box unless its class names its values.
  check_ = TypeOf(first.Get(), id) == _bin_value_descr{kBinUnsigned, 1, 1} && (!cls || cls->get_kind() == 0);
  const uint32_t type = TypeOf(first.Get(), id).type;
  if (check_) {
    SetElement(new CCheckDialogElem("", id, false, 0, nullptr));
  } else if (type == kBinFloat) {
    SetElement(new CDoubleDialogElem("", id, 0, nullptr));
  } else if (type == kBinText) {
    SetElement(new CStringDialogElem("", id, 0, nullptr));
  } else {
    SetElement(new CEditDialogElem("", id, 0, nullptr));
  }
  SetObject(set, true);
}

bool TStdPropertyDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "TStdPropertyDialogElem" || TBasePropertyDialogElem::IsClassOf(class_name);
}

bool TStdPropertyDialogElem::ShowValue(const yq_com::bin_value& value) {
  CDialogElement* inner = GetElement();
  if (inner == nullptr) return false;
  const bool empty = value.GetType() == kBinNone || value.GetData() == nullptr;
  if (check_) {
    if (empty) {
      static_cast<CCheckDialogElem*>(inner)->SetCheck(false);
      return true;
    }
    return inner->SetBinValue(value);
  }
  YString text;
  HRESULT hr = GetPropertyClass() != nullptr
                   ? GetPropertyClass()->as_text(&text, value, GetValueDescr(), 0, GetEnvironment())
                   : ValueToText(value, 0, &text);
  if (FAILED(hr)) text.clear();
  return inner->SetBinValue(TStoredBinValue::Text(text));
}

bool TStdPropertyDialogElem::ReadEditedValue(TStoredBinValue* out) const {
  CDialogElement* inner = GetElement();
  if (inner == nullptr) return false;
  if (check_) return inner->GetBinValue(*out);
  TStoredBinValue text;
  if (!inner->GetBinValue(text) || text.GetType() != kBinText) return false;
  const YString s = static_cast<const char*>(text.GetData());
  HRESULT hr = GetPropertyClass() != nullptr
                   ? GetPropertyClass()->from_text(s, out, GetValueDescr(), 0, GetEnvironment())
                   : TextToValue(s, GetValueDescr(), out);
  return SUCCEEDED(hr);
}

TEnumPropertyDialogElem::TEnumPropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                 uint32_t flags, IUnknown* environment, POExecutionContext* ctx,
                                                 TEnumPropertyClass* items, int32_t style)
    : TBasePropertyDialogElem(set, target, id, flags, environment, ctx) {
  std::vector<YString> texts;
  if (items != nullptr)
    for (uint32_t i = 0; i < items->GetItemCount(); ++i) texts.push_back(items->GetItem(i));
  SetElement(new CChoiceDialogElem("", id, std::move(texts), style, 0, nullptr));
  SetObject(set, true);
}

bool TEnumPropertyDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "TEnumPropertyDialogElem" || TBasePropertyDialogElem::IsClassOf(class_name);
}

bool TEnumPropertyDialogElem::ShowValue(const yq_com::bin_value& value) {
  CDialogElement* inner = GetElement();
  if (inner == nullptr) return false;
  std::optional<int64_t> n = ValueAsInteger(value);
  // A yes/no value of any non-zero byte is the second item.
  const auto* choice = static_cast<CChoiceDialogElem*>(inner);
  if (n && *n > 0 && choice->GetItems().size() == 2 && dynamic_cast<TYesNoPropertyClass*>(GetPropertyClass()))
    n = 1;
  if (n && inner->SetBinValue(TStoredBinValue::Of<int32_t>(kBinSigned, static_cast<int32_t>(*n)))) return true;
  return inner->SetBinValue(TStoredBinValue());  // nothing chosen
}

bool TEnumPropertyDialogElem::ReadEditedValue(TStoredBinValue* out) const {
  const auto* choice = static_cast<const CChoiceDialogElem*>(GetElement());
  if (choice == nullptr || choice->GetSelection() < 0) return false;
  return IntegerAsValue(choice->GetSelection(), GetValueDescr(), out);
}

HRESULT TStdPropertyDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                      uint32_t flags, IUnknown* environment, POExecutionContext* ctx,
                                                      IDialogElement** out) {
  HRESULT hr = CheckSelection(set, out, several_allowed_);
  if (hr != S_OK) return hr;
  return CreateBasePropertyDialogComElem(new TStdPropertyDialogElem(set, target, id, flags, environment, ctx), hook_,
                                         out);
}

HRESULT TEnumPropertyDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                       uint32_t flags, IUnknown* environment, POExecutionContext* ctx,
                                                       IDialogElement** out) {
  HRESULT hr = CheckSelection(set, out, true);
  if (hr != S_OK) return hr;
  TEnumPropertyClass* items = items_;
  ComPtr<IPropertyClass> own;
  if (items == nullptr) {
    own = ClassOf(FirstObject(set).Get(), id);
    items = dynamic_cast<TEnumPropertyClass*>(own.Get());
  }
  return CreateBasePropertyDialogComElem(
      new TEnumPropertyDialogElem(set, target, id, flags, environment, ctx, items, style_), hook_, out);
}

HRESULT TObjListPropertyDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t, int32_t id, uint32_t,
                                                          IUnknown*, POExecutionContext*, IDialogElement** out) {
  HRESULT hr = CheckSelection(set, out, several_allowed_);
  if (hr != S_OK) return hr;
  ComPtr<IPropertyObject> first = FirstObject(set);
  uint32_t flags = 0;
  if (first) first->GetMapFactory()->get_PropFlags(id, &flags);
  if ((flags & kPropFlagObject) == 0 || (flags & kPropFlagSet) != 0) return S_FALSE;
  return E_NOTIMPL;  // a list of the referenced class's objects is not offered yet
}
