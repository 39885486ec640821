// The library's element creators: the standard editor (a check box for a
// one-byte flag, else a text field written and read through the property
// class: a CDoubleDialogElem for a floating-point value, a
// CStringDialogElem for a text), the enumeration editor (a choice among the class's items) and
// the object-list creator.
#pragma once

#include "platform/dialogs/choice_element.h"
#include "platform/dialogs/dialog_com_element.h"
#include "platform/dialogs/property_element.h"
#include "platform/framework/propclass/enum_property_class.h"

// The standard editor of a property.
class TStdPropertyDialogElem : public TBasePropertyDialogElem {
 public:
  TStdPropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx);
  bool IsClassOf(std::string_view class_name) const override;

 protected:
  bool ShowValue(const yq_com::bin_value& value) override;
  bool ReadEditedValue(TStoredBinValue* out) const override;

 private:
  bool check_ = false;
};

// A choice among the items of an enumeration class; the value is the
// item's index in the property's integer type.
class TEnumPropertyDialogElem : public TBasePropertyDialogElem {
 public:
  TEnumPropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                          IUnknown* environment, POExecutionContext* ctx, TEnumPropertyClass* items, int32_t style);
  bool IsClassOf(std::string_view class_name) const override;

 protected:
  bool ShowValue(const yq_com::bin_value& value) override;
  bool ReadEditedValue(TStoredBinValue* out) const override;
};

// The creators answer E_POINTER for a null set or output, and S_FALSE (no
// element) for a selection of several objects when they edit one only.
class TStdPropertyDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  TStdPropertyDialogElemCreator(TStdDialogElemHook* hook, bool several_allowed)
      : hook_(hook), several_allowed_(several_allowed) {}
  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx, IDialogElement** out) override;

 private:
  TStdDialogElemHook* hook_;
  bool several_allowed_;
};

class TEnumPropertyDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  // Over the class whose items are offered (not held: the class owns its
  // creator); null takes the items of the property's own class.
  TEnumPropertyDialogElemCreator(TEnumPropertyClass* items, int32_t style, TStdDialogElemHook* hook)
      : items_(items), style_(style), hook_(hook) {}
  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx, IDialogElement** out) override;

 private:
  TEnumPropertyClass* items_;
  int32_t style_;
  TStdDialogElemHook* hook_;
};

// Edits object references only: S_FALSE for any other property, so that a
// module's creator goes on to the standard one.
class TObjListPropertyDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  TObjListPropertyDialogElemCreator(TStdDialogElemHook* hook, int32_t style, bool several_allowed, IUnknown* filter)
      : hook_(hook), style_(style), several_allowed_(several_allowed), filter_(filter) {}
  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx, IDialogElement** out) override;

 private:
  // Kept for the list element, which is not offered yet (create_element).
  [[maybe_unused]] TStdDialogElemHook* hook_;
  [[maybe_unused]] int32_t style_;
  bool several_allowed_;
  [[maybe_unused]] IUnknown* filter_;
};
