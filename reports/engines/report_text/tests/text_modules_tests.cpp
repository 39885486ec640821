// The built text modules, registered into a registry of their own as the
// installer registers them: the repeated-observations engine under its own
// class id by its registry script, both engines report filters with their
// texts, and the repeated-observations options keep "Main" (2) beside
// "Report Type" (3).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "framework/values/typed_value.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/stored_value.h"
#include "reports/common/report_options.h"
#include "reports/engines/MemoReport/memo_ids.h"
#include "reports/engines/RepeatObsReport/repeat_obs_ids.h"

namespace {

namespace fs = std::filesystem;

// Loads a built module and runs its own registration. When realpath cannot resolve the file, the
// unresolved path goes to the loader, whose error is then returned; a module without the
// DllRegisterServer export gives E_FAIL.
HRESULT RegisterModule(const char* name) {
  char real[PATH_MAX];
  std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/" + name + ".so";
  if (realpath(path.c_str(), real) != nullptr) path = real;
  void* module = nullptr;
  HRESULT hr = kv::LoadComModule(path, &module);
  if (FAILED(hr)) return hr;
  auto fn = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
  return fn != nullptr ? fn() : E_FAIL;
}

class TextModules : public ::testing::Test {
 protected:
  // The order matters: the registry is pointed at the scratch file before a module registers, so
  // the entries land there. mkdtemp writes the final name over the X's, which is why the template
  // is a local array and not a literal. A failed assertion here skips the test body, while
  // TearDown still runs.
  void SetUp() override {
    char tmpl[] = "/tmp/kvtextmodules-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_EQ(kv::SetRegistryFile((dir_ / "registry.reg").string()), S_OK);
    ASSERT_EQ(RegisterModule("RepeatObsReport"), S_OK) << kv::LastLoaderError();
    ASSERT_EQ(RegisterModule("MemoReport"), S_OK) << kv::LastLoaderError();
  }
  // The registry is switched away from the scratch file before the directory holding it is
  // deleted. The error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    kv::SetRegistryFile("");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(TextModules, EnginesAreRegisteredUnderTheirOwnClassIdsAsReportFiltersWithTheirTexts) {
  kv::KeyTree t;
  ASSERT_EQ(kv::ReadRegistry(&t), S_OK);
  const struct {
    const CLSID* clsid;
    const char* progid;
    const char* name;
    const char* module;
  } cases[] = {{&CLSID_RecurReportEngine, "Korvel.RepeatObsReport", "Repeated Observations Report",
                "RepeatObsReport.so"},
               {&CLSID_MemoReportEngine, "Korvel.MemoReport", "Project Report", "MemoReport.so"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progid);
    const std::string id = kv::GuidToText(*c.clsid);
    const std::string key = "CLSID\\" + id;
    // Both the versioned ProgID (ending in ".1") and the plain one must lead to the same class id,
    // and CurVer must tie the plain one to the versioned one.
    EXPECT_EQ(t.GetText(std::string(c.progid) + ".1\\CLSID"), id);
    EXPECT_EQ(t.GetText(std::string(c.progid) + "\\CLSID"), id);
    EXPECT_EQ(t.GetText(std::string(c.progid) + "\\CurVer"), std::string(c.progid) + ".1");
    EXPECT_EQ(t.GetText(key + "\\ProgID"), std::string(c.progid) + ".1");
    const std::string server = t.GetText(key + "\\InprocServer32").value_or("");
    // Compares the file name alone, since the directory depends on the build: a path ending in
    // "/lib/MemoReport.so" gives "MemoReport.so". With no slash, npos + 1 wraps to 0 and the whole
    // text is compared, so a missing key fails as an empty string.
    EXPECT_EQ(server.substr(server.rfind('/') + 1), c.module);
    for (const CATID& category : {CATID_KorvelClass, CATID_KorvelReportFilter})
      EXPECT_TRUE(t.KeyExists(key + "\\Implemented Categories\\" + kv::GuidToText(category)));

    ComPtr<IPropertyObjectCommand> command;
    ASSERT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObjectCommand),
                               command.AsVoidOut()),
              S_OK);
    YString name, comment;
    command->get_Name(0, nullptr, &name);
    command->get_Comment(0, &comment);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(comment, c.name);
    // Starts at 0 so that a call which leaves the id unset fails the comparison.
    uint32_t command_id = 0;
    command->get_CommandId(0, &command_id);
    EXPECT_EQ(command_id, 5201u);
  }
}

// Checks the defaults first, then that the report type accepts a new value while Main refuses one.
// Both properties are read back after the writes, because the returned code alone would not show
// what the object holds.
TEST_F(TextModules, RepeatedObservationOptionsKeepMainBesideTheReportType) {
  ComPtr<IPropertyObject> options;
  ASSERT_EQ(CoCreateInstance(CLSID_RecurReportEngine, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObject),
                             options.AsVoidOut()),
            S_OK);
  TBinValue<unsigned char> main, type;
  ASSERT_EQ(options->get_Value(kReportMainPropertyId, &main, 0), S_OK);
  EXPECT_EQ(main.Get(), 1);
  ASSERT_EQ(options->get_Value(kRecurPropReportType, &type, 0), S_OK);
  EXPECT_EQ(type.Get(), 1) << "GPS vectors only by default";
  EXPECT_EQ(options->set_Value(kRecurPropReportType, TStoredBinValue::Of(kBinUnsigned, uint8_t(2)), 0, 0, nullptr),
            S_OK);
  ASSERT_EQ(options->get_Value(kRecurPropReportType, &type, 0), S_OK);
  EXPECT_EQ(type.Get(), 2);
  // The exact error is left open; what counts is that the write is refused and the next read still
  // gives 1.
  EXPECT_NE(options->set_Value(kReportMainPropertyId, TStoredBinValue::Of(kBinUnsigned, uint8_t(0)), 0, 0, nullptr),
            S_OK);
  ASSERT_EQ(options->get_Value(kReportMainPropertyId, &main, 0), S_OK);
  EXPECT_EQ(main.Get(), 1);
  TBinValue<YString> title;
  ASSERT_EQ(options->get_Value(kRecurPropName, &title, 0), S_OK);
  EXPECT_EQ(title.Get(), "Repeated Observations");

  ComPtr<IPropertyObject> memo;
  ASSERT_EQ(CoCreateInstance(CLSID_MemoReportEngine, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObject),
                             memo.AsVoidOut()),
            S_OK);
  ASSERT_EQ(memo->get_Value(kMemoPropName, &title, 0), S_OK);
  EXPECT_EQ(title.Get(), "Project Report");
  TBinValue<YString> text;
  ASSERT_EQ(memo->get_Value(kMemoPropTemplate, &text, 0), S_OK);
  // rfind with position 0 can match at the very start or not at all, so this is a prefix test: 0
  // means the template opens with these two lines, and whatever follows them is left unchecked.
  EXPECT_EQ(text.Get().rfind("Project name: %PROJECT NAME%\r\nProject folder: %PROJECT FOLDER%\r\n", 0), 0u);
}

}  // namespace
