/*
 * Fits each property class with the creator of its editor in the constructor and makes the class
 * objects through one template, so the editor follows from the class and not from the property's
 * id.
 */
#include "project/dialogs/project_prop_classes.h"

#include "framework/propobj/property_class_creation.h"
#include "project/dialogs/coordinator_elem.h"
#include "project/dialogs/grid_to_ground_elem.h"

namespace {

template <class C>
IUnknown* NewClass() {
  TComObject<C>* made = CreatePropClass<C>();
  // The conversion goes through IPropertyClass, so the pointer handed out is that interface's
  // IUnknown; a failed creation is passed on as null.
  return made != nullptr ? static_cast<IPropertyClass*>(made) : nullptr;
}

}  // namespace

TKVProjectDatePropClass::TKVProjectDatePropClass() {
  m_Step = 1000;
  SetElemCreator(new TStdPropertyDialogElemCreator(nullptr, true));
}

TGridToGroundPropClass::TGridToGroundPropClass() : TPropertyClass(nullptr, nullptr) {
  SetElemCreator(new TGridToGroundDialogElemCreator());
}

TCoordinatorPropClass::TCoordinatorPropClass() : TPropertyClass(nullptr, nullptr) {
  SetElemCreator(new TCoordinatorDialogElemCreator());
}

TServerTypePropClass::TServerTypePropClass() : TPropertyClass(nullptr, nullptr) {
  SetElemCreator(new CServerTypePropertyDialogElemCreator());
}

IUnknown* NewKVProjectDatePropClass() { return NewClass<TKVProjectDatePropClass>(); }
IUnknown* NewGridToGroundPropClass() { return NewClass<TGridToGroundPropClass>(); }
IUnknown* NewCoordinatorPropClass() { return NewClass<TCoordinatorPropClass>(); }
IUnknown* NewServerTypePropClass() { return NewClass<TServerTypePropClass>(); }
