// Lays out the troposphere and zenith-delay fields: a wide caption and a
// narrow number field, and the troposphere note across its whole row.
#pragma once

#include "platform/dialogs/dialog_com_element.h"

class TAdvancedDialogElemHook : public TStdDialogElemHook {
 public:
  // The module's one hook.
  static TAdvancedDialogElemHook& Instance();
  // A number field's caption gets 0.7 of the row and its value 0.3; a text
  // field's caption nothing and its text all of it; any other element is
  // left as made. A property editor is laid out by the field it shows.
  void OnElementCreated(CDialogElement* elem) override;
};
