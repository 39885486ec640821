// What the configuration dialog's tests share: two report-engine classes
// offered as templates (each a command carrying its options, "Name" shown
// in its options dialog and "Rows"), registered under the report engines'
// category of a fresh registry; the module's texts the dialog shows; a
// host environment; and helpers to build reports and run the dialog by
// scripted answers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/module/object_map.h"
#include "framework/propobj/property_object_wrapper.h"
#include "framework/propobj/value_proxies.h"
#include "platform/framework/yqcom.h"
#include "reports/command/config_dialog.h"

inline constexpr CLSID CLSID_DialogSummaryEngine = MakeGuid("c7a10000-0000-4000-8000-0000000000d1");
inline constexpr CLSID CLSID_DialogLogoEngine = MakeGuid("c7a10000-0000-4000-8000-0000000000d2");

// Kind 1: "Point Summary Report"; kind 2: "Logo", which has no options
// page ("Name" is not shown).
template <int Kind>
class CDialogTestEngine : public TComObjectRoot,
                          public TMapPropertyObject,
                          public TPropertyObjectCommand,
                          public CPropertyObjectCoClass<CDialogTestEngine<Kind>> {
 public:
  class Factory : public TMapPropertyObjectFactory_Obj<CDialogTestEngine<Kind>> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = Factory;
  static const CLSID& GetObjectCLSID() { return Kind == 1 ? CLSID_DialogSummaryEngine : CLSID_DialogLogoEngine; }
  static const CategoryMapEntry* GetCategoryMap();

  CDialogTestEngine();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& v) {
    name_ = v;
    return S_OK;
  }
  uint32_t GetRows() const { return rows_; }
  HRESULT SetRows(const uint32_t& v) {
    rows_ = v;
    return S_OK;
  }

 private:
  YString name_;
  uint32_t rows_ = 10;
};
using CSummaryTestEngine = CDialogTestEngine<1>;
using CLogoTestEngine = CDialogTestEngine<2>;

// A new engine of that kind with the option values.
ComPtr<IPropertyObjectCommand> NewDialogTestEngine(int kind, const char* name, uint32_t rows);
YString EngineName(IPropertyObjectCommand* engine);
uint32_t EngineRows(IPropertyObjectCommand* engine);

// The report module's resources (modules/Report/res: its texts and
// pictures), compiled into this test program as into the module and
// registered as the program's own while this lives.
class TReportModuleStrings {
 public:
  TReportModuleStrings();
  ~TReportModuleStrings();
  TReportModuleStrings(const TReportModuleStrings&) = delete;
  TReportModuleStrings& operator=(const TReportModuleStrings&) = delete;
};

class ConfigDialogTest : public ::testing::Test {
 protected:
  static constexpr const char* kCaption = "Report Configuration";

  void SetUp() override;
  void TearDown() override;

  // An item of the summary kind (1) or the logo kind (2); rows 0 makes an
  // item that does not apply here (the rules below say so).
  static TReportItem Item(const char* name, uint32_t rows = 10, int kind = 1);
  static TUserReport Report(const char* name, std::vector<TReportItem> items, int32_t format = 0,
                            int32_t command_id = 0);
  // Items apply when their "Rows" is not 0; a report when some item does.
  TReportDialogRules Rules();

  static void Answer(const char* answer, const char* caption = kCaption);
  static std::vector<std::string> Warnings();
  // The texts of the message boxes shown, in order.
  static std::vector<std::string> MessageTexts();
  int32_t Run(std::vector<TUserReport>& reports);
  static std::vector<std::string> Names(const std::vector<TUserReport>& reports);
  static std::vector<std::string> ItemNames(const TUserReport& report);

  ComPtr<IUnknown> env_;
  std::vector<std::string> sessions_made_;  // the reports "Execute" asked a session for

 private:
  std::unique_ptr<TReportModuleStrings> strings_;
};
