// The VumoData module: its classes, its entry points and the two functions
// the project module imports by name.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "collaboration/centre/message_center.h"
#include "collaboration/client/remote_client_engine.h"
#include "collaboration/client/remote_connections.h"
#include "collaboration/messages/history_view.h"
#include "collaboration/messages/message.h"
#include "collaboration/messages/msg_user.h"
#include "collaboration/server/remote_server_engine.h"
#include "collaboration/users/remote_collections.h"
#include "collaboration/users/remote_user.h"
#include "collaboration/users/remote_users_group.h"
#include "collaboration/users/remote_users_rights.h"
#include "collaboration/users/rights_merge.h"
#include "collaboration/users/users_store.h"
#include "collaboration/users/users_store_lock.h"
#include "exchangexml/export/exchange_xml_export_filter.h"
#include "exchangexml/export/exchange_xml_file.h"
#include "exchangexml/import/exchange_xml_import_filter.h"
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "modules/VumoData/include/remote_session_exports.h"
#include "transport/files/file_tmp_folder.h"
#include "transport/terminal/sip_terminal.h"

// Each row pairs a class id with the C++ class that stands behind it. KvModuleObjectMap returns
// this array, so a class that the module is to offer through it needs a row here.
KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_RemoteUser, CRemoteUser)
  KV_OBJECT_ENTRY(CLSID_RemoteUsersGroup, CRemoteUsersGroup)
  KV_OBJECT_ENTRY(CLSID_RemoteUsersRights, CRemoteUsersRights)
  KV_OBJECT_ENTRY(CLSID_MsgUser, CMsgUser)
  KV_OBJECT_ENTRY(CLSID_MsgUser_Message, CMessage)
  KV_OBJECT_ENTRY(CLSID_MsgHistoryCmd, CMsgHistoryCmd)
  KV_OBJECT_ENTRY(CLSID_ExchangeXMLFile, TExchangeXMLFile)
  KV_OBJECT_ENTRY(CLSID_ExchangeXMLExport, TExchangeXMLExportFilter)
  KV_OBJECT_ENTRY(CLSID_ExchangeXMLImport, TExchangeXMLImportFilter)
  // The remote client.
  KV_OBJECT_ENTRY(CLSID_RemoteClientEngine, TRemoteClientEngine)
  // The remote server.
  KV_OBJECT_ENTRY(CLSID_RemoteServerEngine, TRemoteServerEngine)
  // The message centre.
  KV_OBJECT_ENTRY(CLSID_MessageCenterCmd, CMessageCenterCmd)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_VumoData; }

CModuleApp theApp;

KV_MODULE_EXPORT HRESULT InsertRightsOfUsers(IPropertyObject* target, IPropertyObject* source) {
  return MergeRightsOfUsers(target, source);
}

KV_MODULE_EXPORT HRESULT IsRemoteClientStarted(IUnknown* environment) { return RemoteClientStarted(environment); }

// Turns the plain C setup into one connection setup and gives it to both the server and the client
// side. A null address leaves the bind address and host name as TConnectionSetup makes them; the
// ports are copied as given.
KV_MODULE_EXPORT HRESULT KVSetRemoteSetup(const KVRemoteSetup* setup) {
  if (setup == nullptr) return E_POINTER;
  TSIP::TConnectionSetup connection;
  if (setup->address != nullptr) {
    connection.bindAddress = setup->address;
    connection.hostName = setup->address;
  }
  connection.serverPort = setup->server_port;
  connection.clientPort = setup->client_port;
  // Terminal options are kept as text under a name, so the number is written in decimal: a
  // file_port of 5061 is stored as "5061".
  connection.terminalOptions["FilePort"] = std::to_string(setup->file_port);
  SetRemoteServerSetup(connection);
  SetRemoteClientConnectionSetup(connection);
  // A null folder leaves the current temporary folder setting untouched.
  if (setup->file_tmp != nullptr) TSIP::SetFileTmpFolder(setup->file_tmp);
  return S_OK;
}

