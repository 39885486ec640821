#include "platform/framework/commands/file_filters.h"

#include "platform/framework/stored_value.h"

namespace kv {

YString FileObjectPath(IPropertyObject* file) {
  if (file == nullptr) return {};
  for (int32_t id : {4, 1}) {
    TStoredBinValue value({kBinText, 0, 1}, nullptr);
    if (file->get_Value(id, &value, 0) != S_OK || value.GetType() != kBinText || value.GetData() == nullptr)
      continue;
    YString text = static_cast<const char*>(value.GetData());
    if (!text.empty()) return text;
  }
  return {};
}

bool SetContains(IPropertyObjectSet* set, IPropertyObject* object) {
  return set != nullptr && object != nullptr && set->contains(object) == S_OK;
}

}  // namespace kv

HRESULT TFileFilterBase::RegisterFormat(REFCLSID format, const YString& name, const YString& mask,
                                        const CLSID* classes, uint32_t count, uint32_t applicability,
                                        uint32_t reserved) {
  if (classes == nullptr && count != 0) return E_POINTER;
  TFileFormat entry{format, name, mask, {}, applicability, reserved};
  if (count != 0) entry.classes.assign(classes, classes + count);
  formats_.push_back(std::move(entry));
  return S_OK;
}

HRESULT TFileFilterBase::Init(const YString& name, const YString& file_filter, const YString& menu_text, uint32_t,
                              uint16_t command_id, uint32_t priority, HINSTANCE module) {
  file_filter_ = file_filter;
  return TPropertyObjectCommand::Init(name, menu_text, 0, 0, command_id, 0, 0, priority, module, GUID_NULL);
}

HRESULT TFileFilterBase::EnumFormats(uint32_t index, TFileFormat* out) const {
  if (out == nullptr) return E_POINTER;
  if (index >= formats_.size()) return S_FALSE;
  *out = formats_[index];
  return S_OK;
}

HRESULT TFileFilterBase::SupportFileType(REFCLSID format) {
  for (const TFileFormat& f : formats_)
    if (f.format == format) return S_OK;
  return S_FALSE;
}

HRESULT TFileFilterBase::GetOptionsMask(uint32_t, const GUID* format, const GUID*, const char*, uint32_t* mask) {
  if (format == nullptr || mask == nullptr) return E_POINTER;
  *mask = 0;
  return S_OK;
}

HRESULT TFileFilterBase::CreatePropertyPages(IPropStorage*, IPropStorage*, uint32_t, IUnknown*, const GUID*,
                                             const YString&, int32_t, IUnknown*, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return S_FALSE;
}

HRESULT TFileFilterBase::MakeSession(TFilterSessionArgs args, IEngineSession** out) {
  IUnknown* raw = nullptr;
  HRESULT hr = CreateSessionObject(&raw);
  if (FAILED(hr)) return hr;
  if (raw == nullptr) return E_UNEXPECTED;
  ComPtr<IUnknown> object(raw);  // the one reference, from here on
  ComPtr<IFilterSessionSetup> setup;
  ComPtr<IEngineSession> session;
  if (FAILED(object->QueryInterface(IID_OF(IFilterSessionSetup), setup.AsVoidOut())) || !setup ||
      FAILED(object->QueryInterface(IID_OF(IEngineSession), session.AsVoidOut())) || !session)
    return E_NOINTERFACE;
  args.file_name = kv::FileObjectPath(args.file.Get());
  hr = setup->SetFilterArguments(args);
  if (FAILED(hr)) return hr;
  *out = session.Detach();
  return S_OK;
}

HRESULT IImportFilterImpl::CreateImportSession(IPropertyObject* file, IPropertyObjectSet* target,
                                               IUnknown* environment, uint32_t flags, IPropStorage* storage,
                                               IEngineSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TFilterSessionArgs args;
  args.file = file;
  args.set = target;
  args.environment = environment;
  args.flags = flags;
  args.storage = storage;
  return MakeSession(std::move(args), out);
}

HRESULT IExportFilterImpl::CreateExportSession(IPropertyObject* file, IPropertyObjectSet* source,
                                               IObjectFilter* filter, IUnknown* environment, uint32_t flags,
                                               IPropStorage* storage, IEngineSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TFilterSessionArgs args;
  args.file = file;
  args.set = source;
  if (source != nullptr && source->count() > 0) source->get_at(0, &args.source);
  args.filter = filter;
  args.environment = environment;
  args.flags = flags;
  args.storage = storage;
  return MakeSession(std::move(args), out);
}
