#include <limits.h>
#include <stdlib.h>

#include "framework/module/tests/test_modules.h"
#include "framework/module/tests/test_probe.h"
#include "platform/com/categories.h"
#include "platform/com/guid_text.h"

namespace {

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + kv::GuidToText(clsid); }
std::string Real(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : path;
}

using ModuleRegistration = TempRegistryTest;

}  // namespace

TEST_F(ModuleRegistration, WritesProgIdsClassKeysCategoriesAndTypeLibrary) {
  ASSERT_EQ(Register("alpha"), S_OK);
  kv::KeyTree t = Registry();
  const std::string path = Real(TestModulePath("alpha"));
  const std::string cmd = ClassKey(CLSID_AlphaCommand);
  EXPECT_EQ(t.GetText("KvTest.AlphaCommand.1\\CLSID"), kv::GuidToText(CLSID_AlphaCommand));
  EXPECT_EQ(t.GetText("KvTest.AlphaCommand\\CurVer"), "KvTest.AlphaCommand.1");
  EXPECT_EQ(t.GetText(cmd + "\\InprocServer32"), path);
  EXPECT_EQ(t.GetText(cmd + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(t.GetText(cmd + "\\ProgID"), "KvTest.AlphaCommand.1");
  EXPECT_TRUE(t.KeyExists(cmd + "\\Implemented Categories\\" + kv::GuidToText(CATID_KvTestCommand)));
  EXPECT_TRUE(t.KeyExists(cmd + "\\Implemented Categories\\" + kv::GuidToText(CATID_KvTestClass)));
  const std::string opt = ClassKey(CLSID_AlphaOptions);
  EXPECT_EQ(t.GetText(opt + "\\InprocServer32"), path);
  EXPECT_TRUE(t.KeyExists(opt + "\\Required Categories\\" + kv::GuidToText(CATID_KvTestNeedsHost)));
  const std::string lib = "TypeLib\\" + kv::GuidToText(LIBID_KvTestAlpha) + "\\1.0";
  EXPECT_EQ(t.GetText(lib), "KvTestAlpha 1.0 Type Library");
  EXPECT_EQ(t.GetText(lib + "\\0\\linux"), path);
}

TEST_F(ModuleRegistration, UnregisteringRemovesCategoriesThenKeysAndLeavesOtherModules) {
  ASSERT_EQ(Register("alpha"), S_OK);
  ASSERT_EQ(Register("beta"), S_OK);
  // The options class's key is not force-removed by its script: it only goes
  // because its categories went first.
  ASSERT_EQ(Register("alpha", false), S_OK);
  kv::KeyTree t = Registry();
  EXPECT_FALSE(t.KeyExists(ClassKey(CLSID_AlphaCommand)));
  EXPECT_FALSE(t.KeyExists(ClassKey(CLSID_AlphaOptions)));
  EXPECT_FALSE(t.KeyExists("KvTest.AlphaCommand.1"));
  EXPECT_FALSE(t.KeyExists("KvTest.AlphaCommand"));
  EXPECT_FALSE(t.KeyExists("TypeLib\\" + kv::GuidToText(LIBID_KvTestAlpha)));
  EXPECT_TRUE(t.KeyExists(ClassKey(CLSID_BetaCommand) + "\\InprocServer32"));
  std::vector<CLSID> commands;
  ASSERT_EQ(kv::ClassesOfCategory(CATID_KvTestCommand, &commands), S_OK);
  EXPECT_EQ(commands, std::vector<CLSID>{CLSID_BetaCommand});
}

TEST_F(ModuleRegistration, ClassWhoseCategoriesAreGoneStillLosesItsKeys) {
  ASSERT_EQ(Register("alpha"), S_OK);
  ComPtr<ICatRegister> reg;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                             reg.AsVoidOut()),
            S_OK);
  CATID both[] = {CATID_KvTestClass, CATID_KvTestCommand};
  ASSERT_EQ(reg->UnRegisterClassImplCategories(CLSID_AlphaCommand, 2, both), S_OK);
  ASSERT_EQ(Register("alpha", false), S_OK);
  EXPECT_FALSE(Registry().KeyExists(ClassKey(CLSID_AlphaCommand)));
}

TEST_F(ModuleRegistration, EmptyMapRegistersOnlyItsTypeLibrary) {
  ASSERT_EQ(Register("empty"), S_OK);
  kv::KeyTree t = Registry();
  EXPECT_EQ(t.SubKeys(""), std::vector<std::string>{"TypeLib"});
  EXPECT_EQ(t.SubKeys("TypeLib"), std::vector<std::string>{kv::GuidToText(LIBID_KvTestEmpty)});
}

TEST_F(ModuleRegistration, FirstFailureStopsLaterRowsAndTheTypeLibrary) {
  EXPECT_EQ(Register("broken"), HRESULT_RESOURCE_NAME_NOT_FOUND);
  kv::KeyTree t = Registry();
  EXPECT_TRUE(t.KeyExists(ClassKey(CLSID_BrokenFirst) + "\\Implemented Categories"));
  EXPECT_FALSE(t.KeyExists(ClassKey(CLSID_BrokenSecond)));
  EXPECT_FALSE(t.KeyExists(ClassKey(CLSID_BrokenThird)));
  EXPECT_FALSE(t.KeyExists("TypeLib"));
}

TEST_F(ModuleRegistration, ClassesAreCreatedByProgIdThroughTheRegistry) {
  ASSERT_EQ(Register("alpha"), S_OK);
  ASSERT_EQ(Register("beta"), S_OK);
  for (auto [progid, tag] : {std::pair{"KvTest.BetaCommand", 0xB1u}, std::pair{"KvTest.AlphaCommand.1", 0xA1u},
                             std::pair{"KvTest.AlphaOptions.1", 0xA2u}}) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(progid, &clsid), S_OK) << progid;
    ComPtr<IKvTestProbe> probe;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IKvTestProbe), probe.AsVoidOut()), S_OK)
        << progid;
    EXPECT_EQ(probe->Tag(), tag) << progid;
  }
}

TEST_F(ModuleRegistration, ModulePathWithAQuoteIsRegisteredExactly) {
  const std::string folder = dir_ + "/o'hara modules";
  std::filesystem::create_directories(folder);
  const std::string copy = folder + "/kvtest_beta.so";
  std::filesystem::copy_file(TestModulePath("beta"), copy);
  void* m = nullptr;
  ASSERT_EQ(kv::LoadComModule(copy, &m), S_OK) << kv::LastLoaderError();
  ASSERT_EQ(TestModuleEntry<DllRegisterServerFn>(m, "DllRegisterServer")(), S_OK);
  EXPECT_EQ(Registry().GetText(ClassKey(CLSID_BetaCommand) + "\\InprocServer32"), copy);
  ComPtr<IKvTestProbe> probe;
  ASSERT_EQ(CoCreateInstance(CLSID_BetaCommand, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IKvTestProbe),
                             probe.AsVoidOut()),
            S_OK);
  EXPECT_EQ(GetModuleFileName(probe->ModuleInstance()), copy) << "the class came from the copy";
}
