// The remote client's change file: what one closed execution context changed
// in the project, written by the exchange-XML exporter in change mode into
// the folder "<project path>.data/out" under the GPS seconds of now. The
// client's agent writes one per closed context while its change export is
// switched on (it is off in the product).
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/property_object.h"

// The first name that is free in folder: "<seconds>.xml", then
// "<seconds>.1.xml", "<seconds>.2.xml", ...
std::string FreeChangeFileName(const std::string& folder, uint32_t seconds);

// Writes the changes of the environment's closing context; answers the
// file's path, or empty when nothing was written (no project path, a folder
// that cannot be made, a failed export).
std::string WriteChangeFile(IPropertyObject* project, IUnknown* environment);
