/*
 * Wraps an element in a COM object so that the framework can hold it by reference count. Both
 * creation functions end in CreatePropertyDialogComElem, which takes the raw pointer over at once.
 * The face answers for changes by asking the editor behind it; its other notifications just
 * succeed.
 */
#include "platform/dialogs/dialog_com_element.h"

#include "platform/dialogs/property_element.h"

namespace {

// The framework's face of an element: it owns the element and deletes it
// when the last reference goes.
class TDialogComElem : public TComObjectRoot,
                       public IDialogElementImpl<TDialogComElem>,
                       public IDialogElementChangeNotify2,
                       public IPropertyDialogElement {
 public:
  explicit TDialogComElem(CDialogElement* elem) : elem_(elem) {}
  virtual ~TDialogComElem() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IDialogElement, IDialogElementChangeNotify2, IPropertyDialogElement>(this, iid,
                                                                                                         ppv);
  }
  CDialogElement* GetDialogElement() { return elem_.get(); }

  HRESULT OnElementChange() override { return S_OK; }
  HRESULT IsElementChanged() override {
    // The cast gives null for an element that is no property editor, and for no element at all;
    // both report S_FALSE.
    auto* editor = dynamic_cast<TBasePropertyDialogElem*>(elem_.get());
    return editor != nullptr && editor->IsDirty() ? S_OK : S_FALSE;
  }
  HRESULT OnElementSaved() override { return S_OK; }
  HRESULT OnPropertySheetReady() override { return S_OK; }

 private:
  std::unique_ptr<CDialogElement> elem_;
};

}  // namespace

HRESULT CreatePropertyDialogComElem(CDialogElement* elem, IDialogElement** out) {
  // Taken over before any test, so the early return for a null output deletes the element too.
  std::unique_ptr<CDialogElement> owned(elem);
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (elem == nullptr) return E_POINTER;
  TComObject<TDialogComElem>* face = nullptr;
  HRESULT hr = TComObject<TDialogComElem>::Create(&face, owned.release());
  if (FAILED(hr)) return hr;
  *out = face;
  return S_OK;
}

HRESULT CreateBasePropertyDialogComElem(TBasePropertyDialogElem* elem, TStdDialogElemHook* hook,
                                        IDialogElement** out) {
  // The hook runs while the element is still a plain pointer, before a face exists. It is skipped
  // when the arguments are bound to be refused by the call below.
  if (elem != nullptr && hook != nullptr && out != nullptr) hook->OnElementCreated(elem);
  return CreatePropertyDialogComElem(elem, out);
}
