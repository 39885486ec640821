// The module set of a job: the modules named by a module list file given
// when the job starts, else the application's default set.
#include <cstdio>
#include <vector>

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/com/memory.h"
#include "platform/com/service_provider.h"
#include "platform/host/module_set.h"
#include "platform/objcore/app_folders.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"
#include "project/object/korvel_tools_project.h"
#include "project/object/module_list.h"

HRESULT TKorvelToolsProject::InitProject(const char16_t* module_list_file) {
  RenewModuleInformation();
  if (module_list_file != nullptr) {
    module_list_.emplace_back();
    HRESULT hr = ReadModuleList(Utf16ToUtf8(module_list_file), module_list_);
    if (FAILED(hr)) return hr;
  }
  const YString kind = LoadModuleString(kStrJobKind);
  SetPropertyRaw(Self(), kJobKind, &kind);
  return S_OK;
}

HRESULT TKorvelToolsProject::GetRegObjInfo(IRegObjInformation** out) {
  if (out == nullptr) return E_POINTER;
  *out = module_info_.Get();
  if (!modules_loaded_) {
    ComPtr<IRegObjInformation> defaults;
    ComPtr<IServiceProvider> services;
    if (environment_ != nullptr &&
        SUCCEEDED(environment_->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) && services)
      services->QueryService(CATID_KorvelDefaultModuleSet, IID_OF(IRegObjInformation), defaults.AsVoidOut());
    auto take = [&](const char16_t* name) {
      if (defaults)
        defaults->CopyModuleInfo(name, module_info_.Get());
      else if (module_info_)
        module_info_->LoadModule(name, log_.Get(), 0);
    };
    if (module_list_.empty()) {
      take(nullptr);
    } else {
      for (const YString& entry : module_list_) take(Utf8ToUtf16(entry).c_str());
    }
    modules_loaded_ = true;
  }
  if (*out == nullptr) return S_FALSE;
  (*out)->AddRef();
  return S_OK;
}

void TKorvelToolsProject::ReportModuleError(HRESULT code, const YString& module_name) {
  const YString why = TErrorReporter::ErrorToText(code, "", "", "");
  const YString format = LoadModuleString(kStrModuleFailed);
  std::vector<char> text(format.size() + module_name.size() + why.size() + 1);
  std::snprintf(text.data(), text.size(), format.c_str(), module_name.c_str(), why.c_str());
  const YString caption = GetAppName();
  MessageBox(GetMainWindow(), text.data(), caption.c_str(), MB_OK);
}
