// Setting sections of the settings library: named groups of values that
// every instance of one name shares. A value written through one instance
// is read by all of them, and each instance of that name hears of the
// change (OnSettingChanged), so every open window that shows a list of
// that name can follow at once.
//
// The values live in the settings store (an options store; the host gives
// its own, KVSetSettingsStore) under "Sections\<name>\<value>", so they
// persist with the user's options. Without a store set, a private
// in-memory store of the process holds them.
#pragma once

#include <string>
#include <string_view>

#include "platform/framework/bin_value.h"
#include "platform/framework/options_store.h"
#include "platform/regkeys/registry_keys.h"

class TSettingSection {
 public:
  // `module` and `flags` are the library's and change nothing here;
  // `instance_name` tells instances of one name apart (a window number).
  TSettingSection(const void* module, std::string_view name, std::string_view instance_name, int flags);
  virtual ~TSettingSection();
  TSettingSection(const TSettingSection&) = delete;
  TSettingSection& operator=(const TSettingSection&) = delete;

  const std::string& GetSectionName() const { return name_; }
  const std::string& GetInstanceName() const { return instance_name_; }

  // The section's key: its values, read with TGenericRegistryKey::GetValue
  // (or the key-value readers), are those of the settings store now.
  TGenericRegistryKey GetRegistryKey() const;

  // Stores the value (a single value of any type). When it differs from
  // the stored one and `notify` is set, every live instance of this
  // section's name, this one included, hears OnSettingChanged with the
  // value's name, in the order they were made. `flags` and `persist` are
  // the library's: values always persist in the store. False when the
  // value could not be stored.
  bool SetValue(std::string_view value_name, const yq_com::bin_value& value, int flags = 0, bool notify = true,
                bool persist = true);

 protected:
  // A value of the section changed (through any instance).
  virtual void OnSettingChanged(const char* value_name);

 private:
  friend void KVNotifySettingChanged(std::string_view, std::string_view);
  std::string name_;
  std::string instance_name_;
};

// The store the setting sections of the process keep their values in
// (null: back to the private in-memory store). The host sets the user's
// options store once it has loaded it.
void KVSetSettingsStore(IOptionsStore* store);
ComPtr<IOptionsStore> KVGetSettingsStore();

// Tells every live section of that name that the value changed, as
// SetValue does.
void KVNotifySettingChanged(std::string_view section_name, std::string_view value_name);
