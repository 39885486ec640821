/*
 * Flips a stored option and then sets the current selection again so that the change shows. The
 * command keeps no copy of the option: can_execute and execute both read it from the options
 * store, so the check mark follows any other writer of the same key.
 */
#include "select/arrange/arrange_tables_command.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/framework/options_store.h"
#include "select/frame/select_settings.h"
#include "select/frame/selection_access.h"

namespace {
constexpr uint32_t kCheckedState = 0x2;
}

CArrangeTablesBySelCmd::CArrangeTablesBySelCmd() {
  Init(LoadModuleString(select_strings::kArrangeTablesMenu), LoadModuleString(select_strings::kArrangeTablesComment),
       kSelectGroup, 0, kArrangeTablesCommandId, 0, 0, 0, GetModuleInstance(), GUID_NULL);
  SetHelpID(0, kArrangeTablesHelpId);
}

HRESULT CArrangeTablesBySelCmd::can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                                            IUnknown* environment) {
  // The option is read only when the caller asks for state flags.
  const bool checked =
      state_flags != nullptr && ReadBoolSetting(environment, kArrangeTablesKey, false, CLSID_Options);
  // An empty selection is answered here without the base class, yet the check mark is still
  // reported.
  if (selection == nullptr || selection->count() == 0) {
    if (state_flags != nullptr) *state_flags = checked ? kCheckedState : 0;
    return S_FALSE;
  }
  const HRESULT hr = TPropertyObjectCommand::can_execute(selection, sub_id, state_flags, environment);
  // Added after the base class call, which receives the same flags and could overwrite the bit.
  if (state_flags != nullptr && checked) *state_flags |= kCheckedState;
  return hr;
}

HRESULT CArrangeTablesBySelCmd::execute(IPropertyObjectSet*, int32_t, uint32_t, IUnknown* environment, IUnknown*,
                                        IPropStorage*, IUnknown**) {
  ComPtr<IPropertyObjectSelectionSource> source;
  HRESULT hr = kvselect::FindSelectionSource(environment, source);
  // A search that succeeds without a source becomes E_INVALIDARG.
  if (FAILED(hr) || !source) return FAILED(hr) ? hr : E_INVALIDARG;
  ComPtr<IPropertyObjectSet> selected;
  if (FAILED(hr = source->GetSelection(&selected))) return hr;
  const bool old_state = ReadBoolSetting(environment, kArrangeTablesKey, false, CLSID_Options);
  // Written before SetSelection, so that whatever reacts to the selection already reads the new
  // value.
  kvselect::WriteBoolSetting(environment, kArrangeTablesKey, !old_state);
  hr = source->SetSelection(environment, selected.Get(), kSelectReplace, 0, 0);
  if (FAILED(hr)) kvselect::WriteBoolSetting(environment, kArrangeTablesKey, old_state);
  return hr;
}
