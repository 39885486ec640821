// "Show related objects": 21 sub-commands, one per kind of object; run on
// a selection, each gathers the objects of its kind related to the
// selected ones and makes them the view's new selection. A sub-command
// applies only when every selected object is of a class it lists.
#pragma once

#include "select/frame/select_command.h"

class CShowRelatedObjectsCmd : public TSelectCommandBase, public CComCoClass<CShowRelatedObjectsCmd> {
 public:
  CShowRelatedObjectsCmd();
  KV_SELECT_COMMAND_CLASS(CShowRelatedObjectsCmd, select_scripts::kShowRelated)

  // S_OK when the object's class is listed for the sub id, else S_FALSE.
  virtual HRESULT IsApplicableTo(IPropertyObject* object, int32_t sub_id, IUnknown* environment);
  // The query of the object's class for the sub id (classes tried in
  // their order); S_FALSE when none applies.
  virtual HRESULT CollectRelated(IPropertyObject* object, int32_t sub_id, IPropertyObjectSet* result);

 protected:
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
};
