// The module's application object. Each module defines exactly one global
// instance (of this class or one derived from it); the module's start-up
// finds it and runs InitInstance, and ExitInstance when the module stops.
#pragma once

class CModuleApp {
 public:
  CModuleApp();
  virtual ~CModuleApp();
  CModuleApp(const CModuleApp&) = delete;
  CModuleApp& operator=(const CModuleApp&) = delete;

  // Starts the COM module with the module's object map; false refuses the
  // load.
  virtual bool InitInstance();
  virtual int ExitInstance();
};

// The module's application object, null before it is constructed.
CModuleApp* GetModuleApp();
