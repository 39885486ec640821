// Writes the sample survey job as an exchange file:
//   make_sample_job FILE.xml
//   make_sample_job --positions FOLDER
//   make_sample_job --change-adding-point NAME FILE.xml
// The second form writes a copy whose made-up points have positions too
// (sample_positions.h), as FOLDER/survey-0759-3040.xml, for the map demos;
// the bundled sample stays without them. Numbers are written with "."
// whatever the caller's locale, so the bundled file is the same wherever it
// is made.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/framework/environment.h"
#include "platform/host/objects/host_factory.h"
#include "platform/process/program_help.h"
#include "tools/samplejob/change_file.h"
#include "tools/samplejob/sample_job.h"

namespace {

constexpr const char* kUsage =
    "usage: make_sample_job FILE.xml\n"
    "       make_sample_job --positions FOLDER\n"
    "       make_sample_job --change-adding-point NAME FILE.xml\n"
    "       make_sample_job --help | --version\n"
    "Writes the sample survey job as an exchange file: FILE.xml; with --positions, a copy whose\n"
    "made-up points have positions too, as FOLDER/survey-0759-3040.xml; with\n"
    "--change-adding-point, a change file adding the point NAME.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = kvtools::AnswerHelpOrVersion(argc, argv, "make_sample_job", kUsage); answered >= 0)
    return answered;
  const bool positioned = argc == 3 && std::strcmp(argv[1], "--positions") == 0;
  const bool change = argc == 4 && std::strcmp(argv[1], "--change-adding-point") == 0;
  if (argc != 2 && !positioned && !change) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string path = argv[argc - 1];
  if (positioned) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
      std::fprintf(stderr, "make_sample_job: %s is no folder\n", path.c_str());
      return 2;
    }
    path = (std::filesystem::path(path) / kPositionedSampleName).string();
  }
  setenv("LC_ALL", "C", 1);
  RegisterHostObjectModel();
  ComPtr<IUnknown> environment;
  if (FAILED(KVCoCreateEnvironment(true, &environment))) {
    std::fprintf(stderr, "make_sample_job: no environment\n");
    return 2;
  }
  std::string error;
  if (change) {
    if (FAILED(WriteChangeFileAddingPoint(path, argv[2], environment.Get(), error))) {
      std::fprintf(stderr, "make_sample_job: %s\n", error.c_str());
      return 2;
    }
    return 0;
  }
  if (FAILED(WriteSampleSurveyJob(path, environment.Get(), error, positioned))) {
    std::fprintf(stderr, "make_sample_job: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
