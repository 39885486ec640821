// The automatic-import row of the options dialog: the "Use auto import"
// switch and the "Setup" button that opens the automatic-import settings.
// The switch is written to the options (property 44) only when the dialog
// saves, never while the user clicks.
#pragma once

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/element_creators.h"
#include "platform/framework/posts.h"

// Runs the automatic-import settings dialog modally over an environment.
// The automatic-import side of the module owns that dialog and installs
// the runner; without one, Setup opens nothing.
using AutoImportSettingsRunner = void (*)(IUnknown* environment);
void SetAutoImportSettingsRunner(AutoImportSettingsRunner runner);

class CAutoImportDialogElem : public CContainerDialogElem, public TPOPostTarget {
 public:
  CAutoImportDialogElem(YString name, int32_t id, IPropertyObject* object, IUnknown* environment);

  // The switch no longer says what the options hold.
  bool IsDirty() const;
  // Writes the switch into the options as one byte (1 checked, 0 not).
  bool SaveData() override;
  bool CreateElem(HWND parent) override;
  bool OnCommand(int32_t id, int32_t code) override;
  HRESULT ReceivePostC(const TModifyPost&) override { return S_OK; }

  CCheckDialogElem* GetUseAutoImportBox() const { return use_; }
  CButtonDialogElem* GetSetupButton() const { return setup_; }

 private:
  uint8_t StoredSwitch() const;
  // Setup is usable exactly while the switch is on.
  void UpdateCommandState();
  void OnSetup();

  ComPtr<IUnknown> environment_;
  ComPtr<IPropertyObject> object_;
  CCheckDialogElem* use_ = nullptr;
  CButtonDialogElem* setup_ = nullptr;
};

// In the properties dialog, the row above for exactly one options object;
// elsewhere the framework's own creators.
class CAutoImportPropertyDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx, IDialogElement** out) override;

 private:
  TObjListPropertyDialogElemCreator object_list_{nullptr, 0, true, nullptr};
  TStdPropertyDialogElemCreator standard_{nullptr, true};
};
