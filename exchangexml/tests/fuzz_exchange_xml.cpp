// Imports arbitrary bytes as an exchange file into an empty project, the way
// the host runs the import filter's session, then destroys the project and
// the file object so that no run sees what an earlier one made.
//
// The first byte of an input picks how the rest is imported. Bit 0: the
// remote server's session flags (no undo step, a selection of what came)
// rather than a plain import. Bit 1: the rest is taken as 8-bit text and
// written as the exporter writes files (FF FE, one UTF-16LE unit a byte), so
// that mutations land on whole characters; else the rest is the file as it
// stands.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchangexml/import/exchange_xml_import_filter.h"
#include "exchangexml/import/exchange_xml_import_session.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"

namespace {

constexpr uint32_t kRemoteServerFlags = 0x401;

// One file per process, so that parallel workers never share it.
std::string g_path;

bool WriteFile(const uint8_t* data, size_t size, bool widen) {
  std::string bytes;
  if (widen) {
    bytes.reserve(2 + 2 * size);
    bytes += "\xFF\xFE";
    for (size_t i = 0; i < size; ++i) {
      bytes += static_cast<char>(data[i]);
      bytes += '\0';
    }
    data = reinterpret_cast<const uint8_t*>(bytes.data());
    size = bytes.size();
  }
  FILE* file = std::fopen(g_path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

void ImportIntoEmptyProject(uint32_t flags) {
  ComPtr<IUnknown> root;
  KVCoCreateHostEnvironment(nullptr, nullptr, &root);
  ComPtr<IPropertyObject> project;
  KVCoGetNewObj(CLSID_HostProject, root.Get(), &project);
  ComPtr<IUnknown> env;
  KVCoCreateProjectEnvironment(root.Get(), project.Get(), &env);
  ComPtr<ILogStream> log;
  KVCoCreateLog("Import", &log);
  if (!root || !project || !env || !log) std::abort();

  ComPtr<IPropertyObject> file;
  KVCoGetNewObj(CLSID_HostFileObject, root.Get(), &file);
  if (!file) std::abort();
  TComPropertyObject(file.Get()).set_value(4, TStoredBinValue::Text(g_path), 0, false, nullptr);
  TComPropertyObjectSet target = TComPropertyObjectSet::NewObj(1, false);
  target.insert_ex(project.Get(), false, nullptr, -1);

  ComPtr<CComObject<TExchangeXMLImportFilter>> filter(new CComObject<TExchangeXMLImportFilter>());
  ComPtr<IEngineSession> session;
  // As the host's runner: a session that does not start is not ended.
  if (filter->CreateImportSession(file.Get(), target.get(), env.Get(), flags, nullptr, &session) == S_OK && session &&
      session->StartSession(env.Get(), log.Get()) == S_OK)
    (void)session->EndSession(1);
  session = nullptr;
  DestroyWithOwned(file.Get());
  DestroyWithOwned(project.Get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = "/tmp/fuzz_exchange_xml_import_" + std::to_string(getpid()) + ".xml";
  std::atexit([] { std::remove(g_path.c_str()); });
  RegisterHostObjectModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t flags = (data[0] & 1) ? kRemoteServerFlags : 0;
  const bool widen = (data[0] & 2) != 0;
  if (!WriteFile(data + 1, size - 1, widen)) return 0;
  ImportIntoEmptyProject(flags);
  return 0;
}
