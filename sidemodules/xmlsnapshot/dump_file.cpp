/*
 * Passes each step to the wrapped file_ and keeps the first error number and message, which block
 * further writes and turn Publish() into a discard until the next Create() clears them.
 */
#include "sidemodules/xmlsnapshot/dump_file.h"

#include <cerrno>
#include <cstring>

namespace xmldump {

TDumpFile::~TDumpFile() { Discard(); }

void TDumpFile::Fail(int error, std::string_view what) {
  if (!error_.empty()) return;
  errno_ = error;
  error_ = std::string(what) + ": " + std::strerror(error);
}

bool TDumpFile::Create(const std::string& target) {
  // Drops an unfinished earlier file, so one object can serve several dumps in turn.
  Discard();
  target_ = target;
  errno_ = 0;
  error_.clear();
  if (const int error = file_.Create(target); error != 0) {
    Fail(error, error == EINVAL ? target + ": not a file name" : target);
    return false;
  }
  return true;
}

void TDumpFile::Write(std::string_view text) {
  if (file_.fd() < 0 || Failed()) return;
  if (const int error = file_.Write(text.data(), text.size()); error != 0) Fail(error, target_);
}

bool TDumpFile::Publish() {
  if (file_.fd() < 0) {
    // A failed Create() has already recorded its own reason, which EBADF must not replace.
    if (!Failed()) Fail(EBADF, target_);
    return false;
  }
  if (Failed()) {
    file_.Discard();
    return false;
  }
  if (const int error = file_.Publish(); error != 0) Fail(error, target_);
  return !Failed();
}

void TDumpFile::Discard() { file_.Discard(); }

}  // namespace xmldump
