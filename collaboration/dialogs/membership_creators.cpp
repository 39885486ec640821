#include "collaboration/dialogs/membership_creators.h"

#include <memory>

#include "collaboration/dialogs/membership_elems.h"
#include "framework/module/com_object.h"
#include "framework/strings/module_string.h"

namespace {

enum : uint32_t { kStrUsers = 140, kStrGroups = 144 };
constexpr int32_t kPropertiesDialog = 1;

// Hands a membership editor to the properties dialog and owns it; the
// module stays loaded while one lives.
class CMembershipDialogElementImpl : public CComObjectRoot,
                                     public IDialogElementImpl<CMembershipDialogElementImpl>,
                                     public IDialogElementChangeNotify2,
                                     public IPropertyDialogElement {
 public:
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
  void SetElement(CDialogElement* elem) { elem_.reset(elem); }
  CDialogElement* GetDialogElement() { return elem_.get(); }

  HRESULT OnElementChange() override { return S_OK; }
  HRESULT IsElementChanged() override { return S_FALSE; }
  HRESULT OnElementSaved() override { return S_OK; }
  HRESULT OnPropertySheetReady() override { return S_OK; }

 private:
  std::unique_ptr<CDialogElement> elem_;
};

}  // namespace

HRESULT CMembershipPropertyDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                             uint32_t flags, IUnknown* context,
                                                             POExecutionContext* ctx, IDialogElement** out) {
  if (target != kPropertiesDialog) {
    if (object_list_.create_element(set, target, id, flags, context, ctx, out) == S_OK) return S_OK;
    return standard_.create_element(set, target, id, flags, context, ctx, out);
  }
  if (out == nullptr || set == nullptr) return E_POINTER;
  *out = nullptr;
  if (set->count() != 1) return S_FALSE;
  ComPtr<IPropertyObject> edited;
  HRESULT hr = set->get_at(0, &edited);
  if (FAILED(hr)) return hr;
  auto* face = new CComObject<CMembershipDialogElementImpl>();
  face->AddRef();
  face->SetElement(MakeElement(id, context, edited.Get()));
  *out = static_cast<IDialogElement*>(face);
  return S_OK;
}

CDialogElement* CGroupsPropertyDialogElemCreator::MakeElement(int32_t id, IUnknown* context,
                                                              IPropertyObject* edited) {
  return new CGroupsDialogElem(LoadModuleString(kStrGroups), id, context, edited);
}

CDialogElement* CUsersPropertyDialogElemCreator::MakeElement(int32_t id, IUnknown* context,
                                                             IPropertyObject* edited) {
  return new CUsersDialogElem(LoadModuleString(kStrUsers), id, context, edited);
}
