// The grid-to-ground dialog: the grid-to-ground object's property page,
// with a choice between fixing the ground system by its origin point and
// giving its parameters.
#pragma once

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/element_dialog.h"
#include "project/dialogs/property_page_elem.h"
#include "project/dialogs/radio_group_elem.h"

class CGridToGroundDialog : public CElementDialog {
 public:
  CGridToGroundDialog(HWND parent, YString title, IPropertyObjectSet* set, IUnknown* environment,
                      POExecutionContext* ctx);
  ~CGridToGroundDialog() override;

  // Shows the tab of the chosen way (the first when the objects are no
  // grid-to-ground objects) and lets only that tab be edited.
  void SwitchPage();
  // Writes what the dialog took: choosing the parameters drops the origin
  // point of every object. False when a write is refused.
  bool SaveStep();
  bool IsChanged() const;

  bool IsGridToGround() const { return grid_to_ground_; }
  int32_t GetInitialSelection() const { return initial_selection_; }
  CPropertyPageElem* GetPage() const { return page_; }
  CRadioGroupElem* GetRadioGroup() const { return radio_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int32_t id, int32_t code) override;

 private:
  // What the group took (for saving), or what its buttons show (for the
  // tabs); 0 when there are no buttons.
  int32_t SavedSelection() const;
  int32_t ShownSelection() const;

  ComPtr<IPropertyObjectSet> set_;
  ComPtr<IUnknown> environment_;
  POExecutionContext* ctx_;
  CButtonDialogElem* ok_ = nullptr;
  CButtonDialogElem* cancel_ = nullptr;
  CRadioGroupElem* radio_ = nullptr;
  CPropertyPageElem* page_ = nullptr;
  bool grid_to_ground_ = false;
  int32_t initial_selection_ = 0;
};
