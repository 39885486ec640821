/*
 * Decides, by the target a property is shown in, between the membership editors and the
 * framework's own creators. The base class makes that decision and checks the edited set, while
 * the derived classes supply only the editor, through MakeElement. The finished editor is wrapped
 * in a module element face before it is handed out.
 */
#include "collaboration/dialogs/membership_creators.h"

#include "collaboration/dialogs/membership_elems.h"
#include "framework/dialogs/module_element_face.h"
#include "framework/strings/module_string.h"

namespace {

enum : uint32_t { kStrUsers = 140, kStrGroups = 144 };
constexpr int32_t kPropertiesDialog = 1;

}  // namespace

HRESULT CMembershipPropertyDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                             uint32_t flags, IUnknown* context,
                                                             POExecutionContext* ctx, IDialogElement** out) {
  if (target != kPropertiesDialog) {
    // Any answer but S_OK, S_FALSE included, passes the request on to the standard creator.
    if (object_list_.create_element(set, target, id, flags, context, ctx, out) == S_OK) return S_OK;
    return standard_.create_element(set, target, id, flags, context, ctx, out);
  }
  if (out == nullptr || set == nullptr) return E_POINTER;
  *out = nullptr;
  // An editor works on the membership of one object. For an empty set or several objects the
  // answer is S_FALSE with a null element.
  if (set->count() != 1) return S_FALSE;
  ComPtr<IPropertyObject> edited;
  HRESULT hr = set->get_at(0, &edited);
  if (FAILED(hr)) return hr;
  // The editors keep their working set until the dialog saves them with
  // the rest; the face reports no change of theirs.
  return CreateModuleElementFace(MakeElement(id, context, edited.Get()), out);
}

CDialogElement* CGroupsPropertyDialogElemCreator::MakeElement(int32_t id, IUnknown* context,
                                                              IPropertyObject* edited) {
  return new CGroupsDialogElem(LoadModuleString(kStrGroups), id, context, edited);
}

CDialogElement* CUsersPropertyDialogElemCreator::MakeElement(int32_t id, IUnknown* context,
                                                             IPropertyObject* edited) {
  return new CUsersDialogElem(LoadModuleString(kStrUsers), id, context, edited);
}
