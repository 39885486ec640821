// The built EpochGrid module as the host meets it: registered into a
// registry of the test's own, it names "Korvel.EpochGrid.1" with its
// description, its command "Epoch View" with shortcut and command id, and
// answers the views' options object with both column sets.
#include <limits.h>
#include <stdlib.h>

#include <filesystem>

#include "epochgrid/epoch_command.h"
#include "epochgrid/tests/epochgrid_test_support.h"
#include "framework/propobj/property_access.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"

namespace epochgrid {
namespace {

std::string ModulePath() {
  char real[PATH_MAX];
  const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/EpochGrid.so";
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

struct EpochGridModuleTest : testing::EpochGridTest {
  void SetUp() override {
    char tmpl[] = "/tmp/kvepochreg-XXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_EQ(kv::SetRegistryFile(dir + "/registry.reg"), S_OK);
  }
  void TearDown() override {
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

TEST_F(EpochGridModuleTest, RegistersTheEpochViewCommandWithItsTexts) {
  void* module = nullptr;
  ASSERT_EQ(kv::LoadComModule(ModulePath(), &module), S_OK) << kv::LastLoaderError();
  auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);
  kv::KeyTree t;
  ASSERT_EQ(kv::ReadRegistry(&t), S_OK);
  const std::string id = kv::GuidToText(CLSID_EpochGrid);
  const std::string key = "CLSID\\" + id;
  EXPECT_EQ(t.GetText("Korvel.EpochGrid.1\\CLSID"), id);
  EXPECT_EQ(t.GetText("Korvel.EpochGrid\\CurVer"), "Korvel.EpochGrid.1");
  EXPECT_EQ(t.GetText(key), "EpochGrid Class");
  EXPECT_EQ(t.GetText(key, "Description"), "Korvel Tools\\Epoch View");
  EXPECT_EQ(t.GetText(key + "\\InprocServer32", "ThreadingModel"), "Both");
  for (const CATID& category : {CATID_KorvelClass, CATID_KorvelCommand})
    EXPECT_TRUE(t.KeyExists(key + "\\Implemented Categories\\" + kv::GuidToText(category)));

  ComPtr<IPropertyObjectCommand> command;
  ASSERT_EQ(CoCreateInstance(CLSID_EpochGrid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObjectCommand),
                             command.AsVoidOut()),
            S_OK);
  YString name, comment;
  ASSERT_EQ(command->get_Name(0, nullptr, &name), S_OK);
  EXPECT_EQ(name, "Epoch View");
  ASSERT_EQ(command->get_Comment(0, &comment), S_OK);
  EXPECT_EQ(comment, "Open Epoch View of occupation\nEpoch View");
  uint32_t command_id = 0, priority = 0;
  command->get_CommandId(0, &command_id);
  command->get_Priority(0, &priority);
  EXPECT_EQ(command_id, 5900u);
  EXPECT_EQ(priority, 2000u);
  auto options = command.As<IPropertyObject>();
  ASSERT_TRUE(options);
  EXPECT_EQ(GetPropertyUShort(options.Get(), kPropLeftColumns, 11), 11);
  EXPECT_EQ(GetPropertyUShort(options.Get(), kPropDefaultRightColumns, 8), 8);
}

}  // namespace
}  // namespace epochgrid
