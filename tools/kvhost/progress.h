// Progress of long work on standard error, so that standard output stays
// what scripts read. On a terminal: one line, redrawn at each whole per cent,
// at each change of the status text and at least every second (the elapsed
// time moves on), within the terminal's width (the status cut between
// letters to fit, "..." marking the cut; on a narrow terminal the bar is
// narrower). Elsewhere (a log file, a pipe): a plain line
// "kvhost: STATUS: N%" when the status text changes and when the work
// passes a tenth. The last steps of a save say what they wait for
// ("writing", "waiting for the disk"): in a plain line after the per cent,
// on a terminal in the bar's place. --quiet shows nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/framework/parser_callback.h"
#include "tools/kvhost/disk_waits.h"

namespace kvhost {

// The width of the terminal standard error goes to, in columns: its own
// (which follows a resize), else COLUMNS, else 0 (not known).
size_t StandardErrorColumns();

class ProgressDisplay {
 public:
  enum class Mode { kQuiet, kTerminal, kPlain };
  // On a terminal a thread of the display redraws the line while the work
  // reports nothing (a job being read between two reports), so the line
  // keeps moving every second.
  // `columns` answers the terminal's width, 0 when it is not known (the
  // line then fits 80 columns); none: not known.
  ProgressDisplay(std::ostream& err, Mode mode, size_t (*columns)() = nullptr);
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;
  ~ProgressDisplay();

  // `percent` (0 to 100) of the work that `status` names, in its step
  // `step` (none: empty), which shows as the rules above say and draws a
  // line of its own when it changes; cheap to call often: it draws only
  // what the rules above ask for.
  void Update(int percent, const std::string& status, const std::string& step = {});
  // A line of its own among the progress (what a session's line waits
  // for), whole: on a terminal the progress line gives way to it and is
  // drawn again below it. Nothing with --quiet. Any thread.
  void Say(const std::string& line);
  // The work is over: a terminal line is cleared, so what follows starts
  // on a clean line. The next Update starts afresh.
  void Done();

 private:
  void DrawTerminalLine(int percent, const std::string& status, const std::string& step);
  void RedrawWhileQuiet();

  std::ostream& err_;
  Mode mode_;
  size_t (*columns_)();
  std::mutex mutex_;  // the display's state and its writes
  std::condition_variable wake_;
  bool closing_ = false;
  std::thread redrawer_;
  bool shown_ = false;
  int last_percent_ = -1;
  int last_tenth_ = -1;
  std::string last_status_;
  std::string last_step_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_drawn_;
};

// The callback a job's load and save report through: progress goes to the
// display under `status`, messages of the reader become warnings (each text
// once, and no more than a screenful: a damaged file may say the same of
// every object), and a stop signal asks the reader to stop.
class JobFileProgress : public TParserCallBack, public DiskWorkFollower {
 public:
  static constexpr size_t kMostWarnings = 20;

  JobFileProgress(ProgressDisplay& display, std::string status, std::string file, std::ostream& err)
      : display_(display), status_(std::move(status)), file_(std::move(file)), err_(err) {}
  ~JobFileProgress() override;

  void AddMessageLog(uint32_t level, YString text) override;
  void SetProgress(uint32_t total, uint32_t done) override;
  bool ShouldTerminated() override;
  void Start() { display_.Update(0, status_); }
  void Finished() { display_.Update(100, status_); }
  // A save: the objects take the first half of its line, the writing of its
  // file the next share and the wait for the disk the last, each said as
  // its step, so that a slow disk shows as what it is, not as a line that
  // stands still. Its disk work is followed from here on, on this thread.
  void CountDiskWork();
  void OnDiskWork(const kv::xml::TDiskWork& work) override;

 private:
  ProgressDisplay& display_;
  std::string status_;
  std::string file_;
  std::ostream& err_;
  std::set<std::string> warned_;
  size_t left_out_ = 0;
  bool disk_ = false;  // a save, whose disk work counts
};

}  // namespace kvhost
