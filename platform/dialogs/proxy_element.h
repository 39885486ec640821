// An element that stands for one inner element: it holds it and passes the
// user's reach through to it. Look-ups by name or id go to the inner
// element first, so a scripted answer names the inner control.
#pragma once

#include "platform/dialogs/container_element.h"

class CProxyDialogElem : public CContainerDialogElem {
 public:
  CProxyDialogElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance);

  // Takes the element (deleting the one held before); null holds none.
  void SetElement(CDialogElement* elem);
  CDialogElement* GetElement() const { return GetItem(0, 0); }

  // The name goes to the inner element as well: it is what the user sees.
  void SetName(const YString& name) override;
  bool GetBinValue(yq_com::bin_value& value) const override;
  bool SetBinValue(const yq_com::bin_value& value) override;
  bool IsClassOf(std::string_view class_name) const override;
  CDialogElement* FindElement(std::string_view name) override;
  CDialogElement* FindElementById(int32_t id) override;
};
