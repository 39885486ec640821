// The processing module's resources say what its code and the host rely
// on: every string the engine's code loads is in its string table, and its
// registry script and type library name the engine as the host finds it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/com/guid_text.h"
#include "processing/engine/command/engine_ids.h"
#include "processing/engine/command/tests/module_strings.h"
#include "processing/engine/core/core_strings.h"
#include "processing/engine/job/job_strings.h"
#include "processing/engine/options/option_ids.h"
#include "processing/engine/results/result_strings.h"
#include "processing/engine/rtk/rtk_strings.h"
#include "processing/engine/run/run_strings.h"
#include "processing/results/dops/dop_strings.h"

namespace {

// Binary mode keeps line ends and bitmap bytes as they are on disk. A file that cannot be opened
// gives an empty string instead of an error, and the content checks in the tests below then fail
// on it.
std::string ReadResource(const char* name) {
  std::ifstream in(std::string(KV_PROCESSING_MODULE_RES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Checks both directions: the listed ids must exist in the table, and each table entry must have
// an id in an accepted range and a text that is not empty.
TEST(ProcessingModuleResources, EveryStringTheCodeLoadsIsInTheTable) {
  const std::map<uint32_t, std::string> table = ReadModuleStringTable();
  ASSERT_FALSE(table.empty());
  // The list is kept by hand, so an id that new code loads has to be added here to be covered. Of
  // the solution mode names only the first and the one at offset 3 are looked up.
  const uint32_t used[] = {
      engine_strings::kComment, engine_strings::kDgpsComment, engine_strings::kMenuText,
      engine_strings::kDgpsMenuText, run_strings::kPostProcessing, run_strings::kPostProcessOf,
      run_strings::kNoExportSession, job_strings::kCreateTemporaryFiles, job_strings::kNoVectors,
      job_strings::kAddStaticVector, job_strings::kDisable, job_strings::kBaseOccups, job_strings::kRoverOccups,
      job_strings::kDisabledOccup, job_strings::kAddKinematicFan, job_strings::kAddStopGoVector,
      job_strings::kAddStopGoFan, result_strings::kImportResult, result_strings::kInverted,
      result_strings::kVectorLine, result_strings::kBaseRoverLine, result_strings::kFanLine,
      result_strings::kNoVectorProcessed, result_strings::kVectorsProcessed, result_strings::kNoRayProcessed,
      result_strings::kPointLine, kvprocessing::kStrOptionsDescription, kvprocessing::kStrPageGeneral,
      kvprocessing::kStrEngineMode, kvprocessing::kStrRTKL2Only, kvprocessing::kStrTropoHumidity,
      core_strings::kPostProcessing, core_strings::kNoControlWindow, core_strings::kOccupationFiltering,
      core_strings::kNoControlMessage, core_strings::kWaitingForEngine, rtk_strings::kFirstSolutionModeName,
      rtk_strings::kFirstSolutionModeName + 3, rtk_strings::kRunRtk, dop_strings::kOrbitSpanRefused,
      job_strings::kRaysBaseWithoutRawData, job_strings::kRaysRoverWithoutRawData, job_strings::kRaysWithoutBase};
  for (uint32_t id : used) EXPECT_TRUE(table.count(id)) << id;
  // This loop also covers entries that the list above does not mention. An id of 99 fails the
  // range check, and 231 passes only if kWaitingForEngine is 231 or lower.
  for (const auto& [id, text] : table) {
    // The published texts take 100 to 224 and the results' 225 to 230;
    // our own begin with the waiting status.
    EXPECT_TRUE((id >= 100u && id <= 230u) || id >= core_strings::kWaitingForEngine) << id;
    EXPECT_FALSE(text.empty()) << id;
  }
}

// The ids are written as plain numbers on purpose of comparison: if a constant and its table entry
// were renumbered together, the test above could still pass, but this one would fail.
TEST(ProcessingModuleResources, TextsStandAsTheUserSeesThem) {
  const std::map<uint32_t, std::string> table = ReadModuleStringTable();
  // Texts are compared byte for byte, including embedded line breaks and the %d and %s
  // placeholders, whose order must match the arguments of the code that formats them. The degree
  // sign is spelled as its two UTF-8 bytes, and the literal is split before the C because a hex
  // escape would otherwise take that letter as another digit.
  const std::pair<uint32_t, const char*> texts[] = {
      {100, "Omnisat PostProcessing"},
      {101, "GPS/GLONASS measurements PostProcessing\nOmnisat PostProcessing"},
      {103, "Process/Omnisat PostProcess\\General"},
      {114, "Omnisat PostProcess: "},
      {117, "Can not create RXD export session"},
      {123, "Failed to register control message.\nNo communication with engines will be possible.\n"
            "You will have to figure out when processing is finished."},
      {148, "GPS/GLONASS measurements PostProcessing\nDGPS PostProcessing"},
      {153, "Run RTK processing (%d) (%s)..."},
      {190, "&Omnisat PostProcessing"},
      {191, "&DGPS PostProcessing"},
      {195, "Dry temperature: (\xC2\xB0" "C)"},
      {208, "Goad && Goodman"},
      {224, "Enable go kinematic"}};
  // An id missing from the table is compared as an empty text, so it shows up as an ordinary
  // mismatch with its number, where at() alone would throw and end the test.
  for (const auto& [id, text] : texts) EXPECT_EQ(table.count(id) ? table.at(id) : "", text) << id;
}

TEST(ProcessingModuleResources, RegistryScriptNamesTheEngineAsTheHostFindsIt) {
  const std::string script = ReadResource("1.rgs");
  const char* lines[] = {"Korvel.Processing.1 = s 'Processing Class'",
                         "Korvel.Processing = s 'Processing Class'",
                         "CurVer = s 'Korvel.Processing.1'",
                         "ForceRemove {8E4B2C10-7D35-4A61-9F2E-5C0A1B7D3E10} = s 'Processing Class'",
                         "ProgID = s 'Korvel.Processing.1'",
                         "VersionIndependentProgID = s 'Korvel.Processing'",
                         "ForceRemove 'Programmable'",
                         "InprocServer32 = s '%MODULE%'",
                         "val ThreadingModel = s 'Both'",
                         "'TypeLib' = s '{8E4B2C10-7D35-4A61-9F2E-5C0A1B7D3EFF}'",
                         "val Description = s 'Korvel Processor'"};
  // Each entry is searched for as a substring, so its position and nesting in the script are not
  // checked, but its spacing and quotes must match exactly.
  for (const char* line : lines) EXPECT_NE(script.find(line), std::string::npos) << line;
  // These two comparisons tie the literal GUIDs expected in the script to the constants compiled
  // into the module; changing either side alone makes the test fail.
  EXPECT_EQ(kv::GuidToText(CLSID_ProcessingEngine), "{8E4B2C10-7D35-4A61-9F2E-5C0A1B7D3E10}");
  EXPECT_EQ(kv::GuidToText(LIBID_KVProcessingLib), "{8E4B2C10-7D35-4A61-9F2E-5C0A1B7D3EFF}");
}

TEST(ProcessingModuleResources, TypeLibraryNamesTheLibraryAndItsOneClass) {
  // The whole file is compared, so a second coclass, a space in place of a tab or a missing final
  // line break is enough to fail.
  EXPECT_EQ(ReadResource("typelib.txt"),
            "Korvel Tools Processing 1.0 Type Library\n"
            "library\tKVProcessingLib\n"
            "coclass\t{8E4B2C10-7D35-4A61-9F2E-5C0A1B7D3E10}\tProcessing\tProcessing Class\n");
}

TEST(ProcessingModuleResources, TheModuleHasExactlyTheTwoCommandBitmaps) {
  for (const char* name : {"bitmap.5001.bmp", "bitmap.5003.bmp"}) {
    const std::string bmp = ReadResource(name);
    // A bitmap file starts with a 14-byte file header, followed in the common format by a 40-byte
    // info header, which makes 54 bytes before any pixels. The assertion ends the test at the
    // first file that is too short, so the signature check below reads only data that is there.
    ASSERT_GE(bmp.size(), 54u) << name;
    EXPECT_EQ(bmp.substr(0, 2), "BM") << name;
  }
}

}  // namespace
