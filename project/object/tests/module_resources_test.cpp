// What the KVProject module carries besides its classes: the two registry
// scripts that no class of it runs, its type library's coclasses, and the
// job class's caption.
#include <sstream>

#include "platform/com/guid_text.h"
#include "platform/com/registrar.h"
#include "platform/objcore/resources.h"
#include "project/object/project_export_filter.h"
#include "project/object/project_import_filter.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

class ModuleResources : public ProjectModuleTest {
 protected:
  static std::string Resource(const char* type, uint32_t id) {
    HINSTANCE module = GetModuleHandle(std::string(KV_BUILD_DIR_PATH) + "/lib/KVProject.so");
    EXPECT_NE(module, nullptr);
    const unsigned char* data = nullptr;
    size_t size = 0;
    if (FindResource(module, type, id, LANG_NEUTRAL_ID, &data, &size) != S_OK) return {};
    return std::string(reinterpret_cast<const char*>(data), size);
  }
};

struct UnregisteredClass {
  uint32_t script;
  CLSID clsid;
  const char* name;
};

TEST_F(ModuleResources, ScriptsTwoAndFiveAreCarriedButNeverRegistered) {
  const UnregisteredClass classes[] = {
      {kPropertiesRegistryScript, CLSID_KorvelToolsProjectProperties, "KorvelToolsProjectProperties"},
      {kUpdateCmdRegistryScript, CLSID_UpdateCmd, "UpdateCmd"},
  };
  for (const UnregisteredClass& c : classes) {
    const std::string script = Resource("REGISTRY", c.script);
    ASSERT_FALSE(script.empty()) << c.name;
    const std::string progid = std::string("Korvel.") + c.name;
    // Registering the module ran the rows' scripts only.
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID((progid + ".1").c_str(), &found), CO_E_CLASSSTRING) << c.name;
    EXPECT_EQ(CLSIDFromProgID(progid.c_str(), &found), CO_E_CLASSSTRING) << c.name;

    // The script itself is whole: run against a scratch tree it describes
    // the class in the shape of every other script of the module.
    kv::KeyTree tree;
    std::string error;
    ASSERT_EQ(kv::ApplyRegistryScript(script, {{"MODULE", "/m/KVProject.so"}, {"MODULE_RAW", "/m/KVProject.so"}},
                                      true, tree, &error),
              S_OK)
        << error;
    const std::string text = std::string(c.name) + " Class";
    const std::string key = "CLSID\\" + kv::GuidToText(c.clsid);
    EXPECT_EQ(tree.GetText(progid + ".1"), text);
    EXPECT_EQ(tree.GetText(progid + ".1\\CLSID"), kv::GuidToText(c.clsid));
    EXPECT_EQ(tree.GetText(progid + "\\CurVer"), progid + ".1");
    EXPECT_EQ(tree.GetText(key), text);
    EXPECT_EQ(tree.GetText(key + "\\ProgID"), progid + ".1");
    EXPECT_EQ(tree.GetText(key + "\\VersionIndependentProgID"), progid);
    EXPECT_EQ(tree.GetText(key + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(tree.GetText(key + "\\TypeLib"), kv::GuidToText(LIBID_KVProject));
    EXPECT_EQ(tree.GetText(key, "Description"), "Korvel Tools");
    EXPECT_TRUE(tree.KeyExists(key + "\\Programmable"));
  }
  CLSID filter{};
  ASSERT_EQ(CLSIDFromProgID("Korvel.KVProjectImportFilter", &filter), S_OK);
  EXPECT_EQ(filter, CLSID_KVProjectImportFilter);
}

TEST_F(ModuleResources, TheTypeLibraryListsTheFourCoclassesButNotTheProject) {
  std::istringstream lines(Resource("TYPELIB", 1));
  std::string help, line;
  std::getline(lines, help);
  EXPECT_EQ(help, "Korvel Tools Project 1.0 Type Library");
  std::vector<std::string> library, coclasses;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cut(line);
    for (std::string field; std::getline(cut, field, '\t');) fields.push_back(field);
    if (fields.size() == 2 && fields[0] == "library") library.push_back(fields[1]);
    if (fields.size() == 4 && fields[0] == "coclass") coclasses.push_back(fields[1] + " " + fields[2] + " " + fields[3]);
  }
  EXPECT_EQ(library, std::vector<std::string>{"KVProjectLib"});
  const auto coclass = [](const CLSID& clsid, const std::string& name) {
    return kv::GuidToText(clsid) + " " + name + " " + name + " Class";
  };
  EXPECT_EQ(coclasses, (std::vector<std::string>{coclass(CLSID_KVProjectImportFilter, "KVProjectImportFilter"),
                                                 coclass(CLSID_KVProjectExportFilter, "KVProjectExportFilter"),
                                                 coclass(CLSID_KorvelToolsProjectProperties,
                                                         "KorvelToolsProjectProperties"),
                                                 coclass(CLSID_UpdateCmd, "UpdateCmd")}));
  // Registering the module recorded the library under its help text.
  kv::KeyTree registry;
  ASSERT_EQ(kv::ReadRegistry(&registry), S_OK);
  EXPECT_EQ(registry.GetText("TypeLib\\" + kv::GuidToText(LIBID_KVProject) + "\\1.0"), help);
}

TEST_F(ModuleResources, TheJobClassIsCaptionedAsAJob) {
  ComPtr<IPropertyObjectFactory> factory;
  ASSERT_EQ(KVCoGetClassObject(CLSID_KorvelToolsProject, &factory, nullptr), S_OK);
  EXPECT_EQ(KVGetClassCaption(factory.Get()), "Korvel Tools Job");
}

}  // namespace
