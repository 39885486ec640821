// The properties dialog the framework builds for a set of objects from the
// dialog properties of their class: one page per page path, one group per
// section on it, one element per property made by its class's creator, in
// the order of the properties' numbers. OK writes every changed value in
// one execution context; Cancel writes nothing.
#pragma once

#include <vector>

#include "platform/dialogs/dialog_com_element.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/dialogs/property_element.h"
#include "platform/framework/propclass/property_sheet.h"

class CPropertiesDialog : public CElementDialog {
 public:
  struct Group {
    YString caption;
    CContainerDialogElem* elem;
  };
  struct Page {
    YString path;
    CContainerDialogElem* elem;
    std::vector<Group> groups;
  };

  CPropertiesDialog(HWND parent, YString caption, IPropertyObjectSet* set, IUnknown* environment, bool flag,
                    POExecutionContext* ctx);
  ~CPropertiesDialog() override;

  // Makes the elements; false when the set holds no object or its class
  // shows no property.
  bool Build();
  const std::vector<Page>& GetPages() const { return pages_; }
  // The element made for property id, null when none was made.
  CDialogElement* GetPropertyElement(int32_t id) const;

 protected:
  // Takes the controls' data, checks every editor before anything is
  // written, then saves all in one context; a refused write undoes the
  // others and keeps the dialog open.
  void OnOK() override;

 private:
  CContainerDialogElem* GroupFor(const TSectionName& section);

  ComPtr<IPropertyObjectSet> set_;
  ComPtr<IUnknown> environment_;
  POExecutionContext* ctx_;
  std::vector<Page> pages_;
  std::vector<std::pair<int32_t, ComPtr<IDialogElement>>> elements_;
};

// The properties dialog of the objects of `set`, for the caller to run
// (DoModal) and delete; null when there is nothing to show. With no
// context given, OK writes in a context of its own named by the caption.
CElementDialog* CreatePropertiesDialog(HWND parent, const YString& caption, IPropertyObjectSet* set,
                                       IUnknown* environment, bool flag, int32_t unused1, int32_t unused2,
                                       POExecutionContext* ctx);
