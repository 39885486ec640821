/*
 * Splits script lines into a verb and arguments, keeps a bounded record of log events, and runs
 * the message loop while a line waits. Parsing finds the verb first, because its syntax decides
 * how the rest is split and how many arguments may follow. The pumps dispatch what is waiting,
 * test whether to end, then sleep briefly, so posted work goes on during a wait.
 */
#include "tools/kvhost/session_script.h"

#include <chrono>
#include <thread>

#include "platform/framework/log_stream.h"
#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/messages.h"
#include "tools/kvhost/session_file_outcomes.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

const std::vector<LineKind>& SessionLineKinds() {
  static const std::vector<LineKind> kinds = [] {
    std::vector<LineKind> all;
    // The braced list holds const vectors, so `group` is a copy whose entries can be moved out.
    // The order matters if a verb occurs twice: FindKind takes the first.
    for (std::vector<LineKind> group : {JobSessionLines(), RemoteSessionLines(), ChatSessionLines()})
      for (LineKind& kind : group) all.push_back(std::move(kind));
    return all;
  }();
  return kinds;
}

void SessionLogRecord::Add(int32_t kind, const std::string& text) {
  if (kind != kLogEvent) return;
  std::lock_guard lock(mutex_);
  events_.push_back(text);
  bytes_ += text.size();
  // The oldest events go first. The byte limit never removes the last one left, so a single event
  // larger than kKeptBytes is still kept whole.
  while (events_.size() > kKeptLines || (bytes_ > kKeptBytes && events_.size() > 1)) {
    bytes_ -= events_.front().size();
    events_.pop_front();
    ++dropped_;
  }
}

std::vector<std::string> SessionLogRecord::Events() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

uint64_t SessionLogRecord::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

size_t SkipBlanks(const std::string& text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// One word from `at`: quoted or up to the next blank.
bool NextWord(const std::string& text, size_t& at, std::string* word, std::string* error) {
  word->clear();
  if (text[at] != '"') {
    while (at < text.size() && !IsBlank(text[at])) word->push_back(text[at++]);
    return true;
  }
  ++at;
  while (at < text.size() && text[at] != '"') {
    // A backslash escapes only a quote or another backslash: "a\"b" gives a"b, while "C:\new"
    // keeps its backslash.
    if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\')) ++at;
    word->push_back(text[at++]);
  }
  if (at >= text.size()) {
    *error = "a quote is not closed";
    return false;
  }
  ++at;
  return true;
}

const LineKind* FindKind(const std::string& verb) {
  for (const LineKind& kind : SessionLineKinds())
    if (verb == kind.syntax.verb) return &kind;
  return nullptr;
}

}  // namespace

std::optional<ScriptLine> ParseScriptLine(const std::string& text, int number, std::string* error) {
  ScriptLine line;
  line.number = number;
  line.text = text;
  if (!text.empty() && text.back() == '\r') line.text.pop_back();
  size_t at = SkipBlanks(line.text, 0);
  // A blank line or a comment gives a line with an empty verb, not an error.
  if (at >= line.text.size() || line.text[at] == '#') return line;
  if (!NextWord(line.text, at, &line.verb, error)) return std::nullopt;
  const LineKind* kind = FindKind(line.verb);
  if (kind == nullptr) {
    *error = "no such line: '" + line.verb + "'";
    return std::nullopt;
  }
  const LineSyntax& syntax = kind->syntax;
  for (at = SkipBlanks(line.text, at); at < line.text.size(); at = SkipBlanks(line.text, at)) {
    // With `most` at 2, the first argument is read as a word and the remainder becomes the second
    // as it stands, quotes and inner blanks included.
    if (syntax.rest_is_text && line.args.size() + 1 == syntax.most) {
      std::string rest = line.text.substr(at);
      while (!rest.empty() && IsBlank(rest.back())) rest.pop_back();
      line.args.push_back(rest);
      break;
    }
    std::string word;
    if (!NextWord(line.text, at, &word, error)) return std::nullopt;
    line.args.push_back(std::move(word));
  }
  if (line.args.size() < syntax.least || line.args.size() > syntax.most) {
    *error = std::string("usage: ") + syntax.verb + (syntax.usage[0] != '\0' ? " " : "") + syntax.usage;
    return std::nullopt;
  }
  return line;
}

namespace {

// Runs what is posted or due now; what the lines left running (the sending
// dialogs of `send-file`) then says what became of it.
void DispatchWaiting() {
  MSG msg;
  bool handled = false;
  while (PeekMessage(&msg, PM_REMOVE)) {
    // A held message is already off the queue; it is neither dispatched here nor counted as
    // handled.
    if (SendingPollHeld(msg)) continue;
    kvui::DispatchTakenMessage(&msg);
    handled = true;
  }
  if (handled) SayEndedFileSendings();
}

}  // namespace

void PumpFor(uint64_t ms) {
  const uint64_t until = kvui::ClockNowMs() + ms;
  for (;;) {
    DispatchWaiting();
    if (kvui::ClockNowMs() >= until || StopRequested()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool PumpUntil(double seconds, const std::function<bool()>& done) {
  const uint64_t until = kvui::ClockNowMs() + static_cast<uint64_t>(seconds * 1000);
  for (;;) {
    DispatchWaiting();
    // Tested before the deadline, so a condition met by the last dispatch still counts, and 0
    // seconds still gives one try.
    if (done()) return true;
    if (kvui::ClockNowMs() >= until || StopRequested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::optional<double> TimeoutArg(const ScriptLine& line, size_t index) {
  if (index >= line.args.size()) return 30.0;
  const std::string& text = line.args[index];
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // The end check refuses "5s". The negated comparison also refuses NaN, for which `seconds >= 0`
  // is false, and the upper limit refuses infinity.
  if (text.empty() || end != text.c_str() + text.size() || !(seconds >= 0) || seconds > 86400) return std::nullopt;
  return seconds;
}

}  // namespace kvhost
