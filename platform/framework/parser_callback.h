// The callback that file readers and the framework's storage functions
// report back through: messages with a level, progress, a stop question.
// The framework's filter-session bases derive from it, so it lives here;
// its slot order is fixed because readers call it by position.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"

class TParserCallBack {
 public:
  static constexpr uint32_t kStatusOk = 2;
  static constexpr uint32_t kStatusFailed = 4;

  TParserCallBack() = default;
  virtual ~TParserCallBack() = default;

  virtual void AddMessageLog(uint32_t level, YString text) = 0;

  // Stores done/total scaled to 0..99 through the progress target; the owner
  // reports 100 itself when the work is over.
  virtual void SetProgress(uint32_t total, uint32_t done) {
    if (progress_target_ == nullptr || total == 0) return;
    if (done > total) done = total;
    *progress_target_ = static_cast<int32_t>(static_cast<double>(done) / static_cast<double>(total) * 99.0);
  }

  virtual bool ShouldTerminated() { return false; }
  virtual void ReservedNotify(uint32_t, uint32_t) {}
  virtual int32_t ReservedQuery() { return 0; }
  virtual void ReservedReset() {}

  uint32_t status() const { return status_; }
  void set_status(uint32_t status) { status_ = status; }
  int32_t* progress_target() const { return progress_target_; }
  void set_progress_target(int32_t* target) { progress_target_ = target; }

 private:
  uint32_t status_ = kStatusOk;
  int32_t* progress_target_ = nullptr;
};
