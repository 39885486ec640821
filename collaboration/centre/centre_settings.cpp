/*
 * Supplies the name this station chats under, the text for a byte total, and integer settings read
 * from and written to the options store. Nothing is cached here, so a chat name asked for after a
 * login can differ from one asked for before it.
 */
#include "collaboration/centre/centre_settings.h"

#include <cstdio>

#include "collaboration/client/remote_client_window.h"
#include "collaboration/client/remote_connections.h"
#include "framework/options/option_readers.h"
#include "framework/paths/path_parts.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"

namespace centre {

YString LocalChatName(IUnknown* environment) {
  YString name;
  ComPtr<IPropertyObject> job_options;
  if (SUCCEEDED(KVCoGetProjectOptions(environment, CLSID_HostJobOptions, &job_options)) && job_options)
    name = GetFileTitlePart(GetPropertyString(job_options.Get(), 1));
  // The client's name replaces the job title only if the connection found is a TRemoteClientWnd;
  // otherwise the title stays, or an empty name when there were no job options.
  if (RemoteClientStarted(environment) == S_OK) {
    if (auto* client = dynamic_cast<TRemoteClientWnd*>(FindRemoteClientConnection(environment)))
      name = YString(client->GetLocalUserName());
  }
  return name;
}

std::string TotalSizeText(const std::vector<uint64_t>& sizes) {
  // Sizes are 64-bit: a sum of large files must not wrap.
  long double value = 0;
  for (uint64_t size : sizes) value += static_cast<long double>(size);
  uint32_t unit = 0;
  // The test is strict: 1536 gives 1.5 with string 161, while exactly 1024 stays 1024.0 with
  // string 160. The cap of 8 keeps the string id at 168 or below.
  while (value / 1024 > 1 && unit < 8) {
    value /= 1024;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%0.1f %s", static_cast<double>(value),
                LoadModuleString(strings::kUnitBytes + unit).c_str());
  return text;
}

int32_t ReadCentreSetting(IUnknown* environment, const char* key, int32_t default_value) {
  return ReadIntSetting(environment, key, default_value, CLSID_Options);
}

void WriteCentreSetting(IUnknown* environment, const char* key, int32_t value) {
  WriteProperty(environment, key, TStoredBinValue::Of<int32_t>(kBinRecord, value), CLSID_Options);
}

}  // namespace centre
