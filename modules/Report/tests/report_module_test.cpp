// The built report module as the host meets it: registered into a registry
// of its own, it names the report command under its ProgIDs, categories and
// type library, and the command it serves shows the module's own texts.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/testing/picture_pixels.h"
#include "reports/command/report_ids.h"

namespace {

// The path is resolved through symbolic links because the registration test compares it with the
// InprocServer32 text. When realpath fails, as for a module that was not built, the plain path is
// returned and the load in SetUp reports the failure.
std::string ModulePath() {
  char real[PATH_MAX];
  const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/Report.so";
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

// Gives each test a temporary folder with its own registry file and the loaded module.
// Registration is left to the test, which calls DllRegisterServer through Call before it reads the
// registry or creates the command.
class ReportModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kvreportreg-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ::setenv("KV_USER_DIR", (dir_ + "/").c_str(), 1);
    ::setenv("KV_APP_DIR", (dir_ + "/").c_str(), 1);
    // The registry file is chosen before the module is loaded and registered, so that the entries
    // land in this test's folder. A failure here or in the load skips the test body.
    ASSERT_EQ(kv::SetRegistryFile(dir_ + "/registry.reg"), S_OK);
    ASSERT_EQ(kv::LoadComModule(ModulePath(), &module_), S_OK) << kv::LastLoaderError();
  }
  // gtest runs this even when SetUp failed, so the folder goes away then too.
  void TearDown() override {
    kv::SetRegistryFile("");
    ::unsetenv("KV_USER_DIR");
    ::unsetenv("KV_APP_DIR");
    std::filesystem::remove_all(dir_);
  }
  // Looks the entry up by its exported name and calls it without arguments. A name the module does
  // not export gives E_FAIL, which the caller's check for S_OK reports, instead of a call through
  // null.
  HRESULT Call(const char* entry) {
    auto fn = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module_, entry));
    return fn != nullptr ? fn() : E_FAIL;
  }
  std::string dir_;
  void* module_ = nullptr;
};

TEST_F(ReportModule, RegistersTheCommandUnderItsNamesCategoriesAndTypeLibrary) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  kv::KeyTree t;
  ASSERT_EQ(kv::ReadRegistry(&t), S_OK);
  const std::string command = kv::GuidToText(CLSID_ReportCommand);
  const std::string key = "CLSID\\" + command;
  // The names are followed both ways: the versioned ProgID leads to the class id, the plain one
  // leads to the versioned one through CurVer, and the class key points back to the plain one.
  EXPECT_EQ(t.GetText("Korvel.Report.1"), "Report Class");
  EXPECT_EQ(t.GetText("Korvel.Report.1\\CLSID"), command);
  EXPECT_EQ(t.GetText("Korvel.Report\\CurVer"), "Korvel.Report.1");
  EXPECT_EQ(t.GetText(key + "\\VersionIndependentProgID"), "Korvel.Report");
  EXPECT_EQ(t.GetText(key + "\\InprocServer32"), ModulePath());
  EXPECT_EQ(t.GetText(key + "\\TypeLib"), kv::GuidToText(LIBID_KVReportLib));
  EXPECT_EQ(t.GetText(key, "Description"), "Korvel Processor");
  for (const CATID& category : {CATID_KorvelClass, CATID_KorvelCommand})
    EXPECT_TRUE(t.KeyExists(key + "\\Implemented Categories\\" + kv::GuidToText(category)));
  EXPECT_EQ(t.GetText("TypeLib\\" + kv::GuidToText(LIBID_KVReportLib) + "\\1.0"),
            "Korvel Tools Report 1.0 Type Library");
}

TEST_F(ReportModule, TheCommandItServesShowsTheModulesTextsAndExportsTheReportSession) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  // The class is created by its id alone, so it is found through the entries that
  // DllRegisterServer has just written; without that call there is no class to find.
  ComPtr<IPropertyObjectCommand> command;
  ASSERT_EQ(CoCreateInstance(CLSID_ReportCommand, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObjectCommand),
                             command.AsVoidOut()),
            S_OK);
  YString name, comment;
  ASSERT_EQ(command->get_Name(0, nullptr, &name), S_OK);
  ASSERT_EQ(command->get_Comment(0, &comment), S_OK);
  EXPECT_EQ(name, "&Report Configuration...");
  EXPECT_EQ(comment, "Configure Reports\nConfigure Reports");
  // The result of get_CommandId is not checked; starting from 0 lets a call that writes nothing
  // fail the comparison with 5200.
  uint32_t id = 0;
  command->get_CommandId(0, &id);
  EXPECT_EQ(id, 5200u);
  EXPECT_TRUE(command.As<IEngine>());
  // The session function is exported as a C++ function, so it is looked up by its mangled name.
  // That name encodes the parameter types: changing, adding or reordering a parameter changes it,
  // and this text must follow.
  EXPECT_NE(kv::LoadedModuleSymbol(module_, "_Z19CreateReportSessionPP14IEngineSessionP11TUserReportP18IPropertyObjectSetP8IUnknownP22IPropertyObjectCommandRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEjP13IObjectFilterP12IPropStorage"),
            nullptr);
}

// A host asks the command for the picture of its configuration entry:
// the module's bitmap 5200, pixel for pixel as the module carries it, for a
// toolbar, a menu item and any other use alike.
TEST_F(ReportModule, TheConfigurationEntrysPictureIsTheModulesBitmapOfItsCommandId) {
  // The registry file is new for each test, so the module has to be registered again here.
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  ComPtr<IPictureSource> pictures;
  ASSERT_EQ(CoCreateInstance(CLSID_ReportCommand, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPictureSource),
                             pictures.AsVoidOut()),
            S_OK);
  // The expected picture is read from the module's resource folder, reached from the test data
  // folder, so a changed bitmap needs no change here.
  kvtest::ExpectEntryPictureIsBmpFile(pictures.Get(), 0,
                                      std::string(KV_TEST_DATA_DIR) + "/../modules/Report/res/bitmap.5200.bmp");
  HCURSOR cursor = nullptr;
  EXPECT_EQ(pictures->GetCursor(0, &cursor), S_FALSE);
  EXPECT_EQ(cursor, nullptr) << "the host's own cursor";
}

}  // namespace
