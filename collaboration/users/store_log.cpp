#include "collaboration/users/store_log.h"

#include "platform/com/service_provider.h"
#include "platform/framework/log_stream.h"
#include "platform/host/host_environment.h"

void WriteStoreLogLine(const YString& text, HRESULT code) {
  ComPtr<IUnknown> root;
  if (FAILED(KVCoGetRootEnvironment(&root)) || !root) return;
  ComPtr<IServiceProvider> services;
  if (FAILED(root->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services) return;
  ComPtr<ILogStream> log;
  if (FAILED(services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), log.AsVoidOut())) || !log) return;
  log->Message(text, kLogError, nullptr, nullptr, code, nullptr);
}
