// The bundled sample is what the program writes today (after a change to
// the exporter or the job, make_sample_job writes it again), and outside
// tools read it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/numbers/number_locale.h"
#include "platform/framework/environment.h"
#include "platform/host/objects/host_factory.h"
#include "tools/samplejob/sample_job.h"

namespace {

const std::string kBundled = std::string(KV_SAMPLES_DIR) + "/survey-0759-3040.xml";

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SampleJob, TheBundledFileIsWhatTheProgramWritesAndOutsideToolsReadIt) {
  // The program runs in the C locale; here the separators are set alike.
  ASSERT_TRUE(SetUserNumberSeparatorsForTesting(".", "."));
  RegisterHostObjectModel();
  ComPtr<IUnknown> environment;
  ASSERT_EQ(KVCoCreateEnvironment(true, &environment), S_OK);
  const std::string written = (std::filesystem::temp_directory_path() /
                               ("sample-job-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                "-" + std::to_string(getpid()) + ".xml"))
                                  .string();
  std::string error;
  ASSERT_EQ(WriteSampleSurveyJob(written, environment.Get(), error), S_OK) << error;
  const std::string now = Bytes(written);
  std::filesystem::remove(written);
  EXPECT_EQ(now, Bytes(kBundled)) << "write it again: make_sample_job " << kBundled;

  EXPECT_EQ(std::system(("xmllint --noout '" + kBundled + "'").c_str()), 0);
  // Every kind of data the job holds is in the file, as iconv reads it.
  std::string text;
  if (FILE* pipe = popen(("iconv -f UTF-16 -t UTF-8 '" + kBundled + "'").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
  }
  for (const char* element : {"<Layer ", "<Code ", "<Point ", "<GPS ", "<TS ", "<DL "})
    EXPECT_NE(text.find(element), std::string::npos) << element;
}

}  // namespace
