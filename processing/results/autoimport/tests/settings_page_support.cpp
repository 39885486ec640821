/*
 * Gives each test a user folder named after the process id, a host environment and an empty prompt
 * transcript, and clears the folder and the transcript when the test ends. The folder is made and
 * set as the user folder before the environment is created. Error boxes are counted from the
 * transcript, so a count covers one test. The judge runs as a separate Python process, and its
 * exit status and printed text become a gtest result.
 */
#include "processing/results/autoimport/tests/settings_page_support.h"

#include <unistd.h>

#include <cstdio>

#include "framework/module/module_instance.h"
#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_environment.h"
#include "platform/objcore/app_folders.h"
#include "platform/objcore/resources.h"
#include "platform/ui/prompt_script.h"
#include "processing/results/autoimport/autoimport_options.h"

namespace {

// The length comes from sizeof, less the closing NUL, so the text must be a string literal; a
// pointer would give the pointer's size.
#define KV_STRING(id, text) {"STRING", id, 0, reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1}
const ResourceEntry kStrings[] = {KV_STRING(225, "Auto import options")};
#undef KV_STRING
const ResourceTable kStringTable{kStrings, sizeof kStrings / sizeof kStrings[0]};

}  // namespace

void SettingsPageTest::SetUp() {
  folder_ = std::filesystem::temp_directory_path() / ("settings-page-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder_);
  SetUserDir(folder_.string() + "/");
  kvui::ResetPromptScript();
  RegisterModuleResources(GetModuleInstance(), &kStringTable);
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &env_), S_OK);
}

void SettingsPageTest::TearDown() {
  // The environment is released while its user folder still exists; the folder is deleted last.
  env_.Reset();
  kvui::ResetPromptScript();
  SetUserDir("");
  std::filesystem::remove_all(folder_);
}

void SettingsPageTest::SetServiceAddress(const std::string& address) {
  ASSERT_EQ(WriteProperty(env_.Get(), autoimport::kServiceAddressKey, TStoredBinValue::Text(address), CLSID_Options),
            S_OK);
}

std::string SettingsPageTest::OptionsFile() const { return autoimport::OptionsFilePath(); }

int SettingsPageTest::ErrorBoxes() {
  int boxes = 0;
  for (const kvui::PromptRecord& prompt : kvui::PromptTranscript()) boxes += prompt.kind == "MessageBox" ? 1 : 0;
  return boxes;
}

::testing::AssertionResult SettingsJudge(const std::vector<std::string>& args) {
  constexpr const char* kPython = "/usr/bin/python3";
  if (access(kPython, X_OK) != 0)
    return ::testing::AssertionFailure() << kPython << " is missing: the settings judge needs it (python3-lxml)";
  std::string command = std::string(kPython) + " '" + KV_SETTINGS_JUDGE + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  // Error output joins the captured text, so a Python traceback shows up in the failure message,
  // and a stray warning fails the exact "OK" comparison below.
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return ::testing::AssertionFailure() << "cannot run " << command;
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  if (status != 0 || output != "OK\n") return ::testing::AssertionFailure() << "settings judge: " << output;
  return ::testing::AssertionSuccess();
}
