// What `import` and `export` share: the registered filter by its ProgID,
// the file object of the filter's format, and the filter's name for the
// log.
#pragma once

#include <ostream>
#include <string>

#include "platform/framework/commands/file_filters.h"
#include "platform/framework/property_object.h"

namespace kvhost {

// The filter of that kind registered under `progid`, and the class of its
// first format (the file object's class). `what` names the failure.
template <class Filter>
HRESULT MakeFilter(const std::string& progid, const std::string& what, ComPtr<Filter>& filter, CLSID* format,
                   std::ostream& err);

// A new file object of the format's class with its path in property 4; the
// host's file object when the format is no class that can be made.
HRESULT NewFileObject(IUnknown* environment, REFCLSID format, const std::string& file, const std::string& what,
                      ComPtr<IPropertyObject>& out, std::ostream& err);

// The title of the filter's session in the log: the filter's name, made
// plain ("&" dropped). Where another filter of its module carries the same
// name (the two KML exports share one), or where it has none, the ProgID
// it was asked for by, so the log says which ran.
YString FilterName(IUnknown* filter, IUnknown* environment, const std::string& progid);

}  // namespace kvhost
