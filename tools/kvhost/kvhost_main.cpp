// kvhost: the command-line host.
//   kvhost [--registry FILE] reg add FILE.so
//   kvhost [--registry FILE] reg remove FILE.so
//   kvhost [--registry FILE] reg list [--cat CATID]
//   kvhost [--registry FILE] run --command ProgID[:sub] [--param NAME=VALUE]... [--answers FILE]
//   kvhost [--registry FILE] project new|load|save|dump FILE ...
//   kvhost [--registry FILE] import --filter ProgID FILE [--save NEWFILE]
//   kvhost [--registry FILE] export --filter ProgID --job JOB FILE [--only NAME]...
// Exit code 0 for S_OK, 1 for S_FALSE, 2 for a failure.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/com/registry.h"
#include "tools/kvhost/project_commands.h"
#include "tools/kvhost/registry_commands.h"
#include "tools/kvhost/run_command.h"

namespace {

int Usage() {
  std::cerr << "usage: kvhost [--registry FILE] reg add FILE.so\n"
               "       kvhost [--registry FILE] reg remove FILE.so\n"
               "       kvhost [--registry FILE] reg list [--cat CATID]\n"
               "       kvhost [--registry FILE] run --command ProgID[:sub] [--param NAME=VALUE]... [--answers FILE]\n"
               "       kvhost [--registry FILE] project new FILE [--comment TEXT] [--surveyor TEXT] [--layer NAME]...\n"
               "                                [--point NAME[,LAYER[,CODE]]]...\n"
               "       kvhost [--registry FILE] project load|dump FILE\n"
               "       kvhost [--registry FILE] project save FILE NEWFILE\n"
               "       kvhost [--registry FILE] import --filter ProgID FILE [--save NEWFILE]\n"
               "       kvhost [--registry FILE] export --filter ProgID --job JOB FILE [--only NAME]...\n";
  return 2;
}

bool verb_is_write(const std::vector<std::string>& words) {
  return words[1] == "add" || words[1] == "remove";
}

int ExitCode(HRESULT hr) { return hr == S_OK ? 0 : hr == S_FALSE ? 1 : 2; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string registry = kvhost::DefaultRegistryFile();
  std::string category;
  bool has_category = false;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--registry" || args[i] == "--cat") {
      if (i + 1 >= args.size()) return Usage();
      (args[i] == "--registry" ? registry : category) = args[i + 1];
      has_category = has_category || args[i] == "--cat";
      ++i;
    } else {
      words.push_back(args[i]);
    }
  }
  if (!words.empty() && words[0] == "run" && !has_category) {
    kv::SetRegistryFile(registry);
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    const HRESULT hr = kvhost::RunCommandLine(rest, isatty(STDOUT_FILENO) != 0, std::cout, std::cerr);
    return hr == E_INVALIDARG && rest.empty() ? Usage() : ExitCode(hr);
  }
  if (!words.empty() && (words[0] == "project" || words[0] == "import" || words[0] == "export") && !has_category) {
    kv::SetRegistryFile(registry);
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    const HRESULT hr = kvhost::ProjectCommandLine(words[0], rest, isatty(STDOUT_FILENO) != 0, std::cout, std::cerr);
    return hr == E_INVALIDARG && rest.empty() ? Usage() : ExitCode(hr);
  }
  if (words.size() < 2 || words[0] != "reg") return Usage();
  if (verb_is_write(words)) {
    std::error_code ec;  // a missing folder shows up as the save's own error
    std::filesystem::create_directories(std::filesystem::path(registry).parent_path(), ec);
  }
  kv::SetRegistryFile(registry);
  const std::string& verb = words[1];
  if ((verb == "add" || verb == "remove") && words.size() == 3 && !has_category)
    return ExitCode(kvhost::RegisterModule(words[2], verb == "add", std::cerr));
  if (verb == "list" && words.size() == 2)
    return ExitCode(kvhost::ListRegistry(has_category ? &category : nullptr, std::cout, std::cerr));
  return Usage();
}
