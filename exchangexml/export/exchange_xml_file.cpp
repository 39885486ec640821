#include "exchangexml/export/exchange_xml_file.h"

#include "framework/strings/module_string.h"
#include "platform/com/service_provider.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"

HRESULT TExchangeXMLFile::TExchangeXMLFileFactory::InitFactory() {
  ComPtr<IPropertyObjectFactory> file_class;
  if (FAILED(KVCoGetClassObject(CLSID_HostFileObject, &file_class, nullptr)) || !file_class)
    return KV_E_NO_FILE_BASE_CLASS;
  IPropertyObjectFactory* const bases[] = {file_class.Get()};
  HRESULT hr = Init(bases, 1, "ExchangeXMLFile");
  if (FAILED(hr)) return hr;
  hr = InitProperties();
  if (FAILED(hr)) return hr;
  return InitDisplay();
}

HRESULT TExchangeXMLFile::TExchangeXMLFileFactory::InitDisplay() {
  SetCaption(LoadModuleString(kStrExchangeXmlCaption));
  return S_OK;
}

// The file's values live in an object of the host's file class, made with
// this one: the inherited properties reach it, never this object.
TExchangeXMLFile::TExchangeXMLFile() { Init(CLSID_HostFileObject, 1); }

HRESULT TExchangeXMLFile::PostInit() {
  InitFile(static_cast<IPropertyObject*>(this));
  return TMapPropertyObject::PostInit();
}

HRESULT TExchangeXMLFile::GetRegObjInfo(IRegObjInformation** out) {
  if (out == nullptr) return E_POINTER;
  *out = module_info_.Get();
  if (*out == nullptr) return E_FAIL;
  (*out)->AddRef();
  return S_OK;
}

HRESULT TExchangeXMLFile::SetMessageLog(ILogStream*) { return E_NOTIMPL; }

HRESULT TExchangeXMLFile::SetEnvironment(IUnknown* environment) {
  environment_ = environment;
  if (environment == nullptr || log_) return S_OK;
  ComPtr<IServiceProvider> services;
  if (FAILED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services) return S_OK;
  ComPtr<ILogStream> log;
  if (SUCCEEDED(services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), log.AsVoidOut())) && log)
    log_ = log.Get();
  return S_OK;
}

HRESULT TExchangeXMLFile::GetEnvironment(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = environment_;
  if (environment_ == nullptr) return S_FALSE;
  environment_->AddRef();
  return S_OK;
}
