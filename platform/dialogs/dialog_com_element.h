// The COM face through which elements cross between modules and the
// framework: whoever holds the face owns the element behind it.
#pragma once

#include <memory>

#include "platform/dialogs/dialog_element.h"
#include "platform/framework/com_object.h"

struct IDialogElement : IUnknown {
  // The element to show, null when the face holds none. Not owned by the
  // caller.
  virtual CDialogElement* GetElement() = 0;
};
KV_DEFINE_IID(IDialogElement, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1030");

struct IDialogElementChangeNotify2 : IUnknown {
  virtual HRESULT OnElementChange() = 0;
  // S_OK when the user changed the element, S_FALSE when not.
  virtual HRESULT IsElementChanged() = 0;
  virtual HRESULT OnElementSaved() = 0;
};
KV_DEFINE_IID(IDialogElementChangeNotify2, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1031");

struct IPropertyDialogElement : IUnknown {
  virtual HRESULT OnPropertySheetReady() = 0;
};
KV_DEFINE_IID(IPropertyDialogElement, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1032");

// Answers IDialogElement for the element that T returns from
// GetDialogElement().
template <class T>
class IDialogElementImpl : public IDialogElement {
 public:
  CDialogElement* GetElement() override { return static_cast<T*>(this)->GetDialogElement(); }
};

// Lays out an element that a standard creator has just made.
class TStdDialogElemHook {
 public:
  virtual ~TStdDialogElemHook() = default;
  virtual void OnElementCreated(CDialogElement* elem) = 0;
};

class TBasePropertyDialogElem;

// Hands any element to the framework; the face owns it from here on, also
// when the call fails. E_POINTER for a null element or output.
HRESULT CreatePropertyDialogComElem(CDialogElement* elem, IDialogElement** out);
// The same for a property editor, laid out by the hook first (when there is
// one); the face reports the editor's changes.
HRESULT CreateBasePropertyDialogComElem(TBasePropertyDialogElem* elem, TStdDialogElemHook* hook,
                                        IDialogElement** out);
