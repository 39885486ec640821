#include "platform/com/error_info.h"

#include <atomic>
#include <new>

#include "platform/com/memory.h"

namespace {

class ErrorInfoObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_OF(IErrorInfo)) {
      *ppv = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_OF(ICreateErrorInfo)) {
      *ppv = static_cast<ICreateErrorInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetDescription(BSTR* description) override {
    if (description == nullptr) return E_POINTER;
    *description = SysAllocStringLen(description_.data(), static_cast<uint32_t>(description_.size()));
    return *description != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetDescription(LPCOLESTR description) override {
    description_ = description != nullptr ? description : u"";
    return S_OK;
  }

 private:
  ~ErrorInfoObject() = default;
  std::atomic<ULONG> references_{0};
  std::u16string description_;
};

// Released when the thread ends.
thread_local ComPtr<IErrorInfo> t_error_info;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  auto* object = new (std::nothrow) ErrorInfoObject();
  if (object == nullptr) return E_OUTOFMEMORY;
  return object->QueryInterface(IID_OF(ICreateErrorInfo), reinterpret_cast<void**>(info));
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  t_error_info = info;
  return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *info = t_error_info.Detach();
  return *info != nullptr ? S_OK : S_FALSE;
}

namespace kv {

HRESULT SetErrorDescription(std::string_view description, HRESULT hr) {
  ComPtr<ICreateErrorInfo> created;
  if (SUCCEEDED(CreateErrorInfo(&created)) && SUCCEEDED(created->SetDescription(Utf8ToUtf16(description).c_str()))) {
    SetErrorInfo(0, created.As<IErrorInfo>().Get());
  }
  return hr;
}

std::string ErrorDescriptionOf(IUnknown* info) {
  if (info == nullptr) return {};
  ComPtr<IErrorInfo> error;
  if (FAILED(info->QueryInterface(IID_OF(IErrorInfo), error.AsVoidOut())) || !error) return {};
  BSTR text = nullptr;
  if (FAILED(error->GetDescription(&text)) || text == nullptr) return {};
  std::string utf8 = Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
  SysFreeString(text);
  return utf8;
}

}  // namespace kv
