// "Arrange tables by selection": a check command that switches the host
// option "Arrange Tables By Selection" and applies the current selection
// again so the views take the new state up at once; when the selection
// cannot be applied the option goes back to what it was.
#pragma once

#include "select/frame/select_command.h"

inline constexpr const char* kArrangeTablesKey = "Arrange Tables By Selection";

class CArrangeTablesBySelCmd : public TSelectCommandBase, public CComCoClass<CArrangeTablesBySelCmd> {
 public:
  CArrangeTablesBySelCmd();
  KV_SELECT_COMMAND_CLASS(CArrangeTablesBySelCmd, select_scripts::kArrangeTables)

 protected:
  // The stored option as the check mark (0x2); S_FALSE without a
  // selection, else the framework's answer.
  HRESULT can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                      IUnknown* environment) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
};
