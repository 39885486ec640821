// What the properties dialog reads of a class: its dialog properties, each
// with its section (a group on a page), in the order of their numbers.
#pragma once

#include <vector>

#include "platform/framework/map_factory.h"
#include "platform/framework/propclass/property_class.h"
#include "platform/framework/propclass/section_name.h"
#include "platform/objcore/resources.h"

struct TPropertySheetEntry {
  int32_t id = 0;
  YString caption;
  uint32_t flags = 0;
  ComPtr<IPropertyClass> property_class;  // null when the class is no property class
  TSectionName section{{}, nullptr, 0, 0, {}};
  int32_t order = 0;
};

// The dialog properties of a class and its bases (a class's own entry wins
// over a base's of the same id), by order number, ties in insertion order.
// Every inserted entry is listed, whether its property is the class's, its
// aggregate's or nobody's (an entry of its property class only).
std::vector<TPropertySheetEntry> GetPropertySheet(IPropertyObjectFactory* factory);

// Whether a sheet listing property id may show it for object: its class
// has the property or a sheet entry of it, or the object serves it
// (through its aggregate).
bool ServesSheetProperty(IPropertyObject* object, int32_t id);

// What a dialog element of one property is made with.
struct TPropertyElemParams {
  ComPtr<IPropertyClass> property_class;
  uint32_t flags = 0;
  YString caption;
};
// The element parameters of property id: S_FALSE when the class shows no
// such property in its dialog.
HRESULT get_elem_params(IPropertyObjectFactory* factory, int32_t id, TPropertyElemParams* out);
