#include "framework/module/module_app.h"

#include "framework/module/com_module.h"
#include "framework/module/module_instance.h"

namespace {
CModuleApp* g_app = nullptr;
}

// Defined beside the entry points: referring to it here makes every module
// that has an application object link its exported entry points too.
void KvLinkModuleEntryPoints();

CModuleApp::CModuleApp() {
  KvLinkModuleEntryPoints();
  g_app = this;
}
CModuleApp::~CModuleApp() {
  if (g_app == this) g_app = nullptr;
}

bool CModuleApp::InitInstance() {
  // The COM module's own answer is not looked at: a module whose map cannot
  // start still loads, and its rows fail when asked.
  GetComModule().Init(KvModuleObjectMap(), GetModuleInstance(), KvModuleTypeLibId());
  return true;
}

int CModuleApp::ExitInstance() {
  GetComModule().Term();
  return 0;
}

CModuleApp* GetModuleApp() { return g_app; }
