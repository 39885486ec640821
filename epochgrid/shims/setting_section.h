// LOCAL SHIM until the platform's settings library lands: a named group of
// values shared by every instance of that name in the process, read
// through a registry key of its own, with a change notice to each instance
// (the writer included) after every write that asks for one.
#pragma once

#include <string>
#include <string_view>

#include "platform/framework/bin_value.h"
#include "platform/objcore/resources.h"
#include "platform/regkeys/registry_keys.h"

class TSettingSection {
 public:
  TSettingSection(HINSTANCE module, std::string_view name, std::string_view instance_name, int flags);
  virtual ~TSettingSection();
  TSettingSection(const TSettingSection&) = delete;
  TSettingSection& operator=(const TSettingSection&) = delete;

  // Stores the value under `value_name`; with `notify` every instance of
  // the section's name hears OnSettingChanged(value_name).
  bool SetValue(std::string_view value_name, const yq_com::bin_value& value, int unused, bool notify, bool persist);
  // The section's key: the values live directly in it.
  TGenericRegistryKey GetKey() const;
  const std::string& GetSectionName() const { return name_; }

  // Forgets every section's values (tests start from a fresh installation).
  static void ResetAllSections();

 protected:
  virtual void OnSettingChanged(std::string_view value_name) { (void)value_name; }

 private:
  std::string name_;
};
