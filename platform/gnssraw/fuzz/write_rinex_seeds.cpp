// Writes the seed corpus of fuzz_rinex: short pieces of the sample files and
// fixtures, and what the writers make of them, each as observation text, a
// NUL byte and navigation text.
//   write_rinex_seeds <samples/gnss> <testdata/gnss> <corpus folder>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/gnssraw/rinex_writer.h"

namespace {

using namespace kv::gnssraw;

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first `lines` lines: enough for a header and a few epochs.
std::string Head(const std::string& text, int lines) {
  std::size_t at = 0;
  for (int k = 0; k < lines && at != std::string::npos; ++k) at = text.find('\n', at + 1);
  return at == std::string::npos ? text : text.substr(0, at + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: write_rinex_seeds <samples/gnss> <testdata/gnss> <corpus folder>\n";
    return 2;
  }
  const std::filesystem::path samples = argv[1], fixtures = argv[2], out = argv[3];
  std::filesystem::create_directories(out);
  const std::pair<std::filesystem::path, std::filesystem::path> pairs[] = {
      {samples / "07590920.05o", samples / "07590920.05n"},
      {samples / "30400920.05o", samples / "brdc3050.12n"},
      {fixtures / "30400920-by-convbin-3.04.obs", samples / "30400920.05n"},
      {fixtures / "mixed-gps-glonass.12o", samples / "brdc3050.12g"},
      {fixtures / "mixed-gps-glonass.rnx", samples / "brdc0910.09g"},
  };
  int n = 0;
  for (const auto& [observation, navigation] : pairs) {
    const std::string obs = Head(Read(observation), 120), nav = Head(Read(navigation), 60);
    std::ofstream(out / ("seed-" + std::to_string(++n))) << obs << '\0' << nav;
    const StoreOutcome outcome = BuildRinexStore({{"o", obs}, {{"n", nav}}});
    if (!outcome.store) {
      std::cerr << observation << ": " << outcome.refusal << "\n";
      return 1;
    }
    const ExportWindow all[] = {{{{INT64_MIN, 0}, {INT64_MAX, 0}}, {}}};
    const auto navs = WriteNavigationTexts(*outcome.store);
    std::ofstream(out / ("seed-" + std::to_string(++n)))
        << WriteObservationText(*outcome.store, all, {}) << '\0' << (navs.empty() ? "" : navs[0].text);
  }
  return 0;
}
