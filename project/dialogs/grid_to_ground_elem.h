// The grid-to-ground row of the project's property sheet: the object's "in
// use" switch and a button that opens the grid-to-ground dialog.
#pragma once

#include <memory>

#include "platform/dialogs/element_creators.h"
#include "project/dialogs/grid_to_ground_dialog.h"

class TGridToGroundElem : public CContainerDialogElem {
 public:
  // set: the grid-to-ground objects edited.
  TGridToGroundElem(YString name, int32_t id, IPropertyObjectSet* set, IUnknown* environment,
                    POExecutionContext* ctx);
  ~TGridToGroundElem() override;

  bool SaveData() override;
  // Disabling the row switches grid-to-ground off.
  void EnableElem(bool enable) override;
  bool GetBinValue(yq_com::bin_value& value) const override;
  bool OnCommand(int32_t id, int32_t code) override;
  bool IsModified() const;

  // The editor of "in use" (a new reference), none when the class shows
  // no such property.
  ComPtr<IDialogElement> GetInUseElement() const { return in_use_; }
  // The editor of another property: the one of the dialog's page (the
  // dialog is made for it when needed).
  CDialogElement* FindOtherElement(int32_t id);
  // Opens the dialog (made on first use); answers how it ended.
  int32_t OpenDialog();
  CGridToGroundDialog* GetDialog() const { return dialog_.get(); }

 private:
  CGridToGroundDialog* EnsureDialog();

  ComPtr<IPropertyObjectSet> set_;
  ComPtr<IUnknown> environment_;
  ComPtr<IDialogElement> in_use_;
  std::unique_ptr<CGridToGroundDialog> dialog_;
  POExecutionContext* ctx_;
};

// The editor of the project's grid-to-ground object (property 30): it
// edits the object held there, not which object is held.
class TGridToGroundDialogElem : public TBasePropertyDialogElem {
 public:
  TGridToGroundDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                          IUnknown* environment, POExecutionContext* ctx);

  TGridToGroundElem* GetGridToGroundElem() const { return static_cast<TGridToGroundElem*>(GetElement()); }
  bool SaveData() override;
  void EnableElem(bool enable) override;
  // The sheet's input check reads a dirty editor as a new value of its
  // own property; this row never replaces the object, so it reports its
  // changes through IsModified instead.
  bool IsDirty() const override { return false; }
  bool IsModified() const;
  CDialogElement* FindOtherElement(int32_t id);
  bool IsClassOf(std::string_view class_name) const override;

 protected:
  bool ShowValue(const yq_com::bin_value&) override { return true; }
  bool ReadEditedValue(TStoredBinValue*) const override { return false; }
};

class TGridToGroundDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx, IDialogElement** out) override;
};
