#include "collaboration/users/store_log.h"

#include <cstdio>

#include "platform/com/service_provider.h"
#include "platform/framework/log_stream.h"
#include "platform/host/host_environment.h"
#include "platform/objcore/error_reporter.h"

void WriteStoreLogLine(const YString& text, HRESULT code, int32_t kind) {
  ComPtr<IUnknown> root;
  if (FAILED(KVCoGetRootEnvironment(&root)) || !root) return;
  ComPtr<IServiceProvider> services;
  if (FAILED(root->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services) return;
  ComPtr<ILogStream> log;
  if (FAILED(services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), log.AsVoidOut())) || !log) return;
  log->Message(text, kind, nullptr, nullptr, code, nullptr);
}

YString StoreFailureWords(HRESULT code) {
  std::string words = TErrorReporter::ErrorToText(code, nullptr, nullptr, nullptr);
  while (!words.empty() && (words.back() == '.' || words.back() == ' ' || words.back() == '\n')) words.pop_back();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  // A code nobody has words for is said once.
  if (words.empty() || words.find(hex) != std::string::npos) return hex;
  return words + " (" + hex + ")";
}
