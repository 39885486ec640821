// A change file as a field job's writer hands one to a server job: what one
// closed edit added (here a single point), written by the exchange-XML
// exporter in change mode under the field job's source id, so that the
// server binds the new point to that source.
#pragma once

#include <string>

#include "platform/com/com.h"

// Writes to `path` the change file of an edit that added the point `point`
// to a small field job; answers S_OK or the failure, with its reason in
// `error`.
HRESULT WriteChangeFileAddingPoint(const std::string& path, const std::string& point, IUnknown* environment,
                                   std::string& error);
