// Masks the password's edit field in the properties dialog: the field
// shows bullets while the property keeps the clear password (the server's
// digest check needs it).
#pragma once

#include "platform/dialogs/dialog_com_element.h"

class CRemoteUserPassDialogElemHook : public TStdDialogElemHook {
 public:
  // The one instance the module's standard creators share.
  static CRemoteUserPassDialogElemHook& Instance();
  // Sets the password style on the text edit field of a standard editor;
  // leaves every other element alone.
  void OnElementCreated(CDialogElement* elem) override;
};
