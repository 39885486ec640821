// The project's options objects as one set: what the host serves under
// CATID_KorvelOptions (IPropertyObjectSet), so that code writing out "all
// the settings" (the XML dump) need not know the host's option classes.
#pragma once

#include "platform/framework/property_object.h"

// The options classes of a project, in the order the set lists them: unit,
// precision, format, general, time display, tolerances, the CAD and map
// view settings, raw-data export and the job options.
const CLSID* const* HostOptionsClasses(size_t* count);

// A new plain set of the environment's options objects (each the one
// KVCoGetProjectOptions gives that environment); E_INVALIDARG for an
// environment the host did not make. The caller releases the set.
HRESULT KVCoGetOptionsObjects(IUnknown* environment, IPropertyObjectSet** out);
