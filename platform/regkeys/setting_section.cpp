/*
 * Keeps a process-wide list of live sections and the store their values go to, both behind one
 * mutex. A write goes through a key built over the current store; the stored form is read before
 * and after it, and a difference is passed on to the sections of the same name. Sections enter the
 * list when constructed and leave it when destroyed, so a notice can look a pointer up again
 * before it calls it.
 */
#include "platform/regkeys/setting_section.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/framework/stored_value.h"

namespace {

struct SectionRegistry {
  std::mutex mutex;
  std::vector<TSettingSection*> live;  // in the order they were made
  ComPtr<IOptionsStore> store;
  ComPtr<IOptionsStore> private_store;
};

SectionRegistry& Registry() {
  static auto* registry = new SectionRegistry();  // outlives static sections
  return *registry;
}

kv::KeyTree::Components SectionPath(const std::string& name) { return {"Sections", name}; }

}  // namespace

void KVSetSettingsStore(IOptionsStore* store) {
  SectionRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.store = store;
}

ComPtr<IOptionsStore> KVGetSettingsStore() {
  SectionRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (registry.store) return registry.store;
  if (!registry.private_store) {
    IOptionsStore* made = nullptr;
    // A failed creation leaves private_store null: the caller gets null and the next call tries
    // again.
    if (KVCoCreateOptionsStore(&made) == S_OK) registry.private_store = ComPtr<IOptionsStore>::Adopt(made);
  }
  return registry.private_store;
}

TSettingSection::TSettingSection(const void*, std::string_view name, std::string_view instance_name, int)
    : name_(name), instance_name_(instance_name) {
  SectionRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.live.push_back(this);
}

TSettingSection::~TSettingSection() {
  SectionRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  std::erase(registry.live, this);
}

// The key holds the store that is current at this call, so a key kept across KVSetSettingsStore
// goes on using the earlier one.
TGenericRegistryKey TSettingSection::GetRegistryKey() const {
  return TGenericRegistryKey(std::make_shared<TGenericRegistryKeyImp>(KVGetSettingsStore(), CLSID_Options,
                                                                      SectionPath(name_)),
                             0);
}

bool TSettingSection::SetValue(std::string_view value_name, const yq_com::bin_value& value, int, bool notify, bool) {
  TGenericRegistryKey key = GetRegistryKey();
  // Comparing stored forms makes the first write of a value a change too: nothing before,
  // something after.
  const std::optional<kv::KeyValue> before = key.GetRawValue(value_name);
  if (!key.AddValue(value_name, value)) return false;
  const std::optional<kv::KeyValue> after = key.GetRawValue(value_name);
  const bool changed = before != after;
  if (changed && notify) KVNotifySettingChanged(name_, value_name);
  return true;
}

void TSettingSection::OnSettingChanged(const char*) {}

void KVNotifySettingChanged(std::string_view section_name, std::string_view value_name) {
  SectionRegistry& registry = Registry();
  // Targets are copied under the lock and called without it. A listener that makes, closes or
  // writes a section takes the same mutex, which is not recursive, so holding it during the call
  // would deadlock.
  std::vector<TSettingSection*> targets;
  {
    std::lock_guard lock(registry.mutex);
    for (TSettingSection* section : registry.live)
      if (section->name_ == section_name) targets.push_back(section);
  }
  // A string_view need not end in a zero, and the listeners take a C string.
  const std::string name(value_name);
  for (TSettingSection* section : targets) {
    // A listener may close another window (and its section) while it hears.
    {
      std::lock_guard lock(registry.mutex);
      if (std::find(registry.live.begin(), registry.live.end(), section) == registry.live.end()) continue;
    }
    section->OnSettingChanged(name.c_str());
  }
}
