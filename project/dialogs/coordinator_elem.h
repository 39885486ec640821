// The invisible coordinator of the project's sheet: it shows nothing and
// keeps the entries of the datum (29) and of the grid-to-ground object (30)
// usable only where the chosen coordinate system (28) allows them.
#pragma once

#include "platform/dialogs/element_creators.h"

class TCoordinatorDialogElem : public TBasePropertyDialogElem {
 public:
  TCoordinatorDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx);

  bool CreateElem(HWND parent) override;
  // Nothing to take or show, and never a change to save.
  bool TransferElemData(bool) override { return true; }
  bool IsDirty() const override { return false; }
  bool IsClassOf(std::string_view class_name) const override;

  // Enables the other entries for the coordinate system `system` (none
  // allowed).
  void Update(IPropertyObject* system);

 protected:
  void OnPropertyChange(int32_t id, const yq_com::bin_value& value) override;
  bool ShowValue(const yq_com::bin_value&) override { return true; }
  bool ReadEditedValue(TStoredBinValue*) const override { return false; }
};

class TCoordinatorDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx, IDialogElement** out) override;
};
