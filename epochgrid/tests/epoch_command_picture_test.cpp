// The built EpochGrid module's command as a host draws it: asked through
// its picture source, the Epoch View entry shows the module's bitmap 5900.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "epochgrid/epoch_command.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/testing/picture_pixels.h"

namespace epochgrid {
namespace {

// Loads the built module, registers it into a registry file in a fresh temporary directory and
// creates its class through that registration, then asks the object for its pictures. The registry
// has to be redirected before the module registers itself, and registration has to come before
// CoCreateInstance. When realpath fails the unresolved path is used, so a missing module shows up
// as a load failure with the loader's message.
std::string PicturedModulePath() {
  char real[PATH_MAX];
  const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/EpochGrid.so";
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

TEST(EpochCommandPicture, TheEpochViewEntryShowsTheModulesBitmap5900ForEveryUse) {
  char tmpl[] = "/tmp/kvepochpicture-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  ASSERT_EQ(kv::SetRegistryFile(dir + "/registry.reg"), S_OK);
  struct Cleanup {
    std::string dir;
    // Runs also when a later ASSERT leaves the test early, and undoes the redirect before the
    // directory with the registry file is removed.
    ~Cleanup() {
      kv::SetRegistryFile("");
      std::filesystem::remove_all(dir);
    }
  } cleanup{dir};
  void* module = nullptr;
  ASSERT_EQ(kv::LoadComModule(PicturedModulePath(), &module), S_OK) << kv::LastLoaderError();
  auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);

  ComPtr<IPictureSource> pictures;
  ASSERT_EQ(CoCreateInstance(CLSID_EpochGrid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPictureSource),
                             pictures.AsVoidOut()),
            S_OK);
  kvtest::ExpectEntryPictureIsBmpFile(pictures.Get(), 0,
                                      std::string(KV_TEST_DATA_DIR) + "/../modules/EpochGrid/res/bitmap.5900.bmp");
  HBITMAP none = nullptr;
  // S_FALSE counts as success for SUCCEEDED, so the exact code and the still null handle are both
  // checked.
  EXPECT_EQ(pictures->GetPicture(1, 1, nullptr, &none), S_FALSE) << "the command has no sub-commands";
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(pictures->GetPicture(1, 0, nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace epochgrid
