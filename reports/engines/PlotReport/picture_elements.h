// The editors of a picture item's options: whole-number fields for the
// width and height (1 to 3000) for one item or several at once, and, for
// one item only, the "Use Original Size" check box, which greys out the
// two fields while it is ticked (when its window is made, when the user
// clicks it, and when the item's property 12 changes).
#pragma once

#include "platform/dialogs/number_elements.h"
#include "platform/dialogs/property_element.h"
#include "platform/framework/propclass/property_class.h"

class CPictureWidthDialogElem : public CIntDialogElem {
 public:
  CPictureWidthDialogElem(YString name, int32_t id, IUnknown* environment);
};

class CPictureHeightDialogElem : public CIntDialogElem {
 public:
  CPictureHeightDialogElem(YString name, int32_t id, IUnknown* environment);
};

class TUseOriginalSizePropeptyDialogElem : public TBasePropertyDialogElem {
 public:
  TUseOriginalSizePropeptyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                                     IUnknown* environment, POExecutionContext* ctx);
  bool CreateElem(HWND parent) override;

 protected:
  void OnSelfChange() override { EnableSizeFields(); }
  void OnPropertyChange(int32_t id, const yq_com::bin_value& value) override;

 private:
  void EnableSizeFields();
};

// The property classes of the three options, each with its editor.
class TPictureWidthPropClass : public TPropertyClass {
 public:
  TPictureWidthPropClass();
};
class TPictureHeightPropClass : public TPropertyClass {
 public:
  TPictureHeightPropClass();
};
class TUseOriginalSizePropertyClass : public TPropertyClass {
 public:
  TUseOriginalSizePropertyClass();
};
