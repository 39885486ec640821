// GPS occupations with raw data, made the way the host makes them: an
// observation file read and imported into a job. Synthetic files are small
// RINEX 2.11 texts of one GPS satellite, written to a private folder so
// that an outside judge can read the very same files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/objects/tests/host_test_support.h"

namespace kvresults::testing {

// Epoch times in milliseconds after 2005-04-02 00:00:00 GPS time, within
// that day; `interval_ms` 0 writes no INTERVAL line.
std::string RinexText(uint32_t interval_ms, const std::vector<int64_t>& epoch_ms);
// `count` epochs from `first_ms` on, `step_ms` apart.
std::vector<int64_t> Epochs(int64_t first_ms, int64_t step_ms, int count);

struct ImportedOccupationTest : HostModelTest {
  ImportedOccupationTest();
  ~ImportedOccupationTest() override;

  // The one occupation imported from the file with the navigation files
  // given; empty (and a test failure) when the import fails or makes
  // another number of occupations.
  ComPtr<IPropertyObject> Import(const std::filesystem::path& file,
                                 const std::vector<std::filesystem::path>& navigation = {});
  // Writes the text to the private folder under `name` and imports it.
  ComPtr<IPropertyObject> ImportText(const std::string& name, const std::string& text);

  std::filesystem::path folder;
  ComPtr<IPropertyObject> job;
};

}  // namespace kvresults::testing
