// A module registered once per process, for test fixtures that give every
// test a fresh registry file. Registering a module rewrites the registry
// file for each of its classes and categories (or runs a process that
// does), most of a simple test's time under the sanitizers, and such
// fixtures register the same modules onto the same empty registry before
// every test. Registration is deterministic: the file it leaves depends
// only on the file it found and the module. So the first registration of a
// module onto a given registry in a process runs its registering step, and
// a later one writes what that one wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace kv_testing {

// Registers `module` into the registry file `registry` with `register_step`
// (true when it worked), or writes what an earlier registration of the same
// module onto the same registry contents left. False when the step fails;
// a failed step is not remembered.
inline bool RegisterOnce(const std::string& registry, const std::string& module,
                         const std::function<bool()>& register_step) {
  static std::map<std::pair<std::string, std::string>, std::string> written;
  const auto read = [&] {
    std::ifstream in(registry, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A missing registry and an empty file are not the same start.
  const std::string found = std::filesystem::exists(registry) ? "+" + read() : std::string("-");
  const auto key = std::make_pair(found, module);
  if (const auto known = written.find(key); known != written.end()) {
    std::ofstream(registry, std::ios::binary | std::ios::trunc) << known->second;
    return true;
  }
  if (!register_step()) return false;
  written[key] = read();
  return true;
}

}  // namespace kv_testing
