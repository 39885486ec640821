/*
 * Builds small RINEX observation texts and turns observation files into occupation objects for
 * tests. ImportText writes a text to the fixture's folder and passes its path to Import, which
 * reads the file, imports it into the job made by the constructor and hands the resulting objects
 * to the fixture. Failures are recorded as test expectations, so a run goes on to the end and may
 * return an empty pointer.
 */
#include "processing/results/dops/tests/imported_occupations.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/framework/execution_context.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_rinex_import.h"

namespace kvresults::testing {

namespace fs = std::filesystem;

namespace {

std::string Line(std::string content, const std::string& label) {
  // RINEX header labels start in column 61, so the content is padded, or cut, to exactly 60
  // characters.
  content.resize(60, ' ');
  return content + label + "\n";
}

}  // namespace

std::string RinexText(uint32_t interval_ms, const std::vector<int64_t>& epoch_ms) {
  std::string text = Line("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
                     Line("SYNT", "MARKER NAME") + Line("     1    C1", "# / TYPES OF OBSERV");
  char buffer[96];
  if (interval_ms != 0) {
    std::snprintf(buffer, sizeof buffer, "%10.3f", interval_ms / 1000.0);
    text += Line(buffer, "INTERVAL");
  }
  text += Line("", "END OF HEADER");
  for (int64_t ms : epoch_ms) {
    // 3723500 ms gives hour 1, minute 62 % 60 = 2 and 3.5 seconds.
    const int hours = static_cast<int>(ms / 3600000), minutes = static_cast<int>(ms / 60000 % 60);
    const double seconds = static_cast<double>(ms % 60000) / 1000.0;
    std::snprintf(buffer, sizeof buffer, " 05  4  2 %2d %2d%11.7f  0  1G03\n", hours, minutes, seconds);
    text += buffer;
    text += "  24767686.375\n";
  }
  return text;
}

std::vector<int64_t> Epochs(int64_t first_ms, int64_t step_ms, int count) {
  std::vector<int64_t> epochs;
  for (int i = 0; i < count; ++i) epochs.push_back(first_ms + i * step_ms);
  return epochs;
}

ImportedOccupationTest::ImportedOccupationTest()
    : folder(fs::temp_directory_path() / ("common-epochs-" + std::to_string(getpid()))) {
  fs::create_directories(folder);
  job = New(CLSID_HostJob);
}

ImportedOccupationTest::~ImportedOccupationTest() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

ComPtr<IPropertyObject> ImportedOccupationTest::Import(const fs::path& file, const std::vector<fs::path>& navigation) {
  kv::gnssraw::RinexSource source;
  std::string error;
  EXPECT_TRUE(ReadRinexFiles(file, navigation, &source, &error)) << error;
  POExecutionContext context;
  EXPECT_EQ(context.Init("Import", env.Get(), true), S_OK);
  RinexImportResult result;
  const HRESULT hr = ImportRinexSource(job.Get(), env.Get(), source, &context, &result);
  context.Release(true, false);
  EXPECT_EQ(hr, S_OK) << file << ": " << result.refusal;
  if (result.source_record) fixture.Adopt(result.source_record.Get());
  for (const auto& o : result.occupations) {
    fixture.Adopt(o.Get());
    if (auto point = ObjectAt(o.Get(), 2)) fixture.Adopt(point.Get());
    if (auto antenna = ObjectAt(o.Get(), 3)) fixture.Adopt(antenna.Get());
  }
  EXPECT_EQ(result.occupations.size(), 1u) << file;
  return result.occupations.size() == 1 ? result.occupations[0] : ComPtr<IPropertyObject>();
}

ComPtr<IPropertyObject> ImportedOccupationTest::ImportText(const std::string& name, const std::string& text) {
  const fs::path file = folder / name;
  // The temporary stream closes at the end of this statement, so the text is on file before Import
  // opens it. Binary mode keeps the line ends as given.
  std::ofstream(file, std::ios::binary) << text;
  return Import(file);
}

}  // namespace kvresults::testing
