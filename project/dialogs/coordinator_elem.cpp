/*
 * Decides, from the coordinate system of the project, whether the sheet's entries for the datum
 * and for grid-to-ground can be edited. The state is set once when the element is created, from
 * the system the first object holds, and again on each change of that property, from the system
 * whose name was entered. Both paths end in Update, which looks only at the class of the system
 * and, for a grid system, at its datum-only flag.
 */
#include "project/dialogs/coordinator_elem.h"

#include "framework/values/typed_value.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/wrappers.h"
#include "platform/geo/geo_classes.h"
#include "project/dialogs/project_dialog_ids.h"

using namespace kvproject;

namespace {

// A null object, or one without a factory, is of no class, so callers can pass a system that was
// not found.
bool IsOfClass(IPropertyObject* object, REFCLSID clsid) {
  IPropertyObjectFactory* factory = object != nullptr ? object->GetMapFactory() : nullptr;
  return factory != nullptr && factory->is_GUID(clsid);
}

// A read that does not answer S_OK counts as "not datum only".
bool DatumOnly(IPropertyObject* grid) {
  TBinValue<uint8_t> flag(static_cast<uint8_t>(0));
  return grid->get_Value(kGridDatumOnly, &flag, 0) == S_OK && flag.Get() != 0;
}

}  // namespace

TCoordinatorDialogElem::TCoordinatorDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                                               IUnknown* environment, POExecutionContext* ctx)
    : TBasePropertyDialogElem(set, target, id, flags, environment, ctx) {
  SetElement(new CProxyDialogElem("", 0, 0, nullptr));
  SetObject(set, true);
}

bool TCoordinatorDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "TCoordinatorDialogElem" || TBasePropertyDialogElem::IsClassOf(class_name);
}

bool TCoordinatorDialogElem::CreateElem(HWND parent) {
  if (!TBasePropertyDialogElem::CreateElem(parent)) return false;
  ComPtr<IPropertyObject> system;
  // The first object speaks for the whole set. With no object, or none held there, `system` stays
  // null and Update treats it as no system chosen.
  if (!GetObjects().empty()) GetObjects().front()->get_Object(kPropCoordSystem, &system, 0);
  Update(system.Get());
  return true;
}

void TCoordinatorDialogElem::OnPropertyChange(int32_t id, const yq_com::bin_value& value) {
  TBasePropertyDialogElem::OnPropertyChange(id, value);
  // Only an element placed in a sheet can reach the other entries.
  if (GetParentElem() == nullptr || id != kPropCoordSystem) return;
  // The new value carries the name of the system, not the object, so the object is looked up by
  // that key among the grid systems. A lookup that yields nothing leaves null, which enables the
  // datum and disables grid-to-ground.
  const TBinValue<YString> name(value);
  ComPtr<IPropertyObjectSet> grids;
  ComPtr<IPropertyObject> system;
  if (KVCoGetClassCollection(CLSID_GridCoordSystem, &grids) == S_OK && grids)
    grids->find_by_key(TBinValue<YString>(name.Get()), &system);
  Update(system.Get());
}

void TCoordinatorDialogElem::Update(IPropertyObject* system) {
  const bool localization = IsOfClass(system, CLSID_LocalizationSystem);
  // With no system or a localization the datum is on and grid-to-ground off; with a datum-only
  // grid system both are on; with any other system the datum is off and grid-to-ground on.
  const bool datum_editable =
      system == nullptr || localization || (IsOfClass(system, CLSID_GridCoordSystem) && DatumOnly(system));
  EnableOtherElement(this, kPropDatum, datum_editable);
  EnableOtherElement(this, kPropGridToGround, system != nullptr && !localization);
}

HRESULT TCoordinatorDialogElemCreator::create_element(IPropertyObjectSet* set, int32_t target, int32_t id,
                                                      uint32_t flags, IUnknown* environment, POExecutionContext* ctx,
                                                      IDialogElement** out) {
  // Cleared before the checks, so a caller that passes a null set still gets a null result along
  // with E_POINTER.
  if (out != nullptr) *out = nullptr;
  if (set == nullptr || out == nullptr) return E_POINTER;
  return CreateBasePropertyDialogComElem(new TCoordinatorDialogElem(set, target, id, flags, environment, ctx),
                                         nullptr, out);
}
