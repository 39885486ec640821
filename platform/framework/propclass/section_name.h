// A section of an options dialog: a group on a page. Classes name the
// section of each dialog property they register.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"
#include "platform/objcore/resources.h"

// The group's caption and the page path (levels separated by a
// backslash), with the section number and flags kept for the dialog.
class TSectionName {
 public:
  TSectionName(YString caption, HINSTANCE instance, int32_t id, uint32_t flags, YString path)
      : caption_(std::move(caption)), instance_(instance), id_(id), flags_(flags), path_(std::move(path)) {}
  const YString& GetCaption() const { return caption_; }
  HINSTANCE GetInstance() const { return instance_; }
  int32_t GetId() const { return id_; }
  uint32_t GetFlags() const { return flags_; }
  const YString& GetPath() const { return path_; }

 private:
  YString caption_;
  HINSTANCE instance_;
  int32_t id_;
  uint32_t flags_;
  YString path_;
};