// Both results are set to 0 before the lookup, so a caller that gets S_FALSE reads zeros and not
// stale values. With E_POINTER neither is written, even if only one of the pointers was null.
KV_MODULE_EXPORT HRESULT KVRemoteServerPorts(IUnknown* environment, uint16_t* sip_port, uint16_t* file_port) {
  if (sip_port == nullptr || file_port == nullptr) return E_POINTER;
  *sip_port = 0;
  *file_port = 0;
  TSIP::TInterConnection* connection = FindRemoteServerConnection(environment);
  // A connection that has no server terminal ends the same way as no connection at all: S_FALSE
  // with both ports 0.
  TSIP::ISIPTerminal* terminal = connection != nullptr ? connection->ServerTerminal() : nullptr;
  if (terminal == nullptr) return S_FALSE;
  *sip_port = terminal->LocalPort();
  *file_port = terminal->FilePort();
  return S_OK;
}

KV_MODULE_EXPORT HRESULT KVSetRemoteClientServerPort(IUnknown* environment, uint16_t port) {
  TSIP::TInterConnection* connection = FindRemoteClientConnection(environment);
  // A missing connection is a failure here, whereas KVRemoteServerPorts answers the success code
  // S_FALSE; callers that test with FAILED see the two differently.
  if (connection == nullptr) return E_FAIL;
  connection->SetInvitedServerPort(port);
  return S_OK;
}

// Ties the exported constant to the wait of the lock itself, so changing just one of them stops
// the build.
static_assert(kKVRemoteUsersLockWaitSeconds == TUsersStoreLock::kWaitSeconds,
              "the export says how long a write waits for the lock");

// Gives the caller the store's path and saves the users. The path is copied before the save
// starts, so it is filled in even when the save fails; a null path or a size of 0 skips the copy.
KV_MODULE_EXPORT HRESULT KVSaveRemoteUsers(char* path, size_t size, KVRemoteUsersPauseFn pause, void* context) {
  // The lock the unloading module's save holds, so that the two never
  // write at once.
  std::lock_guard lock(RemoteCollectionsLock());
  if (path != nullptr && size > 0) {
    const YString store = GetRemoteUsersFilePath();
    // One byte is kept for the terminator: with a size of 8 and a path of 20 characters, 7 are
    // copied and the zero goes to index 7. The cut is not reported.
    const size_t length = std::min(store.size(), size - 1);
    std::memcpy(path, store.c_str(), length);
    path[length] = '\0';
  }
  if (pause == nullptr) return SaveRemoteUsers();
  // The C callback answers with an integer, and a non-zero answer becomes true for the save. The
  // lambda holds its captures by reference, so it must not outlive this call.
  return SaveRemoteUsers([&](int ms) { return pause(context, static_cast<uint32_t>(ms)) != 0; });
}

// Works like KVSaveRemoteUsers under the same lock, but returns the messages of the save instead
// of the path. The result code is that of the save, whether or not the messages fit the buffer.
KV_MODULE_EXPORT HRESULT KVSaveOrKeepRemoteUsers(char* words, size_t size, KVRemoteUsersPauseFn pause,
                                                 void* context) {
  std::lock_guard lock(RemoteCollectionsLock());
  std::vector<std::string> said;
  const HRESULT hr = SaveOrKeepRemoteUsers(
      [&](int ms) {
        // With a callback the caller does the waiting and decides the answer; without one this
        // thread sleeps for the time asked and always answers true.
        if (pause != nullptr) return pause(context, static_cast<uint32_t>(ms)) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
      },
      &said);
  if (words != nullptr && size > 0) {
    std::string text;
    // Each message ends with a line feed, so "a" and "b" become four characters. A buffer of 3
    // bytes then receives "a", the line feed and the terminator.
    for (const std::string& line : said) text += line + "\n";
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(words, text.data(), length);
    words[length] = '\0';
  }
  return hr;
}
