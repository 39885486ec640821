#include "tools/kvhost/filter_access.h"

#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/stored_value.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/property_ids.h"
#include "tools/kvhost/session_output.h"

namespace kvhost {

template <class Filter>
HRESULT MakeFilter(const std::string& progid, const std::string& what, ComPtr<Filter>& filter, CLSID* format,
                   std::ostream& err) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progid.c_str(), &clsid);
  // The host's own filters are built in: no module registers their names.
  if (FAILED(hr))
    if (const auto own = HostFilterClassOfProgID(progid)) {
      clsid = *own;
      hr = S_OK;
    }
  if (FAILED(hr)) {
    ReportFailure(err, progid, what, "no filter is registered under this name", hr);
    return hr;
  }
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(Filter), filter.AsVoidOut());
  if (SUCCEEDED(hr) && !filter) hr = E_NOINTERFACE;
  if (FAILED(hr)) {
    ReportFailure(err, progid, what,
                  hr == E_NOINTERFACE ? std::string("the class is no filter of that kind") : ReasonOf(hr), hr);
    return hr;
  }
  // The file object is of the filter's first format.
  TFileFormat first;
  auto* base = dynamic_cast<TFileFilterBase*>(filter.Get());
  *format = base != nullptr && base->EnumFormats(0, &first) == S_OK ? first.format : CLSID_HostFileObject;
  return S_OK;
}

template HRESULT MakeFilter<IImportFilter>(const std::string&, const std::string&, ComPtr<IImportFilter>&, CLSID*,
                                           std::ostream&);
template HRESULT MakeFilter<IExportFilter>(const std::string&, const std::string&, ComPtr<IExportFilter>&, CLSID*,
                                           std::ostream&);

HRESULT NewFileObject(IUnknown* environment, REFCLSID format, const std::string& file, const std::string& what,
                      ComPtr<IPropertyObject>& out, std::ostream& err) {
  HRESULT hr = KVCoGetNewObj(format, environment, &out);
  if (SUCCEEDED(hr) && !out) hr = E_FAIL;
  // A format that is no object class of its own (a plain file format, as
  // KML's) is written through the host's file object.
  if (FAILED(hr) && format != CLSID_HostFileObject) {
    out.Reset();
    hr = KVCoGetNewObj(CLSID_HostFileObject, environment, &out);
    if (SUCCEEDED(hr) && !out) hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) hr = out->set_Value(kPropFilePath, TStoredBinValue::Text(file), 0, 1, nullptr);
  if (FAILED(hr)) ReportFailure(err, file, what, "no file object of the filter's format can be made: " + ReasonOf(hr), hr);
  return hr;
}

namespace {

YString CommandName(IUnknown* object, IUnknown* environment) {
  YString name;
  ComPtr<IPropertyObjectCommand> command;
  if (SUCCEEDED(object->QueryInterface(IID_OF(IPropertyObjectCommand), command.AsVoidOut())) && command)
    command->get_Name(0, environment, &name);
  return name;
}

// Whether another class of the module that serves `progid` has `name`.
bool NameShared(const std::string& progid, const YString& name, IUnknown* environment) {
  CLSID own{};
  if (name.empty() || FAILED(CLSIDFromProgID(progid.c_str(), &own))) return false;
  kv::KeyTree t;
  if (FAILED(kv::ReadRegistry(&t))) return false;
  const auto server = [&t](REFCLSID clsid) {
    return t.GetText("CLSID\\" + kv::GuidToText(clsid) + "\\InprocServer32").value_or("");
  };
  const std::string module = server(own);
  for (const auto& key : t.SubKeys("CLSID")) {
    const auto clsid = kv::GuidFromText(key);
    if (!clsid || *clsid == own || module.empty() || server(*clsid) != module) continue;
    ComPtr<IUnknown> other;
    if (SUCCEEDED(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, other.AsVoidOut())) && other &&
        CommandName(other.Get(), environment) == name)
      return true;
  }
  return false;
}

}  // namespace

YString FilterName(IUnknown* filter, IUnknown* environment, const std::string& progid) {
  const YString name = CommandName(filter, environment);
  if (name.empty() || NameShared(progid, name, environment)) return progid;
  return PlainMenuText(name);
}

}  // namespace kvhost
