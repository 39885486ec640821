// A tabbed property page of a set of objects, built from the dialog
// properties of their class: one tab per section, holding the editors of
// the section's properties in the order of their numbers. Properties
// without a section are left to whoever shows the page.
#pragma once

#include <vector>

#include "platform/dialogs/choice_element.h"
#include "platform/dialogs/dialog_com_element.h"
#include "platform/dialogs/property_element.h"

class CPropertyPageElem : public CContainerDialogElem {
 public:
  CPropertyPageElem(YString title, IPropertyObjectSet* set, IUnknown* environment, POExecutionContext* ctx);
  ~CPropertyPageElem() override;

  // Makes the tabs and editors; false when the set holds no object.
  bool Build();
  int32_t GetPageCount() const { return static_cast<int32_t>(pages_.size()); }
  // The container of tab `index`, null past the last.
  CContainerDialogElem* GetPageElem(int32_t index) const;
  CChoiceDialogElem* GetTabElem() const { return tabs_; }
  void SelectTab(int32_t index);
  // The editor made for property id, null when none.
  TBasePropertyDialogElem* GetPropertyElement(int32_t id) const;
  // Whether an editor of any tab holds a change.
  bool IsModified() const;
  // Every editor of tab `index`.
  std::vector<TBasePropertyDialogElem*> GetPageEditors(int32_t index) const;
  const YString& GetTitle() const { return title_; }

 private:
  struct Editor {
    int32_t id;
    int32_t page;
    ComPtr<IDialogElement> face;
  };
  YString title_;
  ComPtr<IPropertyObjectSet> set_;
  ComPtr<IUnknown> environment_;
  POExecutionContext* ctx_;
  CChoiceDialogElem* tabs_ = nullptr;
  std::vector<CContainerDialogElem*> pages_;
  std::vector<Editor> editors_;
};

// The page of the objects of `set` (null when there are none), for the
// caller to place and own.
CPropertyPageElem* CreatePropertyPage(const YString& title, int32_t style, IPropertyObjectSet* set,
                                      IUnknown* environment, POExecutionContext* ctx, int32_t unused1,
                                      int32_t unused2, bool flag);
