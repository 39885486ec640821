#include "framework/strings/resstring.h"

#include <utility>

#include "framework/module/module_instance.h"
#include "platform/objcore/rc_strings.h"

resstring::resstring() : instance_(&GetModuleInstance) {}

resstring::resstring(const char* text) : text_(text ? text : ""), instance_(&GetModuleInstance) {}

resstring::resstring(YString text) : text_(std::move(text)), instance_(&GetModuleInstance) {}

resstring::resstring(uint32_t id, InstanceGetter instance)
    : id_(id), instance_(instance ? instance : &GetModuleInstance) {}

resstring::resstring(const resstring& other) {
  std::lock_guard lock(other.mutex_);
  text_ = other.text_;
  id_ = other.id_;
  instance_ = other.instance_;
}

resstring& resstring::operator=(const resstring& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  text_ = other.text_;
  id_ = other.id_;
  instance_ = other.instance_;
  return *this;
}

YString resstring::str() const {
  // Readers on the user-interface thread and on workers may meet at the
  // first load; the lock makes one of them load and the other wait.
  std::lock_guard lock(mutex_);
  if (text_.empty() && id_ != 0) {
    text_ = LoadRCString(instance_(), id_, LangIdFromLcid(GetThreadLocale()));
    if (text_.empty()) id_ = 0;
  }
  return text_;
}

uint32_t resstring::id() const {
  std::lock_guard lock(mutex_);
  return id_;
}
