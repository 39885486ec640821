// Report-engine classes for the tests, built as module classes are: an
// engine object that is a command and its own options object, served from
// the process's factory table under its class id.
//
// Options: 1 "Name" text, 2 "Main" read-only bool, 3 "Rows" unsigned long
// (up to 1000), 4 "Level" double that can be empty.
#pragma once

#include "framework/module/object_map.h"
#include "framework/propobj/property_object_wrapper.h"
#include "framework/propobj/value_proxies.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/yqcom.h"

inline constexpr CLSID CLSID_TestTableEngine = MakeGuid("c7a10000-0000-4000-8000-000000000001");
inline constexpr CLSID CLSID_TestMissingEngine = MakeGuid("c7a10000-0000-4000-8000-0000000000ff");

class CTestTableEngine : public TComObjectRoot,
                         public TMapPropertyObject,
                         public TPropertyObjectCommand,
                         public CPropertyObjectCoClass<CTestTableEngine> {
 public:
  class Factory : public TMapPropertyObjectFactory_Obj<CTestTableEngine> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = Factory;
  static const CLSID& GetObjectCLSID() { return CLSID_TestTableEngine; }
  static const CategoryMapEntry* GetCategoryMap();

  CTestTableEngine();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& v) { name_ = v; return S_OK; }
  bool GetMain() const { return true; }
  uint32_t GetRows() const { return rows_; }
  HRESULT SetRows(const uint32_t& v) { rows_ = v; return S_OK; }
  HRESULT ValidateRows(const uint32_t& v) const { return v <= 1000 ? S_OK : E_INVALIDARG; }
  double GetLevel() const { return level_; }
  HRESULT SetLevel(const double& v) { level_ = v; level_empty_ = false; return S_OK; }
  bool LevelIsEmpty() const { return level_empty_; }
  bool MakeLevelEmpty() { level_empty_ = true; return true; }

 private:
  YString name_;
  uint32_t rows_ = 10;
  double level_ = 0;
  bool level_empty_ = true;
};

// Makes the test engine class known to the factory table.
void RegisterTestEngines();
// A new engine object of the test engine class.
ComPtr<IPropertyObjectCommand> NewTestEngine(const char* name = "", uint32_t rows = 10);
