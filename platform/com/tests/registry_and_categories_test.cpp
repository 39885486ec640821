/*
 * Exercises the registry file and the services built on it: scripts, component categories, ProgID
 * lookup, class loading and type libraries. The fixture points the process-wide registry at a file
 * in a fresh temporary folder, so a case starts with no keys. Cases write through one interface
 * and read back through another, or edit the file directly to play the part of a second process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/com/categories.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registrar.h"
#include "platform/com/registry.h"
#include "platform/com/type_library.h"
#include "platform/keystore/key_tree_file.h"

namespace fs = std::filesystem;

namespace {

// The classes differ in their first digit, which gives the enumeration checks below a fixed order
// of A before B.
constexpr CLSID kClassA = MakeGuid("A0000000-0000-0000-0000-000000000001");
constexpr CLSID kClassB = MakeGuid("B0000000-0000-0000-0000-000000000002");
constexpr CATID kCatCommand = MakeGuid("C0000000-0000-0000-0000-000000000001");
constexpr CATID kCatOptions = MakeGuid("C0000000-0000-0000-0000-000000000002");
constexpr CATID kCatNeeded = MakeGuid("C0000000-0000-0000-0000-000000000003");

// Owns the temporary folder for one test. The registry path is global to the process, so it is set
// before the test body and changed back afterwards.
class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kvreg-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/registry.reg";
    kv::SetRegistryFile(path_);
  }
  void TearDown() override {
    // The registry is turned away from the file before the folder is deleted, so that later calls
    // do not point into a removed folder.
    kv::SetRegistryFile("");
    fs::remove_all(dir_);
  }
  // Asks for the categories manager by its class id while the registry holds no entry for it, so
  // creation must work without prior registration. The result is null if creation failed, which
  // callers check.
  ComPtr<ICatRegister> Manager() {
    ComPtr<ICatRegister> reg;
    EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                               reg.AsVoidOut()),
              S_OK);
    return reg;
  }
  std::string dir_, path_;
};

}  // namespace

TEST_F(TempRegistry, WritesReachTheFileAndChangesByOthersAreSeen) {
  ASSERT_EQ(kv::RunRegistryScript("HKCR { A = s 'one' }", {}, true), S_OK);
  kv::KeyTree disk;
  ASSERT_TRUE(kv::LoadKeyTreeFile(path_, &disk, nullptr));
  EXPECT_EQ(disk.GetText("A"), "one");
  // Another process registers something meanwhile.
  disk.SetValue("B", "", kv::KeyValue::Text("two"));
  // Saving straight to the file bypasses the registry functions. The next read has to notice the
  // change and not answer from what this process wrote earlier.
  ASSERT_TRUE(kv::SaveKeyTreeFile(path_, disk, nullptr));
  kv::KeyTree now;
  ASSERT_EQ(kv::ReadRegistry(&now), S_OK);
  EXPECT_EQ(now.GetText("B"), "two");
}

// A reader's tree is shared, not copied: it stays as it was read while the
// registry changes, in this process or in the file, and later readers see
// the change.
TEST_F(TempRegistry, ASharedReadStaysAsItWasReadWhileTheRegistryChanges) {
  ASSERT_EQ(kv::RunRegistryScript("HKCR { A = s 'one' }", {}, true), S_OK);
  std::shared_ptr<const kv::KeyTree> before;
  ASSERT_EQ(kv::ReadRegistry(&before), S_OK);
  std::shared_ptr<const kv::KeyTree> again;
  ASSERT_EQ(kv::ReadRegistry(&again), S_OK);
  EXPECT_EQ(again.get(), before.get()) << "an unchanged registry is read once";

  // Writing through the registry must build a new state, because the tree held by before is still
  // in use.
  ASSERT_EQ(kv::RunRegistryScript("HKCR { A = s 'two' }", {}, true), S_OK);
  std::shared_ptr<const kv::KeyTree> written;
  ASSERT_EQ(kv::ReadRegistry(&written), S_OK);
  EXPECT_EQ(written->GetText("A"), "two");

  kv::KeyTree disk;
  ASSERT_TRUE(kv::LoadKeyTreeFile(path_, &disk, nullptr));
  disk.SetValue("B", "", kv::KeyValue::Text("other"));
  // The second kind of change goes through the file alone. The checks at the end then compare
  // three states held at once: before has A as one, written has A as two, and reloaded also has B.
  ASSERT_TRUE(kv::SaveKeyTreeFile(path_, disk, nullptr));
  std::shared_ptr<const kv::KeyTree> reloaded;
  ASSERT_EQ(kv::ReadRegistry(&reloaded), S_OK);
  EXPECT_EQ(reloaded->GetText("B"), "other");

  EXPECT_EQ(before->GetText("A"), "one");
  EXPECT_FALSE(before->KeyExists("B"));
  EXPECT_EQ(written->GetText("A"), "two");
  EXPECT_FALSE(written->KeyExists("B"));
}

TEST_F(TempRegistry, MalformedFileFailsReadsAndIsLeftAsItWas) {
  { std::ofstream(path_) << "garbage\n"; }
  kv::KeyTree t;
  EXPECT_EQ(kv::ReadRegistry(&t), REGDB_E_READREGDB);
  // A script run has to stop at the unreadable file. Carrying on from an empty tree would replace
  // the file's content with just this script's keys.
  EXPECT_EQ(kv::RunRegistryScript("HKCR { A }", {}, true), REGDB_E_READREGDB);
  CLSID c;
  EXPECT_EQ(CLSIDFromProgID("Korvel.A", &c), REGDB_E_READREGDB);
  std::ifstream in(path_);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "garbage");
}

TEST_F(TempRegistry, CategoriesAreWrittenEnumeratedAndRemoved) {
  auto reg = Manager();
  ASSERT_TRUE(reg);
  CATID both[] = {kCatCommand, kCatOptions};
  ASSERT_EQ(reg->RegisterClassImplCategories(kClassA, 2, both), S_OK);
  // A count of 1 lets the address of a single id stand for an array.
  ASSERT_EQ(reg->RegisterClassImplCategories(kClassB, 1, &kCatCommand), S_OK);
  ASSERT_EQ(reg->RegisterClassReqCategories(kClassB, 1, &kCatNeeded), S_OK);
  kv::KeyTree t;
  ASSERT_EQ(kv::ReadRegistry(&t), S_OK);
  EXPECT_TRUE(t.KeyExists("CLSID\\" + kv::GuidToText(kClassA) + "\\Implemented Categories\\" +
                          kv::GuidToText(kCatOptions)));

  std::vector<CLSID> classes;
  ASSERT_EQ(kv::ClassesOfCategory(kCatCommand, &classes), S_OK);
  // Compares as a sequence, so the order of the classes matters as well as their number.
  EXPECT_EQ(classes, (std::vector<CLSID>{kClassA, kClassB}));

  ComPtr<ICatInformation> info = reg.As<ICatInformation>();
  ComPtr<IEnumGUID> e;
  // B requires a category the caller does not offer.
  ASSERT_EQ(info->EnumClassesOfCategories(1, &kCatCommand, 0, nullptr, &e), S_OK);
  GUID got[4];
  ULONG n = 0;
  // Four were asked for and fewer exist, hence S_FALSE with the true count in n.
  EXPECT_EQ(e->Next(4, got, &n), S_FALSE);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(got[0], kClassA);
  // The category B requires is now offered, yet one class is expected: of the two categories
  // listed, B implements only kCatCommand, while A implements both.
  ASSERT_EQ(info->EnumClassesOfCategories(2, both, 1, &kCatNeeded, &e), S_OK);
  EXPECT_EQ(e->Next(4, got, &n), S_FALSE);
  EXPECT_EQ(n, 1u);

  // Takes away one of A's two categories; B's registration under the same category must survive.
  ASSERT_EQ(reg->UnRegisterClassImplCategories(kClassA, 1, &kCatCommand), S_OK);
  ASSERT_EQ(kv::ClassesOfCategory(kCatCommand, &classes), S_OK);
  EXPECT_EQ(classes, (std::vector<CLSID>{kClassB}));
}

TEST_F(TempRegistry, ProgIdsResolveDirectlyAndThroughCurVer) {
  // Korvel.A has no CLSID of its own, so its lookup must go on to Korvel.A.1. Korvel.Loop names
  // itself, so a lookup that followed CurVer without a limit would not end.
  ASSERT_EQ(kv::RunRegistryScript(R"(HKCR {
      Korvel.A.1 { CLSID = s '{A0000000-0000-0000-0000-000000000001}' }
      Korvel.A { CurVer = s 'Korvel.A.1' }
      Korvel.Broken.1 { CLSID = s 'not a guid' }
      Korvel.Loop { CurVer = s 'Korvel.Loop' } })",
                                  {}, true),
            S_OK);
  CLSID c;
  EXPECT_EQ(CLSIDFromProgID("Korvel.A.1", &c), S_OK);
  EXPECT_EQ(c, kClassA);
  EXPECT_EQ(CLSIDFromProgID(u"Korvel.A", &c), S_OK);
  EXPECT_EQ(c, kClassA);
  // The last name is the path of a key that does exist; it is refused because a ProgID may not
  // reach into subkeys.
  for (const char* bad : {"Korvel.Missing", "Korvel.Broken.1", "Korvel.Loop", "", "Korvel.A.1\\CLSID"})
    EXPECT_EQ(CLSIDFromProgID(bad, &c), CO_E_CLASSSTRING) << bad;
}

TEST_F(TempRegistry, UnregisteredClassAndMissingModuleAreReported) {
  // A non-null start shows that the failing call clears the output.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoGetClassObject(kClassA, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
  // With the class now registered, the failure moves on from the missing entry to the missing
  // module, and the code tells the two apart.
  ASSERT_EQ(kv::RunRegistryScript("HKCR { CLSID { {A0000000-0000-0000-0000-000000000001} { InprocServer32 = s "
                                  "'/no/such/module.so' } } }",
                                  {}, true),
            S_OK);
  EXPECT_EQ(CoCreateInstance(kClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_DLLNOTFOUND);
  EXPECT_EQ(CoGetClassObject(kClassA, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(TempRegistry, TypeLibrariesAreRecordedAndRemoved) {
  const GUID lib = MakeGuid("D0000000-0000-0000-0000-000000000001");
  ASSERT_EQ(RegisterTypeLib(lib, "Thing Library", "/opt/m.so", "/opt/"), S_OK);
  kv::KeyTree t;
  ASSERT_EQ(kv::ReadRegistry(&t), S_OK);
  // The version in the key is fixed at 1.0 by RegisterTypeLib, which is why 1 and 0 are passed
  // when removing it.
  std::string key = "TypeLib\\" + kv::GuidToText(lib) + "\\1.0";
  EXPECT_EQ(t.GetText(key), "Thing Library");
  EXPECT_EQ(t.GetText(key + "\\0\\linux"), "/opt/m.so");
  EXPECT_EQ(UnRegisterTypeLib(lib, 1, 0), S_OK);
  ASSERT_EQ(kv::ReadRegistry(&t), S_OK);
  // 1.0 was the only version, so the library's own key goes with it.
  EXPECT_FALSE(t.KeyExists("TypeLib\\" + kv::GuidToText(lib)));
  EXPECT_EQ(UnRegisterTypeLib(lib, 1, 0), TYPE_E_REGISTRYACCESS);
}
