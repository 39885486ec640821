// The processing module's own string table (its res/ folder), read for
// tests: the texts the module will show, by id, and a registration of them
// as the module's resources for the test's lifetime.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/objcore/resources.h"

// id -> text, escapes resolved; empty when the file cannot be read.
std::map<uint32_t, std::string> ReadModuleStringTable();

// Registers the table as the test binary's module resources and
// unregisters it when it goes.
class TModuleStringsScope {
 public:
  TModuleStringsScope();
  ~TModuleStringsScope();
  TModuleStringsScope(const TModuleStringsScope&) = delete;
  TModuleStringsScope& operator=(const TModuleStringsScope&) = delete;

 private:
  std::map<uint32_t, std::string> texts_;
  std::vector<ResourceEntry> entries_;
  ResourceTable table_{};
};
