// The face through which a module hands a dialog element of its own to the
// framework (the properties dialog asks a property class's creator for
// one): whoever holds the face owns the element behind it. While a face
// lives it holds one lock on the module that made it, because the
// element's code, texts and pictures are that module's: the host must not
// let the module go while a dialog still shows the element.
//
// The lock is taken on GetComModule(), which is the module's own: this
// header is compiled into each module with the rest of the framework, with
// hidden visibility, so the face needs no row in the module's object map.
// Elements the platform makes for any module (the standard editors) have
// a face of the platform's own (CreatePropertyDialogComElem), which holds
// no module.
#pragma once

#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "framework/module/com_object.h"
#include "platform/dialogs/dialog_com_element.h"

// Says whether the user changed the element since it was shown or saved.
using ElementChangedQuestion = std::function<bool()>;

class CModuleElementFace : public CComObjectRoot,
                           public IDialogElementImpl<CModuleElementFace>,
                           public IDialogElementChangeNotify2,
                           public IPropertyDialogElement {
 public:
  virtual ~CModuleElementFace() = default;

  // CComObject adds the reference.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (iid == IID_IUnknown || iid == IID_OF(IDialogElement)) {
      *ppv = static_cast<IDialogElement*>(this);
    } else if (iid == IID_OF(IDialogElementChangeNotify2)) {
      *ppv = static_cast<IDialogElementChangeNotify2*>(this);
    } else if (iid == IID_OF(IPropertyDialogElement)) {
      *ppv = static_cast<IPropertyDialogElement*>(this);
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }

  void SetElement(CDialogElement* elem, ElementChangedQuestion changed) {
    elem_.reset(elem);
    changed_ = std::move(changed);
  }
  CDialogElement* GetDialogElement() { return elem_.get(); }

  HRESULT OnElementChange() override { return S_OK; }
  HRESULT IsElementChanged() override { return elem_ && changed_ && changed_() ? S_OK : S_FALSE; }
  HRESULT OnElementSaved() override { return S_OK; }
  HRESULT OnPropertySheetReady() override { return S_OK; }

 private:
  std::unique_ptr<CDialogElement> elem_;
  ElementChangedQuestion changed_;
};

// Hands `elem` to the framework behind a new face, with one reference in
// *out; the face owns the element from here on, also when the call fails.
// `changed` answers IsElementChanged; without it the element never reports
// a change. E_POINTER for a null element or output.
inline HRESULT CreateModuleElementFace(CDialogElement* elem, IDialogElement** out,
                                       ElementChangedQuestion changed = {}) {
  std::unique_ptr<CDialogElement> owned(elem);
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!owned) return E_POINTER;
  auto* face = new (std::nothrow) CComObject<CModuleElementFace>();
  if (face == nullptr) return E_OUTOFMEMORY;
  face->AddRef();
  face->SetElement(owned.release(), std::move(changed));
  *out = static_cast<IDialogElement*>(face);
  return S_OK;
}

// The same for an element that answers the question itself, through
// `changed` (IsDirty, IsChanged, ...).
template <class Elem>
HRESULT CreateModuleElementFace(Elem* elem, bool (Elem::*changed)() const, IDialogElement** out) {
  return CreateModuleElementFace(elem, out, [elem, changed] { return (elem->*changed)(); });
}
