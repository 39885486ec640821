/*
 * Builds the observation and navigation texts for a test and runs them through the host's RINEX
 * import to get one occupation. ImportWithNavigation picks the observation file and hands the
 * whole source to ImportSource, which also keeps the parsed store, so that a test can compare the
 * occupation with the records it came from. Store() therefore answers only after an import, and
 * for the latest one.
 */
#include "processing/results/orbits/tests/orbit_test_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/framework/execution_context.h"
#include "platform/host/objects/host_rinex_import.h"

namespace kvresults::testing {

namespace {

std::string Line(std::string content, const std::string& label) {
  // A RINEX header line has its content in columns 1 to 60 and its label from column 61; resize
  // pads short content and cuts longer content.
  content.resize(60, ' ');
  return content + label + "\n";
}

}  // namespace

std::string GnssSample(const std::string& name) {
  std::ifstream in(std::string(KV_SAMPLES_DIR) + "/gnss/" + name, std::ios::binary);
  // A missing file fails the test but does not stop it: the caller goes on with an empty text.
  EXPECT_TRUE(in) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string SyntheticObservation(int year, int month, int day, int hour, int hours, int step_s) {
  std::string text = Line("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
                     Line("SYNT", "MARKER NAME") + Line("     1    C1", "# / TYPES OF OBSERV");
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%10.3f", static_cast<double>(step_s));
  text += Line(buffer, "INTERVAL") + Line("", "END OF HEADER");
  // The end is exclusive: 24 hours at 600 s give 144 epochs, the last at 23:50. The hour is not
  // carried into the next day, so hour + hours must not exceed 24, and step_s must be positive for
  // the loop to end.
  for (int s = 0; s < hours * 3600; s += step_s) {
    std::snprintf(buffer, sizeof buffer, " %02d %2d %2d %2d %2d%11.7f  0  1G03\n", year % 100, month, day,
                  hour + s / 3600, s / 60 % 60, static_cast<double>(s % 60));
    text += buffer;
    text += "  24767686.375\n";
  }
  return text;
}

NavigationOccupationTest::NavigationOccupationTest() { job = New(CLSID_HostJob); }

ComPtr<IPropertyObject> NavigationOccupationTest::ImportWithNavigation(const std::vector<std::string>& navigation) {
  kv::gnssraw::RinexSource source;
  // Only the first name chooses the observation day, so files imported together must share it; an
  // empty list throws here.
  const std::string& first = navigation.at(0);
  if (first.find(".05") != std::string::npos)
    source.observation = {"07590920.05o", GnssSample("07590920.05o")};
  else if (first.find(".09") != std::string::npos)
    source.observation = {"synt0910.09o", SyntheticObservation(2009, 4, 1, 0, 24, 600)};
  else
    source.observation = {"synt3050.12o", SyntheticObservation(2012, 10, 31, 0, 24, 600)};
  for (const std::string& name : navigation) source.navigation.push_back({name, GnssSample(name)});
  return ImportSource(source);
}

ComPtr<IPropertyObject> NavigationOccupationTest::ImportSource(const kv::gnssraw::RinexSource& source) {
  const auto outcome = kv::gnssraw::SharedRinexStore(source);
  store_ = outcome->store;
  POExecutionContext context;
  EXPECT_EQ(context.Init("Import", env.Get(), true), S_OK);
  RinexImportResult result;
  const HRESULT hr = ImportRinexSource(job.Get(), env.Get(), source, &context, &result);
  // Released before the result is checked, so a failed import ends the context too.
  context.Release(true, false);
  EXPECT_EQ(hr, S_OK) << result.refusal;
  if (result.source_record) fixture.Adopt(result.source_record.Get());
  for (const auto& o : result.occupations) {
    fixture.Adopt(o.Get());
    ComPtr<IPropertyObject> linked;
    for (int32_t id : {2, 3})
      if (o->get_Object(id, &linked, 0) == S_OK && linked) fixture.Adopt(linked.Get());
  }
  EXPECT_EQ(result.occupations.size(), 1u);
  return result.occupations.size() == 1 ? result.occupations[0] : ComPtr<IPropertyObject>();
}

}  // namespace kvresults::testing
