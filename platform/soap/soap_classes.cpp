#include "platform/com/loader.h"
#include "platform/soap/soap_toolkit.h"

namespace {
// The modules make the toolkit's objects with CoCreateInstance; the classes
// are served from here as soon as this library is loaded.
const bool g_soap_classes_registered = (kv::RegisterBuiltinClass(CLSID_HttpConnector30, CreateSoapConnector),
                                        kv::RegisterBuiltinClass(CLSID_SoapSerializer30, CreateSoapSerializer),
                                        kv::RegisterBuiltinClass(CLSID_SoapReader30, CreateSoapReader), true);
}  // namespace
