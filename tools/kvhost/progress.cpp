#include "tools/kvhost/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/text/letter_columns.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(1000);
constexpr size_t kBarWidth = 20;
// Where the terminal's width is not known, a status longer than this is
// cut, so the line fits an 80-column terminal.
constexpr size_t kStatusWidth = 40;
// On a narrow terminal the bar gives way before the status goes below this.
constexpr size_t kLeastStatus = 16;
// The shares of a save's line: its objects up to the first, the writing of
// its file up to the second, then the wait for the disk.
constexpr double kObjectsShare = 50;
constexpr double kSyncShare = 95;

}  // namespace

size_t StandardErrorColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
    char* end = nullptr;
    const long value = std::strtol(columns, &end, 10);
    if (end != columns && *end == '\0' && value > 0 && value < 100000) return static_cast<size_t>(value);
  }
  return 0;
}

ProgressDisplay::ProgressDisplay(std::ostream& err, Mode mode, size_t (*columns)())
    : err_(err), mode_(mode), columns_(columns) {
  if (mode_ == Mode::kTerminal) redrawer_ = std::thread([this] { RedrawWhileQuiet(); });
}

ProgressDisplay::~ProgressDisplay() {
  {
    std::lock_guard hold(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  if (redrawer_.joinable()) redrawer_.join();
  Done();
}

void ProgressDisplay::RedrawWhileQuiet() {
  std::unique_lock hold(mutex_);
  while (!closing_) {
    wake_.wait_for(hold, kRedraw / 4);
    if (closing_ || !shown_) continue;
    if (std::chrono::steady_clock::now() - last_drawn_ < kRedraw) continue;
    DrawTerminalLine(last_percent_, last_status_, last_step_);
    last_drawn_ = std::chrono::steady_clock::now();
  }
}

void ProgressDisplay::Update(int percent, const std::string& status, const std::string& step) {
  if (mode_ == Mode::kQuiet) return;
  std::lock_guard hold(mutex_);
  percent = std::clamp(percent, 0, 100);
  const auto now = std::chrono::steady_clock::now();
  if (!shown_) {
    shown_ = true;
    started_ = now;
    last_percent_ = -1;
    last_tenth_ = -1;
    last_status_.clear();
    last_step_.clear();
  }
  const bool status_changed = status != last_status_ || step != last_step_;
  if (mode_ == Mode::kPlain) {
    const int tenth = percent / 10;
    if (!status_changed && tenth <= last_tenth_) return;
    // A status names files, whose names may hold any character.
    err_ << "kvhost: " << Shown(status) << ": " << percent << "%" << (step.empty() ? "" : " ") << step << "\n"
         << std::flush;
    last_tenth_ = tenth;
  } else {
    if (!status_changed && percent == last_percent_ && now - last_drawn_ < kRedraw) return;
    DrawTerminalLine(percent, status, step);
  }
  last_percent_ = percent;
  last_status_ = status;
  last_step_ = step;
  last_drawn_ = now;
}

void ProgressDisplay::Say(const std::string& line) {
  if (mode_ == Mode::kQuiet) return;
  std::lock_guard hold(mutex_);
  if (mode_ == Mode::kTerminal && shown_) err_ << "\r\x1b[K";
  err_ << line << "\n" << std::flush;
  if (mode_ == Mode::kTerminal && shown_) {
    DrawTerminalLine(last_percent_, last_status_, last_step_);
    last_drawn_ = std::chrono::steady_clock::now();
  }
}

void ProgressDisplay::DrawTerminalLine(int percent, const std::string& status, const std::string& step) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
  const std::string numbers = "] " + std::to_string(percent) + "% " + std::to_string(seconds) + "s";
  size_t bar = kBarWidth, status_columns = kStatusWidth, line_columns = 0;
  // A line as wide as the terminal wraps on some terminals, and a wrapped
  // line is redrawn below the part it leaves behind: the line stays a
  // column short of the width.
  if (const size_t width = columns_ != nullptr ? columns_() : 0; width > 0) {
    line_columns = width - 1;
    // " [" and the numbers as wide as they get at 100 %, so that the bar
    // keeps its width while the work moves on.
    const size_t fixed = 2 + numbers.size() + (percent < 10 ? 2 : percent < 100 ? 1 : 0);
    const size_t room = line_columns > fixed ? line_columns - fixed : 0;
    bar = std::min(kBarWidth, room > kLeastStatus ? room - kLeastStatus : 0);
    status_columns = room - bar;
  }
  const size_t filled = static_cast<size_t>(percent) * bar / 100;
  // A step (a save's "waiting for the disk") says more than a bar near its
  // end: it takes the bar's place, as wide as the bar, and gives way as
  // the bar does.
  std::string middle = std::string(filled, '#') + std::string(bar - filled, ' ');
  if (!step.empty()) {
    middle = ShownCutToColumns(step, bar, "...");
    middle.append(bar - std::min(bar, kv::text::TextColumns(middle)), ' ');
  }
  // The status as every line of kvhost shows a name, cut to fit: an
  // escape whole or not at all. The numbers below are cut only where the
  // terminal is narrower than them, after the status.
  std::string line = ShownCutToColumns(status, status_columns, "...") + " [" + middle + numbers;
  // On a terminal narrower than the numbers, what fits of them.
  if (line_columns > 0) line = kv::text::CutToColumns(line, line_columns);
  err_ << "\r" << line << "\x1b[K" << std::flush;
}

void ProgressDisplay::Done() {
  std::lock_guard hold(mutex_);
  if (!shown_) return;
  shown_ = false;
  if (mode_ == Mode::kTerminal) err_ << "\r\x1b[K" << std::flush;
}

JobFileProgress::~JobFileProgress() {
  if (disk_) UnfollowDiskWork();
  display_.Done();
  if (left_out_ != 0) Warn(err_, file_ + ": " + std::to_string(left_out_) + " more messages left out");
}

void JobFileProgress::AddMessageLog(uint32_t, YString text) {
  if (text.empty() || warned_.count(text) != 0) return;
  if (warned_.size() == kMostWarnings) {
    ++left_out_;
    return;
  }
  warned_.insert(text);
  display_.Done();
  // What the object storage says while it reads or writes a job is what it
  // could not take as it is (a class or property this build does not know,
  // a value without a place in the file): the result is short of the file.
  WarnOfRun(err_, file_ + ": " + text);
}

void JobFileProgress::SetProgress(uint32_t total, uint32_t done) {
  if (total == 0) return;
  done = std::min(done, total);
  const double share = disk_ ? kObjectsShare : 99.0;
  display_.Update(static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * share), status_);
}

void JobFileProgress::CountDiskWork() {
  disk_ = true;
  FollowDiskWork();
}

void JobFileProgress::OnDiskWork(const kv::xml::TDiskWork& work) {
  switch (work.step) {
    case kv::xml::DiskStep::kWriting: {
      // Counted by the bytes written of those the file is to hold (about:
      // the file's own tables come on top).
      const double written =
          work.total == 0 ? 0.0 : static_cast<double>(std::min(work.written, work.total)) / static_cast<double>(work.total);
      display_.Update(static_cast<int>(kObjectsShare + written * (kSyncShare - kObjectsShare)), status_, "writing");
      break;
    }
    case kv::xml::DiskStep::kSyncing:
      display_.Update(static_cast<int>(kSyncShare), status_, "waiting for the disk");
      break;
    case kv::xml::DiskStep::kDone:
      break;
  }
}

bool JobFileProgress::ShouldTerminated() { return StopRequested(); }

}  // namespace kvhost
