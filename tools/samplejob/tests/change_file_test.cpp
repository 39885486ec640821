// The field job's change file: a root that names its source and the added
// point in full, and nothing else; xmllint reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/framework/environment.h"
#include "platform/host/objects/host_factory.h"
#include "tools/samplejob/change_file.h"

namespace {

// Converts the UTF-16 file so that the test can search it with plain string literals. The path
// stands in single quotes for the shell and so must hold none itself. If the pipe can't be opened
// the text is empty, and the searches for expected elements fail.
std::string FileAsUtf8(const std::string& path) {
  std::string text;
  if (FILE* pipe = popen(("iconv -f UTF-16 -t UTF-8 '" + path + "'").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

TEST(ChangeFile, HoldsTheAddedPointUnderTheFieldJobsSourceId) {
  RegisterHostObjectModel();
  ComPtr<IUnknown> environment;
  ASSERT_EQ(KVCoCreateEnvironment(true, &environment), S_OK);
  // The process id keeps test runs going on at the same time from writing to one file.
  const std::string written =
      (std::filesystem::temp_directory_path() / ("change-file-" + std::to_string(getpid()) + ".xml")).string();
  std::string error;
  ASSERT_EQ(WriteChangeFileAddingPoint(written, "DEMO-1", environment.Get(), error), S_OK) << error;
  const std::string text = FileAsUtf8(written);
  EXPECT_EQ(std::system(("xmllint --noout '" + written + "'").c_str()), 0);
  // Removed before the refused call below, so that the last check shows that call created no file.
  std::filesystem::remove(written);
  EXPECT_NE(text.find("<RData status='Edited' id='{5E0C7A61-2B94-4D3F-9A18-C6E2F07B4D95}' Name='field.kvp'>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<Point status='New' id='2' Name='DEMO-1'"), std::string::npos) << text;
  // Searches again from one character past the first match, so a hit means a second point element.
  EXPECT_EQ(text.find("<Point", text.find("<Point") + 1), std::string::npos) << "one point only: " << text;

  EXPECT_EQ(WriteChangeFileAddingPoint(written, "", environment.Get(), error), E_INVALIDARG);
  EXPECT_FALSE(std::filesystem::exists(written));
}

}  // namespace
