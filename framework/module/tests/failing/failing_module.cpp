// A module whose start-up refuses to load.
#include <atomic>

#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "framework/module/object_map.h"

namespace {
std::atomic<int> g_exit_instance_calls{0};
}

class CFailingApp : public CModuleApp {
 public:
  bool InitInstance() override {
    CModuleApp::InitInstance();
    return false;
  }
  int ExitInstance() override {
    ++g_exit_instance_calls;
    return CModuleApp::ExitInstance();
  }
};

KV_BEGIN_OBJECT_MAP(g_object_map)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return GUID_NULL; }

CFailingApp theApp;

KV_MODULE_EXPORT int KvTestExitInstanceCalls() { return g_exit_instance_calls.load(); }
