/*
 * Checks how the three picture engines and the emblem engine are registered, and what the
 * registered modules then serve. The first test reads the registry once into a key tree, walks a
 * table of engines through it, and creates each engine to compare its texts and command id. The
 * second asks the map view engine whether it applies to the fixture's root object.
 */
#include <gtest/gtest.h>

#include "platform/com/categories.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "report_pictures_fixture.h"
#include "reports/engines/EmblemReport/emblem_report_ids.h"
#include "reports/engines/PlotReport/plot_report_ids.h"

namespace report_pictures {
namespace {

using EngineRegistration = ReportPictures;

// The modules carry no registry script: their engines register from code,
// under their ProgIDs, as report filters, with the module as server.
TEST_F(EngineRegistration, EveryEngineIsRegisteredAsAReportFilterWithItsNamesAndTexts) {
  kv::KeyTree t;
  ASSERT_EQ(kv::ReadRegistry(&t), S_OK);
  const struct {
    const CLSID* clsid;
    const char* progid;
    const char* name;
    const char* module;
  } cases[] = {
      {&CLSID_MapViewReportEngine, "Korvel.MapViewReportEngine", "Map View Item", "PlotReport.so"},
      {&CLSID_CADViewReportEngine, "Korvel.CADViewReportEngine", "CAD View Item", "PlotReport.so"},
      {&CLSID_OccupationViewReportEngine, "Korvel.OccupationViewReportEngine", "Occupation View Item",
       "PlotReport.so"},
      {&CLSID_EmblemReportEngine, "Korvel.EmblemReportEngine", "Korvel Logo Item", "EmblemReport.so"},
  };
  for (const auto& c : cases) {
    const std::string id = kv::GuidToText(*c.clsid);
    const std::string key = "CLSID\\" + id;
    // The three entries form a loop: the plain name points by CurVer to the versioned name, that
    // one to the class id, and the class id back to the versioned name.
    EXPECT_EQ(t.GetText(std::string(c.progid) + ".1\\CLSID"), id);
    EXPECT_EQ(t.GetText(std::string(c.progid) + "\\CurVer"), std::string(c.progid) + ".1");
    EXPECT_EQ(t.GetText(key + "\\ProgID"), std::string(c.progid) + ".1");
    const std::string server = t.GetText(key + "\\InprocServer32").value_or("");
    // Compares the file name alone, since the folder depends on the installation. Without a slash,
    // rfind gives npos, npos + 1 wraps to 0 and the whole text is compared; a missing entry reads
    // as "" and fails.
    EXPECT_EQ(server.substr(server.rfind('/') + 1), c.module);
    EXPECT_EQ(t.GetText(key + "\\InprocServer32", "ThreadingModel"), "Both");
    for (const CATID& category : {CATID_KorvelClass, CATID_KorvelReportFilter})
      EXPECT_TRUE(t.KeyExists(key + "\\Implemented Categories\\" + kv::GuidToText(category))) << c.progid;

    // The engine the module serves shows the module's texts.
    ComPtr<IPropertyObjectCommand> command;
    // Asserted, not just expected: the calls below go through `command`, which is null after a
    // failure.
    ASSERT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObjectCommand),
                               command.AsVoidOut()),
              S_OK);
    YString name, comment;
    command->get_Name(0, nullptr, &name);
    command->get_Comment(0, &comment);
    EXPECT_EQ(name, c.name);
    // The module's name and comment strings are expected to be the same text, so both are held
    // against `name`.
    EXPECT_EQ(comment, c.name);
    uint32_t command_id = 0;
    command->get_CommandId(0, &command_id);
    // All four engines share this command id; the start value 0 makes a call that writes nothing
    // fail.
    EXPECT_EQ(command_id, 5201u);
  }
}

TEST_F(EngineRegistration, EnginesApplyToTheJobOfTheirEnvironmentOnly) {
  ComPtr<IPropertyObjectCommand> command;
  ASSERT_EQ(CoCreateInstance(CLSID_MapViewReportEngine, nullptr, CLSCTX_INPROC_SERVER,
                             IID_OF(IPropertyObjectCommand), command.AsVoidOut()),
            S_OK);
  // S_FALSE is a success code, so the exact value is compared; a test for failure would not tell
  // it from S_OK.
  EXPECT_EQ(command->CmdIsApplicable(nullptr, root_.Get(), 0, 0), S_FALSE) << "the root serves no job";
}

}  // namespace
}  // namespace report_pictures
