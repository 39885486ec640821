/*
 * Runs registry scripts against a KeyTree held in memory and looks at the keys and values that
 * result. The same script text serves for registering and unregistering, chosen by a flag, so the
 * cases can compare what one direction adds with what the other takes away. Refused scripts are
 * checked for the line they report and for leaving the tree empty.
 */
#include "platform/com/registrar.h"

#include <gtest/gtest.h>

using kv::ApplyRegistryScript;
using kv::KeyTree;

namespace {

// Mixes the key forms the tests rely on: plain keys that unregistering removes, NoRemove for the
// parent shared with other classes, ForceRemove for the class's own key, named values with val,
// and a quoted key name.
const char kClassScript[] = R"(HKCR
{
  Korvel.Thing.1 = s 'Thing Class'
  {
    CLSID = s '{11111111-2222-3333-4444-555555555555}'
  }
  Korvel.Thing = s 'Thing Class'
  {
    CLSID = s '{11111111-2222-3333-4444-555555555555}'
    CurVer = s 'Korvel.Thing.1'
  }
  NoRemove CLSID
  {
    ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Class'
    {
      ProgID = s 'Korvel.Thing.1'
      VersionIndependentProgID = s 'Korvel.Thing'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
      val Flags = d '0x10'
      'TypeLib' = s '{99999999-2222-3333-4444-555555555555}'
    }
  }
}
)";
const std::string kClassKey = "CLSID\\{11111111-2222-3333-4444-555555555555}";

// Supplies both replacement names with the same path, which is enough while the path holds no
// quote. A path with a quote needs the two to differ.
HRESULT RunScript(const std::string& script, bool reg, KeyTree& t, std::string* error = nullptr,
            const std::string& module = "/opt/k/mod.so") {
  return ApplyRegistryScript(script, {{"Module", module}, {"Module_Raw", module}}, reg, t, error);
}

}  // namespace

TEST(Registrar, RegistersProgIdsAndClassKeysWithReplacements) {
  KeyTree t;
  ASSERT_EQ(RunScript(kClassScript, true, t), S_OK);
  EXPECT_EQ(t.GetText("Korvel.Thing.1\\CLSID"), "{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(t.GetText("Korvel.Thing\\CurVer"), "Korvel.Thing.1");
  EXPECT_EQ(t.GetText(kClassKey), "Thing Class");
  EXPECT_EQ(t.GetText(kClassKey + "\\InprocServer32"), "/opt/k/mod.so");
  EXPECT_EQ(t.GetText(kClassKey + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(t.GetValue(kClassKey, "Flags")->dword, 0x10u);
  EXPECT_TRUE(t.KeyExists(kClassKey + "\\TypeLib"));
}

// Module carries the path with its quote doubled, since it lands inside a quoted script string
// where '' reads as one quote. The %MODULE% inside the path must come out literally.
TEST(Registrar, ModulePathWithQuotesSurvivesThroughTheDoubledReplacement) {
  KeyTree t;
  const std::string path = "/home/o'hara/%MODULE%/m.so";
  std::string doubled = "/home/o''hara/%MODULE%/m.so";
  ASSERT_EQ(ApplyRegistryScript(kClassScript, {{"Module", doubled}, {"Module_Raw", path}}, true, t, nullptr), S_OK);
  EXPECT_EQ(t.GetText(kClassKey + "\\InprocServer32"), path) << "replacements are not read again";
}

TEST(Registrar, UnregisterRemovesWhatItAddedAndKeepsSharedKeys) {
  KeyTree t;
  t.SetValue("CLSID\\{00000000-0000-0000-0000-00000000000A}", "", kv::KeyValue::Text("someone else"));
  // This foreign subkey has to keep Korvel.Thing alive on unregistering, while the script's own
  // CurVer below it goes.
  t.SetValue("Korvel.Thing\\Extra", "", kv::KeyValue::Text("added by another script"));
  ASSERT_EQ(RunScript(kClassScript, true, t), S_OK);
  t.CreateKey(kClassKey + "\\Implemented Categories\\{C}");  // ForceRemove takes it along
  ASSERT_EQ(RunScript(kClassScript, false, t), S_OK);
  EXPECT_FALSE(t.KeyExists(kClassKey));
  EXPECT_FALSE(t.KeyExists("Korvel.Thing.1"));
  EXPECT_TRUE(t.KeyExists("CLSID\\{00000000-0000-0000-0000-00000000000A}")) << "NoRemove CLSID";
  EXPECT_TRUE(t.KeyExists("Korvel.Thing\\Extra"));
  EXPECT_FALSE(t.KeyExists("Korvel.Thing\\CurVer"));
}

TEST(Registrar, ForceRemoveReplacesAndDeleteRemoves) {
  KeyTree t;
  t.SetValue("A\\Old", "", kv::KeyValue::Text("stale"));
  t.CreateKey("Gone\\Child");
  // ForceRemove empties A before New is written, so Old disappears even though this is a
  // registering run.
  ASSERT_EQ(RunScript("HKCR { ForceRemove A { New = s 'x' } Delete Gone }", true, t), S_OK);
  EXPECT_FALSE(t.KeyExists("A\\Old"));
  EXPECT_TRUE(t.KeyExists("A\\New"));
  EXPECT_FALSE(t.KeyExists("Gone"));
}

TEST(Registrar, RefusesUnknownFormsWithTheLineAndWritesNothing) {
  struct Case {
    const char* script;
    const char* line;
  };
  const Case cases[] = {
      {"HKLM { A }", "line 1"},
      {"HKCR\n{\n  A = b '00'\n}", "line 3"},           // binary values are not taken
      {"HKCR\n{\n  A = s unquoted\n}", "line 3"},
      {"HKCR\n{\n  A = d 'x12'\n}", "line 3"},
      {"HKCR\n{\n  A = d '4294967296'\n}", "line 3"},
      {"HKCR\n{\n  val = s 'x'\n}", "line 3"},
      {"HKCR\n{\n  A\n  {\n    B\n", "line 6"},             // unclosed brace, found at the end
      {"HKCR\n{\n  A = s 'open\n}\n", "line 3"},           // unclosed quote
      {"HKCR\n{\n  'a\\b' = s 'x'\n}", "line 3"},          // separator in a key name
      {"HKCR\n{\n  A = s '%UNKNOWN%'\n}", "line 3"},
      {"HKCR\n{\n  A = s '%MODULE'\n}", "line 3"},
      {"HKCR\n{\n  }\n}", "line 4"},
      {"HKCR\n{\n  NoRemove {\n}", "line 3"},
  };
  for (const auto& c : cases) {
    KeyTree t;
    std::string error;
    EXPECT_EQ(RunScript(c.script, true, t, &error), DISP_E_EXCEPTION) << c.script;
    // rfind with start 0 can match only at the front, so the message must begin with the line.
    EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.script << " -> " << error;
    // Some cases fail after A has been named, so an empty tree shows that nothing was applied
    // piecemeal.
    EXPECT_TRUE(t.SubKeys("").empty()) << c.script;
  }
}

TEST(Registrar, PercentPercentIsAPercentAndNamesIgnoreCase) {
  KeyTree t;
  ASSERT_EQ(RunScript("HKCR { A = s '100%% %module%' }", true, t), S_OK);
  EXPECT_EQ(t.GetText("A"), "100% /opt/k/mod.so");
}
