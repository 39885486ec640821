// `resstring`: a text given literally, or as a string-table id of a module
// that is loaded when the text is first needed. The first load happens in
// whatever thread asks first and is kept: later readers in other languages
// get the same text.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/framework/ystring.h"
#include "platform/objcore/resources.h"

class resstring {
 public:
  using InstanceGetter = HINSTANCE (*)();

  resstring();
  resstring(const char* text);
  resstring(YString text);
  // A string-table entry; a null getter means this module's own table.
  resstring(uint32_t id, InstanceGetter instance);
  resstring(const resstring& other);
  resstring& operator=(const resstring& other);

  // The text, loaded first when needed. Safe to call from several threads.
  YString str() const;
  operator YString() const { return str(); }
  // The string-table id still to load: 0 for a literal, a loaded text, or
  // after a load that found nothing (which is then not tried again).
  uint32_t id() const;

 private:
  mutable std::mutex mutex_;
  mutable YString text_;
  mutable uint32_t id_ = 0;
  InstanceGetter instance_;
};
