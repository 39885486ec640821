// Writes the demo's initial reports.yff: make_demo_reports FILE [--force].
// The engines are made through the registry ($KV_REGISTRY), so their
// default options go into the file; what cannot be made is said on
// standard error.
#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <string>

#include "platform/process/program_help.h"
#include "reports/command/demo/demo_reports.h"

namespace {

constexpr const char* kUsage =
    "usage: make_demo_reports FILE [--force]\n"
    "       make_demo_reports --help | --version\n"
    "Writes the demo's user reports (\"Survey report\" in HTML and \"Survey report (Word)\") as\n"
    "the reports file FILE, with the default options of the report engines registered in\n"
    "$KV_REGISTRY. --force replaces FILE.\n";

}  // namespace

int main(int argc, char** argv) {
  // A negative answer means that neither option was given and the run goes on; any other is the
  // exit code.
  if (const int answered = kvtools::AnswerHelpOrVersion(argc, argv, "make_demo_reports", kUsage); answered >= 0)
    return answered;
  std::string file;
  bool force = false;
  // --force may stand before or after FILE. A second file name or an unknown option ends in the
  // usage text, so a name that begins with '-' has to be written as ./-name.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--force") == 0) force = true;
    else if (file.empty() && argv[i][0] != '-') file = argv[i];
    else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (file.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  struct stat st {};
  // lstat looks at the name itself, so even a link that leads nowhere counts as an existing file.
  // The test comes before any engine is made.
  if (!force && ::lstat(file.c_str(), &st) == 0) {
    std::cerr << "make_demo_reports: " << file << ": the file exists; give --force to replace it\n";
    return 2;
  }
  std::vector<std::string> notes;
  const std::vector<TUserReport> reports = MakeDemoReports(&notes);
  // Notes do not change the exit code: the file is still written, without the items left out.
  for (const std::string& note : notes) std::cerr << "make_demo_reports: " << note << "\n";
  std::string notice;
  const HRESULT hr = WriteUserReports(file, reports, &notice);
  // Printed before the result is tested, since a notice does not depend on a failure.
  if (!notice.empty()) std::cerr << "make_demo_reports: " << notice << "\n";
  if (FAILED(hr)) {
    std::cerr << "make_demo_reports: " << file << ": cannot write the reports (0x" << std::hex
              << static_cast<uint32_t>(hr) << ")\n";
    return 2;
  }
  return 0;
}
