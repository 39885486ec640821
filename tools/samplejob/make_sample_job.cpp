// Writes the sample survey job as an exchange file:
//   make_sample_job FILE.xml
// Numbers are written with "." whatever the caller's locale, so the
// bundled file is the same wherever it is made.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/framework/environment.h"
#include "platform/host/objects/host_factory.h"
#include "tools/samplejob/sample_job.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_job FILE.xml\n");
    return 2;
  }
  setenv("LC_ALL", "C", 1);
  RegisterHostObjectModel();
  ComPtr<IUnknown> environment;
  if (FAILED(KVCoCreateEnvironment(true, &environment))) {
    std::fprintf(stderr, "make_sample_job: no environment\n");
    return 2;
  }
  std::string error;
  if (FAILED(WriteSampleSurveyJob(argv[1], environment.Get(), error))) {
    std::fprintf(stderr, "make_sample_job: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
