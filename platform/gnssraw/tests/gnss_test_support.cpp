#include "platform/gnssraw/tests/gnss_test_support.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kv::gnssraw::testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::filesystem::path SamplePath(const std::string& name) { return std::filesystem::path(KV_SAMPLES_DIR) / "gnss" / name; }
std::filesystem::path TestDataPath(const std::string& name) { return std::filesystem::path(KV_TEST_DATA_DIR) / "gnss" / name; }

NamedText Sample(const std::string& name) {
  NamedText t{name, ReadFile(SamplePath(name))};
  EXPECT_FALSE(t.text.empty()) << "missing sample " << SamplePath(name);
  return t;
}

NamedText TestData(const std::string& name) {
  NamedText t{name, ReadFile(TestDataPath(name))};
  EXPECT_FALSE(t.text.empty()) << "missing fixture " << TestDataPath(name);
  return t;
}

std::shared_ptr<const RinexStore> MustRead(const RinexSource& source) {
  StoreOutcome outcome = BuildRinexStore(source);
  EXPECT_TRUE(outcome.store) << outcome.refusal;
  return outcome.store;
}

std::shared_ptr<const RinexStore> Station0759() {
  static const auto store = MustRead({Sample("07590920.05o"), {Sample("07590920.05n")}});
  return store;
}

std::shared_ptr<const RinexStore> Station3040() {
  static const auto store = MustRead({Sample("30400920.05o"), {Sample("30400920.05n")}});
  return store;
}

bool HasMessage(const std::vector<ParseMessage>& messages, uint32_t line, const std::string& words) {
  for (const ParseMessage& m : messages)
    if (m.line == line && m.text.find(words) != std::string::npos) return true;
  return false;
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvgnssraw-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary folder";
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string RequireTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const auto candidate = std::filesystem::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  ADD_FAILURE() << name << " (Debian package rtklib) is not on PATH; scripts/install-deps.sh installs it";
  return {};
}

int RunTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
            const std::filesystem::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BodyAfterHeader(const std::string& text) {
  const std::size_t label = text.find("END OF HEADER");
  if (label == std::string::npos) return {};
  const std::size_t end = text.find('\n', label);
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

}  // namespace kv::gnssraw::testing
