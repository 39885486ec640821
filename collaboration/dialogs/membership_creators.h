// The element creators of the "Member of" and "Members" properties: in the
// properties dialog they make the membership editors, anywhere else they
// leave the property to the framework's own creators.
#pragma once

#include "platform/dialogs/element_creators.h"

class CMembershipPropertyDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* context,
                         POExecutionContext* ctx, IDialogElement** out) override;

 protected:
  virtual CDialogElement* MakeElement(int32_t id, IUnknown* context, IPropertyObject* edited) = 0;

 private:
  TObjListPropertyDialogElemCreator object_list_{nullptr, 0, true, nullptr};
  TStdPropertyDialogElemCreator standard_{nullptr, true};
};

class CGroupsPropertyDialogElemCreator : public CMembershipPropertyDialogElemCreator {
 protected:
  CDialogElement* MakeElement(int32_t id, IUnknown* context, IPropertyObject* edited) override;
};

class CUsersPropertyDialogElemCreator : public CMembershipPropertyDialogElemCreator {
 protected:
  CDialogElement* MakeElement(int32_t id, IUnknown* context, IPropertyObject* edited) override;
};
