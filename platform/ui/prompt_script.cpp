/*
 * Answers message boxes and other prompts from a prepared list instead of asking a user, and keeps
 * a transcript of each prompt. AddScriptedAnswer fills the list; AnswerPrompt takes the first
 * unused entry that matches, lets the caller check it, and records the outcome. MessageBox builds
 * on this and turns the answer text into a button id. All of it shares one Script under one mutex,
 * which is released before a sink is called.
 */
#include "platform/ui/prompt_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

namespace kvui {

namespace {

// used runs parallel to entries: index i in one belongs to index i in the other, so both must grow
// and be cleared together.
struct Script {
  std::mutex mu;
  std::vector<ScriptedAnswer> entries;
  std::vector<bool> used;
  std::vector<PromptRecord> transcript;
  std::function<void(const std::string&)> sink;
  std::function<void(const std::string&)> note_sink;
};

Script& GetScript() {
  static Script* script = new Script();  // never destroyed: prompts may come from late threads
  return *script;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The buttons a message box of this type offers.
std::vector<int32_t> ButtonsOf(UINT type) {
  // Only the low four bits choose the buttons: 0x24 is read as 4 and the higher bits are ignored.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

}  // namespace

void AddScriptedAnswer(ScriptedAnswer entry) {
  Script& script = GetScript();
  std::lock_guard lock(script.mu);
  script.entries.push_back(std::move(entry));
  script.used.push_back(false);
}

void ResetPromptScript() {
  Script& script = GetScript();
  std::lock_guard lock(script.mu);
  script.entries.clear();
  script.used.clear();
  script.transcript.clear();
  // The sinks go too, so a host that still wants them must set them again after a reset.
  script.sink = nullptr;
  script.note_sink = nullptr;
}

std::vector<ScriptedAnswer> UnusedScriptedAnswers() {
  Script& script = GetScript();
  std::lock_guard lock(script.mu);
  std::vector<ScriptedAnswer> unused;
  for (size_t i = 0; i < script.entries.size(); ++i) {
    if (!script.used[i]) unused.push_back(script.entries[i]);
  }
  return unused;
}

std::vector<PromptRecord> PromptTranscript() {
  Script& script = GetScript();
  std::lock_guard lock(script.mu);
  return script.transcript;
}

void SetPromptWarningSink(std::function<void(const std::string&)> sink) {
  Script& script = GetScript();
  std::lock_guard lock(script.mu);
  script.sink = std::move(sink);
}

void SetPromptNoteSink(std::function<void(const std::string&)> sink) {
  Script& script = GetScript();
  std::lock_guard lock(script.mu);
  script.note_sink = std::move(sink);
}

void NotePrompt(const std::string& note) {
  Script& script = GetScript();
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(script.mu);
    // Copied so that the sink can run after the lock is released and may itself call back in here.
    sink = script.note_sink;
  }
  if (sink) sink(note);
}

// accepts is called with the lock held, so it must not use the functions here that take the lock.
// An empty accepts lets every answer through.
std::optional<std::string> AnswerPrompt(std::string_view kind, std::string_view caption, int32_t id,
                                        std::string_view text,
                                        const std::function<bool(std::string_view)>& accepts) {
  Script& script = GetScript();
  std::unique_lock lock(script.mu);
  PromptRecord record{std::string(kind), std::string(caption), std::string(text), id, "", ""};
  std::optional<std::string> answer;
  for (size_t i = 0; i < script.entries.size(); ++i) {
    const ScriptedAnswer& entry = script.entries[i];
    if (script.used[i]) continue;
    // An entry with an id is matched by id alone and its caption is ignored. Id 0 means the prompt
    // has none, so only an entry without an id can answer it.
    bool matches = entry.id.has_value() ? (id != 0 && *entry.id == id) : entry.caption == caption;
    if (!matches) continue;
    // Spent before accepts is asked, so a refused answer is neither offered again nor listed as
    // unused. Two entries for one caption answer two prompts in turn.
    script.used[i] = true;
    answer = entry.answer;
    break;
  }
  if (!answer) {
    // A dialog has no text of its own: its caption names it.
    record.warning = "unanswered " + record.kind + " \"" + record.caption + "\"" +
                     (record.text.empty() ? std::string() : ": " + record.text);
  } else if (accepts && !accepts(*answer)) {
    // A refused "name=value" answer may carry a password: only the name is
    // repeated in the warning, which the host prints.
    const size_t eq = answer->find('=');
    // "pin=1234" is shown as "pin=..."; an answer without '=' is shown whole.
    const std::string shown = eq == std::string::npos ? *answer : answer->substr(0, eq) + "=...";
    record.warning = "answer \"" + shown + "\" does not fit " + record.kind + " \"" + record.caption + "\"";
    answer.reset();
  } else {
    record.answer = *answer;
  }
  std::function<void(const std::string&)> sink = record.warning.empty() ? nullptr : script.sink;
  // Copied now because the record is moved into the transcript on the next line.
  std::string warning = record.warning;
  script.transcript.push_back(std::move(record));
  lock.unlock();
  if (sink) sink(warning);
  return answer;
}

std::optional<int32_t> ButtonFromAnswer(std::string_view answer) {
  static constexpr std::pair<std::string_view, int32_t> kNames[] = {
      {"OK", IDOK},         {"Cancel", IDCANCEL}, {"Abort", IDABORT}, {"Retry", IDRETRY},
      {"Ignore", IDIGNORE}, {"Yes", IDYES},       {"No", IDNO}};
  for (const auto& [name, button] : kNames) {
    if (EqualsIgnoringCase(answer, name)) return button;
  }
  int32_t number = 0;
  auto [end, ec] = std::from_chars(answer.data(), answer.data() + answer.size(), number);
  // The whole text must be a number in range: "6" gives 6, while "6x" and an empty answer give
  // nothing.
  if (ec == std::errc() && end == answer.data() + answer.size()) return number;
  return std::nullopt;
}

}  // namespace kvui

int32_t MessageBox(HWND, const char* text, const char* caption, UINT type) {
  const std::vector<int32_t> buttons = kvui::ButtonsOf(type);
  auto fits = [&](std::string_view answer) {
    std::optional<int32_t> button = kvui::ButtonFromAnswer(answer);
    return button && std::find(buttons.begin(), buttons.end(), *button) != buttons.end();
  };
  std::optional<std::string> answer = kvui::AnswerPrompt(
      "MessageBox", caption != nullptr ? caption : "Error", 0, text != nullptr ? text : "", fits);
  // fits has already parsed an accepted answer, so the inner dereference has a value. Without an
  // answer the result is IDCANCEL, whichever buttons the type offers.
  return answer ? *kvui::ButtonFromAnswer(*answer) : IDCANCEL;
}
