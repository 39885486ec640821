// Select All, Select None and Invert Selection: the host's common object
// filter (which lets every object pass) handed to the view's selection
// source with the command's mode: add, remove or invert every candidate.
// No dialog, no settings; a view without a source is left as it was.
#pragma once

#include "select/frame/select_command.h"

class TWholeSelectionCommand : public TSelectCommandBase {
 protected:
  TWholeSelectionCommand(const TSelectCommandRow& row, int32_t mode);
  // E_POINTER without a result slot; S_OK otherwise, whatever the source
  // answers.
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;

 private:
  int32_t mode_;
};

class TSelectAllCommand : public TWholeSelectionCommand, public CComCoClass<TSelectAllCommand> {
 public:
  TSelectAllCommand();
  KV_SELECT_COMMAND_CLASS(TSelectAllCommand, select_scripts::kSelectAll)
};

class TSelectNoneCommand : public TWholeSelectionCommand, public CComCoClass<TSelectNoneCommand> {
 public:
  TSelectNoneCommand();
  KV_SELECT_COMMAND_CLASS(TSelectNoneCommand, select_scripts::kSelectNone)
};

class TInvertSelectionCommand : public TWholeSelectionCommand, public CComCoClass<TInvertSelectionCommand> {
 public:
  TInvertSelectionCommand();
  KV_SELECT_COMMAND_CLASS(TInvertSelectionCommand, select_scripts::kInvertSelection)
};
