/*
 * Tests how registered modules become module sets: which names are allowed, what the default set
 * holds, how a list file narrows it, and how entries get into a set by loading or by copying. The
 * fixture registers two built modules and one whose file is missing, which shows whether a step
 * needs the file or only its registration. The registry file, the application folder and its list
 * must be in place before a default set is created.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/com/guid_text.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/host/module_set.h"
#include "platform/objcore/app_folders.h"

namespace {

constexpr CLSID kDeltaCommand = MakeGuid("b0000000-0000-0000-0000-0000000000d1");
constexpr CLSID kDeltaOther = MakeGuid("b0000000-0000-0000-0000-0000000000d2");
constexpr CLSID kAlphaClass = MakeGuid("b0000000-0000-0000-0000-0000000000a1");
constexpr CLSID kGhostClass = MakeGuid("b0000000-0000-0000-0000-0000000000f1");

std::string BuiltModule(const std::string& name) { return std::string(KV_BUILD_DIR_PATH) + "/lib/" + name + ".so"; }

// A temporary registry naming two built test modules (delta with a command
// and a second class, alpha) and a module whose file is missing, and a
// temporary application folder.
struct ModuleSetTest : ::testing::Test {
  void SetUp() override {
    // GTEST_SKIP leaves SetUp here with dir still empty, and TearDown runs all the same; that is
    // why it tests dir before removing the folder.
    if (!std::filesystem::exists(BuiltModule("kvtest_delta")) || !std::filesystem::exists(BuiltModule("kvtest_alpha")))
      GTEST_SKIP() << "the test modules are not built";
    char tmpl[] = "/tmp/kvmodset-XXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_EQ(kv::SetRegistryFile(dir + "/registry.reg"), S_OK);
    SetAppDir(dir + "/app");
    std::filesystem::create_directories(dir + "/app");
    ASSERT_EQ(kv::UpdateRegistry([](kv::KeyTree& t) {
                auto add = [&t](REFCLSID clsid, const std::string& path, bool command) {
                  const std::string key = "CLSID\\" + kv::GuidToText(clsid);
                  // The path goes into the unnamed default value of InprocServer32, where COM
                  // looks for a class's module. The name a module has in a set comes from this
                  // file name.
                  t.SetValue(key + "\\InprocServer32", "", kv::KeyValue::Text(path));
                  if (command) t.CreateKey(key + "\\Implemented Categories\\" + kv::GuidToText(CATID_KorvelCommand));
                };
                add(kDeltaCommand, BuiltModule("kvtest_delta"), true);
                add(kDeltaOther, BuiltModule("kvtest_delta"), false);
                add(kAlphaClass, BuiltModule("kvtest_alpha"), false);
                add(kGhostClass, "/nonexistent/kvtest_ghost.so", false);
                return S_OK;
              }),
              S_OK);
    KVCoCreateLog("Modules", &log);
  }
  void TearDown() override {
    SetAppDir("");
    kv::SetRegistryFile("");
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  static std::vector<YString> NamesOf(IRegObjInformation* set) {
    std::vector<YString> names;
    YString name;
    for (uint32_t i = 0; set->EnumModules(i, &name, nullptr) == S_OK; ++i) names.push_back(name);
    return names;
  }
  std::vector<YString> Logged() {
    TLogSection section;
    KVCoGetLogSection(log.Get(), &section);
    std::vector<YString> texts;
    for (const TLogLine& line : section.lines) texts.push_back(line.text);
    return texts;
  }
  ComPtr<IRegObjInformation> Empty() {
    ComPtr<IRegObjInformation> set;
    EXPECT_EQ(KVCoCreateRegObjInfo(&set), S_OK);
    return set;
  }
  ComPtr<IRegObjInformation> Default() {
    ComPtr<IRegObjInformation> set;
    EXPECT_EQ(kv::CreateDefaultModuleSet(nullptr, &set), S_OK);
    return set;
  }

  std::string dir;
  ComPtr<ILogStream> log;
};

TEST(ModuleNames, OnlyPlainBaseNamesNameAModule) {
  for (const char* name : {"kvtest_delta", "KVProject.so", "Vumo Data"}) EXPECT_TRUE(kv::IsPlainModuleName(name)) << name;
  // The refused names cover both slashes, a colon, a line break and two dots in a row, even inside
  // a name as in a..so; a single dot and a space are fine.
  for (const char* name : {"", "..", "../kvtest_delta", "a/b", "/usr/lib/x.so", "a\\b", "c:x", "a..so", "a\nb"})
    EXPECT_FALSE(kv::IsPlainModuleName(name)) << name;
  EXPECT_FALSE(kv::IsPlainModuleName(std::string(256, 'm')));
}

TEST_F(ModuleSetTest, TheDefaultSetIsEveryRegisteredModuleWithItsCommands) {
  auto set = Default();
  // Four classes give three modules, since both delta classes share one file, and the ghost is
  // listed though its file does not exist. The names come out sorted, although delta was
  // registered first.
  EXPECT_EQ(NamesOf(set.Get()), (std::vector<YString>{"kvtest_alpha", "kvtest_delta", "kvtest_ghost"}));
  YString path;
  ASSERT_EQ(set->EnumModules(1, nullptr, &path), S_OK);
  EXPECT_EQ(path, BuiltModule("kvtest_delta"));
  CLSID command{};
  ASSERT_EQ(set->EnumCommands(0, &command), S_OK);
  EXPECT_EQ(command, kDeltaCommand);
  // Delta's second class has no command category key, so it is not listed as a command.
  EXPECT_EQ(set->EnumCommands(1, &command), S_FALSE);
  EXPECT_EQ(set->EnumModules(3, nullptr, nullptr), S_FALSE);
}

TEST_F(ModuleSetTest, ModulesDefaultNarrowsTheDefaultSet) {
  // One rule per line: case and the carriage return do not matter, a blank line is skipped, a name
  // with a path is ignored, so alpha stays out, outer spaces and .so are dropped, and an
  // unregistered name adds nothing. The stream is a temporary, closed when this statement ends, so
  // the list is complete before the set is built.
  std::ofstream(dir + "/app/modules.default") << "KVTEST_DELTA\r\n\r\n../kvtest_alpha\n  kvtest_ghost.so  \nnot_registered\n";
  EXPECT_EQ(NamesOf(Default().Get()), (std::vector<YString>{"kvtest_delta", "kvtest_ghost"}));
}

// An application folder the system cannot look into (a path through a loop
// of links) has no list: the default set is every registered module.
TEST_F(ModuleSetTest, AnApplicationFolderThatCannotBeLookedIntoNarrowsNothing) {
  // The link points to its own name, so resolving anything under it fails with an error, which is
  // a different case from a list that is simply absent.
  std::filesystem::create_directory_symlink("loop", dir + "/loop");
  SetAppDir(dir + "/loop/app");
  EXPECT_EQ(NamesOf(Default().Get()), (std::vector<YString>{"kvtest_alpha", "kvtest_delta", "kvtest_ghost"}));
}

TEST_F(ModuleSetTest, LoadingTakesRegisteredNamesOnlyAndReportsWhatFails) {
  auto set = Empty();
  struct Case {
    const char16_t* name;
    HRESULT result;
  };
  const Case cases[] = {
      {u"", S_FALSE},
      {u"kvtest_nothing", kModuleNotRegistered},
      {u"../lib/kvtest_delta", E_INVALIDARG},
      {u"/tmp/kvtest_delta.so", E_INVALIDARG},
  };
  for (const Case& c : cases) EXPECT_EQ(set->LoadModule(c.name, log.Get(), 0), c.result);
  EXPECT_TRUE(NamesOf(set.Get()).empty());
  EXPECT_EQ(Logged().size(), 3u);

  // Case and .so are ignored, and the second spelling finds the module already there, so the set
  // keeps one entry.
  EXPECT_EQ(set->LoadModule(u"KvTest_Delta.so", log.Get(), 0), S_OK);
  EXPECT_EQ(set->LoadModule(u"kvtest_delta", log.Get(), 0), S_OK);
  EXPECT_EQ(NamesOf(set.Get()), (std::vector<YString>{"kvtest_delta"}));
  EXPECT_TRUE(FAILED(set->LoadModule(u"kvtest_ghost", log.Get(), 0)));
  ASSERT_EQ(Logged().size(), 4u);
  EXPECT_EQ(Logged().back().rfind("Module \"kvtest_ghost\" failed to load : ", 0), 0u) << Logged().back();
}

TEST_F(ModuleSetTest, LoadingAllLoadsWhatItCanAndAnswersTheFailure) {
  auto set = Empty();
  // Null asks for all registered modules. The ghost's failure becomes the answer, yet alpha and
  // delta stay in the set.
  EXPECT_TRUE(FAILED(set->LoadModule(nullptr, log.Get(), 0)));
  EXPECT_EQ(NamesOf(set.Get()), (std::vector<YString>{"kvtest_alpha", "kvtest_delta"}));
  EXPECT_EQ(Logged().size(), 1u);
}

TEST_F(ModuleSetTest, CopyingPutsTheDefaultSetsEntriesIntoAJobsSet) {
  auto defaults = Default();
  auto job = Empty();
  EXPECT_EQ(defaults->CopyModuleInfo(u"", job.Get()), S_FALSE);
  EXPECT_EQ(defaults->CopyModuleInfo(u"/x/kvtest_delta.so", job.Get()), E_INVALIDARG);
  EXPECT_EQ(defaults->CopyModuleInfo(u"kvtest_other", job.Get()), kModuleNotRegistered);
  EXPECT_EQ(defaults->CopyModuleInfo(u"kvtest_delta", job.Get()), S_OK);
  EXPECT_EQ(defaults->CopyModuleInfo(u"kvtest_delta", job.Get()), S_OK);
  EXPECT_EQ(NamesOf(job.Get()), (std::vector<YString>{"kvtest_delta"}));
  CLSID command{};
  EXPECT_EQ(job->EnumCommands(0, &command), S_OK);
  EXPECT_EQ(command, kDeltaCommand);
  EXPECT_EQ(defaults->CopyModuleInfo(nullptr, job.Get()), S_OK);
  // Delta keeps the place of its earlier copy and the others follow. The ghost gets in here,
  // though loading it fails, because copying an entry does not depend on the module's file.
  EXPECT_EQ(NamesOf(job.Get()), (std::vector<YString>{"kvtest_delta", "kvtest_alpha", "kvtest_ghost"}));
  EXPECT_EQ(defaults->CopyModuleInfo(nullptr, nullptr), E_POINTER);
}

}  // namespace
