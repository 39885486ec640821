// The built processing module as the host meets it: registered into a
// registry of its own, it names the engine under its ProgIDs, categories
// and type library, and the engine it serves shows the module's own texts.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/com/categories.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "processing/engine/command/engine_ids.h"

namespace {

// The path is resolved through symbolic links because the registration test compares it with the
// InprocServer32 text the module writes. If it can't be resolved, the unresolved path is kept, and
// loading then reports the error.
std::string ModulePath() {
  char real[PATH_MAX];
  const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/processing.so";
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

// Gives each test its own folder and registry file, and loads the module only after the registry
// has been switched to that file. What the module registers therefore lands in the test's folder,
// which TearDown removes.
class ProcessingModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char tmpl[] = "/tmp/kvprocreg-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_EQ(kv::SetRegistryFile(dir_ + "/registry.reg"), S_OK);
    ASSERT_EQ(kv::LoadComModule(ModulePath(), &module_), S_OK) << kv::LastLoaderError();
  }
  void TearDown() override {
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir_);
  }
  HRESULT Call(const char* entry) {
    auto fn = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module_, entry));
    // An entry point that isn't exported gives E_FAIL, so the calling assertion fails instead of a
    // null function being called.
    return fn != nullptr ? fn() : E_FAIL;
  }
  kv::KeyTree Registry() {
    kv::KeyTree t;
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning a
    // tree can't do.
    EXPECT_EQ(kv::ReadRegistry(&t), S_OK);
    return t;
  }
  std::string dir_;
  void* module_ = nullptr;
};

// Checks a full round: registering writes the names, the class key, its categories and the type
// library, and unregistering takes the class key and the versioned name away again.
TEST_F(ProcessingModule, RegistersTheEngineUnderItsNamesCategoriesAndTypeLibrary) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  kv::KeyTree t = Registry();
  const std::string engine = kv::GuidToText(CLSID_ProcessingEngine);
  const std::string key = "CLSID\\" + engine;
  EXPECT_EQ(t.GetText("Korvel.Processing.1"), "Processing Class");
  EXPECT_EQ(t.GetText("Korvel.Processing.1\\CLSID"), engine);
  EXPECT_EQ(t.GetText("Korvel.Processing\\CurVer"), "Korvel.Processing.1");
  EXPECT_EQ(t.GetText(key), "Processing Class");
  EXPECT_EQ(t.GetText(key + "\\ProgID"), "Korvel.Processing.1");
  EXPECT_EQ(t.GetText(key + "\\VersionIndependentProgID"), "Korvel.Processing");
  EXPECT_TRUE(t.KeyExists(key + "\\Programmable"));
  EXPECT_EQ(t.GetText(key + "\\InprocServer32"), ModulePath());
  EXPECT_EQ(t.GetText(key + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(t.GetText(key + "\\TypeLib"), kv::GuidToText(LIBID_KVProcessingLib));
  EXPECT_EQ(t.GetText(key, "Description"), "Korvel Processor");
  // The three categories are looked up as subkeys named by their GUID text, in the layout that the
  // category manager reads.
  for (const CATID& category : {CATID_KorvelClass, CATID_KorvelCommand, CATID_KorvelOptions})
    EXPECT_TRUE(t.KeyExists(key + "\\Implemented Categories\\" + kv::GuidToText(category)));
  EXPECT_EQ(t.GetText("TypeLib\\" + kv::GuidToText(LIBID_KVProcessingLib) + "\\1.0"),
            "Korvel Tools Processing 1.0 Type Library");

  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
  // The tree is a copy read before the unregistration, so it has to be read again to show the
  // change.
  t = Registry();
  EXPECT_FALSE(t.KeyExists(key));
  EXPECT_FALSE(t.KeyExists("Korvel.Processing.1"));
}

// Registers first, so that CoCreateInstance can find the engine through the test's registry, and
// then asks the live object for its texts and its further interfaces.
TEST_F(ProcessingModule, TheEngineItServesShowsTheModulesTexts) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  ComPtr<IPropertyObjectCommand> command;
  ASSERT_EQ(CoCreateInstance(CLSID_ProcessingEngine, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObjectCommand),
                             command.AsVoidOut()),
            S_OK);
  YString name, comment;
  ASSERT_EQ(command->get_Name(0, nullptr, &name), S_OK);
  ASSERT_EQ(command->get_Comment(1, &comment), S_OK);
  EXPECT_EQ(name, "&Omnisat PostProcessing");
  EXPECT_EQ(comment, "GPS/GLONASS measurements PostProcessing\nDGPS PostProcessing");
  EXPECT_TRUE(command.As<IEngine>());
  EXPECT_TRUE(command.As<IPropertyObject>());
}

}  // namespace
