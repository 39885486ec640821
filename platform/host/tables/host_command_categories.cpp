/*
 * Keeps one process-wide list of class and category pairs behind a mutex; a query copies the
 * matches out, so callers hold no lock while using them.
 */
#include "platform/host/tables/host_command_categories.h"

#include <mutex>
#include <utility>

namespace kv::tables {
namespace {
struct Listed {
  std::mutex mu;
  std::vector<std::pair<CLSID, GUID>> entries;
};
// Made at first use, so registrations during static initialization work in whatever order the
// files are initialized.
Listed& GetListed() {
  static Listed* listed = new Listed;  // filled while libraries load, read until exit
  return *listed;
}
}  // namespace

void RegisterHostCommandCategory(REFCLSID clsid, REFGUID catid) {
  Listed& listed = GetListed();
  std::lock_guard lock(listed.mu);
  listed.entries.emplace_back(clsid, catid);
}

std::vector<CLSID> HostClassesOfCategory(REFGUID catid) {
  Listed& listed = GetListed();
  std::lock_guard lock(listed.mu);
  std::vector<CLSID> classes;
  for (const auto& [clsid, category] : listed.entries)
    if (category == catid) classes.push_back(clsid);
  return classes;
}
}  // namespace kv::tables
