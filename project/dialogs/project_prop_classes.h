// The property classes of the project's own sheet entries: the creation
// date, the grid-to-ground object, the invisible coordinator of the
// coordinate-system entries and the job type. The project factory makes
// one of each when it registers its sheet.
#pragma once

#include "platform/framework/com_object.h"
#include "platform/framework/propclass/date_time_property_class.h"
#include "project/dialogs/server_type_elem.h"

// Shows the date in whole seconds with the standard editor.
class TKVProjectDatePropClass : public TDateTimePropertyClass {
 public:
  TKVProjectDatePropClass();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyClass>(this, iid, ppv);
  }
};

class TGridToGroundPropClass : public TPropertyClass {
 public:
  TGridToGroundPropClass();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyClass>(this, iid, ppv);
  }
};

class TCoordinatorPropClass : public TPropertyClass {
 public:
  TCoordinatorPropClass();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyClass>(this, iid, ppv);
  }
};

class TServerTypePropClass : public TPropertyClass {
 public:
  TServerTypePropClass();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyClass>(this, iid, ppv);
  }
};

// New no-lock objects of the classes, with a count of 0: the sheet entry
// (TIfacePropertyProxy) that is handed one takes the first reference.
// Null when one cannot be made.
IUnknown* NewKVProjectDatePropClass();
IUnknown* NewGridToGroundPropClass();
IUnknown* NewCoordinatorPropClass();
IUnknown* NewServerTypePropClass();
