#include "platform/framework/propclass/property_class.h"

#include <algorithm>

#include "platform/framework/propclass/value_text.h"

TPropertyClass::TPropertyClass(IMeasureUnit* unit, TPropertyDialogElemCreator* creator)
    : unit_(unit), creator_(creator) {}

TPropertyClass::~TPropertyClass() = default;

void TPropertyClass::SetElemCreator(TPropertyDialogElemCreator* creator) { creator_.reset(creator); }

void TPropertyClass::SendPost(IUnknown* object) {
  IUnknown* self = static_cast<IPropertyClass*>(this);
  // Hold the class: a listener may let go of the last other reference.
  ComPtr<IUnknown> hold(self);
  // A listener may advise or unadvise while it is told: tell those listed
  // when the post starts and still listed when their turn comes.
  std::vector<TPOPostTarget*> targets = listeners_;
  TModifyPost post(kPropertyClassChanged, object, nullptr, self);
  for (TPOPostTarget* t : targets)
    if (std::find(listeners_.begin(), listeners_.end(), t) != listeners_.end()) t->ReceivePost(post);
}

HRESULT TPropertyClass::AdvisePost(TPOPostTarget* target) {
  if (target == nullptr) return E_POINTER;
  listeners_.push_back(target);
  return S_OK;
}

HRESULT TPropertyClass::UnadvisePost(TPOPostTarget* target) {
  auto it = std::find(listeners_.begin(), listeners_.end(), target);
  if (it == listeners_.end()) return S_FALSE;
  listeners_.erase(it);
  return S_OK;
}

HRESULT TPropertyClass::as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr&,
                                uint32_t flags, IUnknown*) {
  return ValueToText(value, flags, text);
}

HRESULT TPropertyClass::from_text(const YString& text, yq_com::bin_value* value, const _bin_value_descr& descr,
                                  uint32_t, IUnknown*) {
  return TextToValue(text, descr, value);
}

HRESULT TPropertyClass::get_meas_unit(IUnknown*, IMeasureUnit** out) {
  if (out == nullptr) return E_POINTER;
  *out = unit_.Get();
  if (*out == nullptr) return S_FALSE;
  (*out)->AddRef();
  return S_OK;
}
