/*
 * Keeps a process-wide table that maps a section name to one shared key tree and the list of live
 * instances. An instance joins the list when built and leaves it when destroyed. SetValue writes
 * through a key over the shared tree, then calls the listed instances.
 */
#include "epochgrid/shims/setting_section.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/keystore/key_tree.h"

namespace {

struct SectionState {
  std::shared_ptr<kv::KeyTree> tree = std::make_shared<kv::KeyTree>();
  std::vector<TSettingSection*> instances;
};

std::map<std::string, SectionState, kv::NoCaseLess>& Sections() {
  // Allocated once and never freed, so a section destroyed during process exit can still take
  // itself off its list.
  static auto* sections = new std::map<std::string, SectionState, kv::NoCaseLess>();
  return *sections;
}

}  // namespace

TSettingSection::TSettingSection(HINSTANCE, std::string_view name, std::string_view, int) : name_(name) {
  Sections()[name_].instances.push_back(this);
}

TSettingSection::~TSettingSection() {
  auto& list = Sections()[name_].instances;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TGenericRegistryKey TSettingSection::GetKey() const {
  return TGenericRegistryKey(std::make_shared<TGenericRegistryKeyImp>(Sections()[name_].tree, kv::KeyTree::Components{}), 0);
}

bool TSettingSection::SetValue(std::string_view value_name, const yq_com::bin_value& value, int, bool notify, bool) {
  TGenericRegistryKey key = GetKey();
  if (!key.AddValue(value_name, value)) return false;
  if (notify) {
    // A listener may go away while the others hear of the change.
    const std::vector<TSettingSection*> listeners = Sections()[name_].instances;
    // The snapshot also leaves out an instance built by a handler, which hears only later writes.
    for (TSettingSection* s : listeners) {
      const auto& now = Sections()[name_].instances;
      if (std::find(now.begin(), now.end(), s) != now.end()) s->OnSettingChanged(value_name);
    }
  }
  return true;
}

void TSettingSection::ResetAllSections() {
  // Only the trees are replaced: instances stay registered and get no OnSettingChanged.
  for (auto& [name, state] : Sections()) state.tree = std::make_shared<kv::KeyTree>();
}
