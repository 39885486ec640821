// The worked example of README.md, run as a new user runs it: its shell
// lines in order, from the top folder of a clone (a stand-in folder holding
// the samples and this build where a clone holds them, under
// build/release/), with a home folder of its own and none of kvhost's
// folder variables set. Every line must run, print what the README shows
// under it ("..." standing for lines left out), and leave the clone as it
// was: the example's files go into the folder it names.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Quote;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;
namespace fs = std::filesystem;

struct ExampleStep {
  std::string command;
  std::vector<std::string> shown;  // the lines the README shows under it; "..." where some are left out
};

// The README's worked example: its "    $ " lines and what follows each in
// the same block.
std::vector<ExampleStep> WorkedExample(const std::string& readme) {
  std::vector<ExampleStep> steps;
  std::istringstream lines(readme);
  bool in_example = false;
  bool in_block = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("## ", 0) == 0) in_example = line == "## A worked example";
    if (!in_example) continue;
    if (line.rfind("    $ ", 0) == 0) {
      steps.push_back({line.substr(6), {}});
      in_block = true;
    } else if (line.rfind("    ", 0) == 0 && in_block) {
      steps.back().shown.push_back(line.substr(4));
    } else {
      in_block = false;
    }
  }
  return steps;
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// Whether `output` holds the shown lines in their order, each a whole line.
bool ShowsAsWritten(const std::string& output, const std::vector<std::string>& shown, std::string* missing) {
  std::vector<std::string> printed;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) printed.push_back(WithoutTrailingBlanks(line));
  size_t at = 0;
  for (const std::string& wanted : shown) {
    if (wanted == "...") continue;
    const auto found = std::find(printed.begin() + static_cast<std::ptrdiff_t>(at), printed.end(),
                                 WithoutTrailingBlanks(wanted));
    if (found == printed.end()) {
      *missing = wanted;
      return false;
    }
    at = static_cast<size_t>(found - printed.begin()) + 1;
  }
  return true;
}

std::vector<std::string> EntriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KvhostWorkedExample, RunsAsWrittenInAFolderOfItsOwnAndLeavesTheCloneAsItWas) {
  ASSERT_EQ(std::system("command -v ogrinfo > /dev/null"), 0) << "ogrinfo is missing: install the Debian package gdal-bin";
  const std::vector<ExampleStep> steps = WorkedExample(ReadWholeFile(std::string(KV_TEST_DATA_DIR) + "/../README.md"));
  ASSERT_GE(steps.size(), 8u) << "the worked example's command lines";

  Scratch scratch;
  const fs::path clone = scratch.Path("clone"), home = scratch.Path("home");
  fs::create_directories(clone / "build");
  fs::create_directories(home);
  fs::create_directory_symlink(fs::path(KV_TEST_DATA_DIR).parent_path() / "samples", clone / "samples");
  fs::create_directory_symlink(KV_BUILD_DIR_PATH, clone / "build" / "release");

  // One shell runs the lines in order, as a user types them; a mark on
  // standard output before each tells its output from the others'.
  std::string script = "set -e\n";
  for (size_t i = 0; i < steps.size(); ++i) script += "echo '@@@ step " + std::to_string(i) + "'\n" + steps[i].command + "\n";
  scratch.WriteFile("example.sh", script);
  const std::string command = "cd " + Quote(clone.string()) +
                              " && env -u XDG_DATA_HOME -u KV_REGISTRY -u KV_USER_DIR -u KV_APP_DIR -u KV_RUN_DIR"
                              " HOME=" + Quote(home.string()) + " sh " + Quote(scratch.Path("example.sh")) + " > " +
                              Quote(scratch.Path("out.txt")) + " 2> " + Quote(scratch.Path("err.txt"));
  const int status = std::system(command.c_str());
  const std::string out = ReadWholeFile(scratch.Path("out.txt"));
  const std::string err = ReadWholeFile(scratch.Path("err.txt"));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "a line of the example failed (status " << status << ")\n"
      << (out.rfind("@@@") == std::string::npos ? out : out.substr(out.rfind("@@@"))) << "\n" << err;

  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string mark = "@@@ step " + std::to_string(i) + "\n";
    const size_t from = out.find(mark);
    ASSERT_NE(from, std::string::npos) << steps[i].command;
    const size_t to = out.find("@@@ step ", from + mark.size());
    const std::string printed = out.substr(from + mark.size(), to == std::string::npos ? to : to - from - mark.size());
    std::string missing;
    EXPECT_TRUE(ShowsAsWritten(printed, steps[i].shown, &missing))
        << "$ " << steps[i].command << "\ndoes not print, in the README's order:\n" << missing << "\nit printed:\n"
        << printed;
  }

  // The clone is as it was; the example's files are in its own folder.
  EXPECT_EQ(EntriesOf(clone), (std::vector<std::string>{"build", "samples"})) << "files of the example in the clone";
  EXPECT_EQ(EntriesOf(clone / "build"), std::vector<std::string>{"release"});
  const fs::path example = home / "korvel-example";
  ASSERT_TRUE(fs::is_directory(example)) << "the README names the example's folder ~/korvel-example";
  for (const char* file : {"pair.kvp", "processed.kvp", "report.html", "survey.kml", "point0.png"})
    EXPECT_TRUE(fs::exists(example / file)) << file;
}

}  // namespace
