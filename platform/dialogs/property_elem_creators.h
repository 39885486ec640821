// The element creators of a module's own dialog elements: one that makes
// an element which is itself a property editor (E is built with the
// creator's arguments), and one that wraps a plain element E (built with an
// empty name, the property id and the environment) in a property editor.
// Both hand the framework the editor's COM face, answer E_POINTER for a
// null set or output and, when told to edit one object only, S_FALSE and
// no element for a set of two or more.
#pragma once

#include "platform/dialogs/dialog_com_element.h"
#include "platform/dialogs/property_element.h"

// A property editor that shows an E (empty name, the property id as its
// control id, the environment) and loads the selected objects' value.
template <class E>
class TUsualPropeptyDialogElem : public TBasePropertyDialogElem {
 public:
  TUsualPropeptyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                           IUnknown* environment, POExecutionContext* ctx)
      : TBasePropertyDialogElem(set, target, id, flags, environment, ctx) {
    if (GetElement() == nullptr) SetElement(new E("", id, environment));
    SetObject(set, true);
  }
};

template <class E>
class TBasePropertyDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  TBasePropertyDialogElemCreator(bool several_allowed, TStdDialogElemHook* hook = nullptr)
      : several_allowed_(several_allowed), hook_(hook) {}

  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx, IDialogElement** out) override {
    if (out == nullptr || set == nullptr) return E_POINTER;
    *out = nullptr;
    if (!several_allowed_ && set->count() >= 2) return S_FALSE;
    return CreateBasePropertyDialogComElem(new E(set, target, id, flags, environment, ctx), hook_, out);
  }
  bool SeveralAllowed() const { return several_allowed_; }

 private:
  bool several_allowed_;
  TStdDialogElemHook* hook_;
};

template <class E>
class TUsualPropertyDialogElemCreator : public TBasePropertyDialogElemCreator<TUsualPropeptyDialogElem<E>> {
 public:
  using TBasePropertyDialogElemCreator<TUsualPropeptyDialogElem<E>>::TBasePropertyDialogElemCreator;
};
