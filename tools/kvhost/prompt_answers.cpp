#include "tools/kvhost/prompt_answers.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/shell/file_errors.h"
#include "platform/ui/answers_file.h"
#include "platform/ui/ascii_case.h"
#include "platform/ui/prompt_script.h"
#include "tools/kvhost/failure.h"

namespace kvhost {

PromptAnswers::PromptAnswers(std::ostream& err) : err_(err) {
  // A prompt cancelled for want of a fitting answer changed the run: what
  // comes of it is short of what was asked.
  kvui::SetPromptWarningSink([this](const std::string& warning) { WarnOfRun(err_, Phrased(warning)); });
  // What a dialog did that its answers did not ask for is said, not warned
  // of: the run went as the dialog goes on a screen.
  kvui::SetPromptNoteSink([this](const std::string& note) {
    std::lock_guard hold(mutex_);
    err_ << "kvhost: " << Shown(note) << "\n" << std::flush;
  });
}

void PromptAnswers::NameMenus(const std::string& subject) {
  std::lock_guard hold(mutex_);
  menu_subject_ = subject;
}

std::string PromptAnswers::Phrased(const std::string& warning) {
  std::string subject;
  {
    std::lock_guard hold(mutex_);
    subject = menu_subject_;
  }
  if (subject.empty()) return warning;
  const std::vector<kvui::PromptRecord> prompts = kvui::PromptTranscript();
  for (auto it = prompts.rbegin(); it != prompts.rend(); ++it) {
    if (it->warning != warning) continue;
    if (it->kind != "Menu" || !it->caption.empty()) return warning;
    // The menu's text lists its items one a line; separators are empty
    // lines, a sub-menu's items are indented.
    std::string items;
    std::istringstream lines(it->text);
    for (std::string line; std::getline(lines, line);) {
      line.erase(0, std::min(line.find_first_not_of(' '), line.size()));
      if (!line.empty()) items += (items.empty() ? "" : ", ") + line;
    }
    return subject + " has no such item (its items: " + items + ")";
  }
  return warning;
}

PromptAnswers::~PromptAnswers() {
  kvui::SetPromptWarningSink(nullptr);
  kvui::SetPromptNoteSink(nullptr);
  if (file_.empty()) return;
  // An answer left over means the run went otherwise than its file expected:
  // a warning of the run, which main reads once the command has returned.
  for (const kvui::ScriptedAnswer& unused : kvui::UnusedScriptedAnswers()) {
    const std::string key = unused.id ? "[" + std::to_string(*unused.id) + "]" : unused.caption;
    WarnOfRun(err_, file_ + ": no prompt asked for the answer '" + key + " -> " + unused.answer + "'");
  }
}

std::optional<std::string> PromptAnswers::CancelledDialog() const {
  const std::vector<kvui::PromptRecord> prompts = kvui::PromptTranscript();
  for (auto it = prompts.rbegin(); it != prompts.rend(); ++it) {
    if (it->kind != "Dialog") continue;
    std::string_view answer = it->answer;
    // "press Cancel" presses the same button as "Cancel".
    constexpr std::string_view kPress = "press ";
    if (answer.size() > kPress.size() && kvui::EqualsIgnoringAsciiCase(answer.substr(0, kPress.size()), kPress))
      answer.remove_prefix(std::min(answer.find_first_not_of(' ', kPress.size()), answer.size()));
    if (answer.empty() || kvui::ButtonFromAnswer(answer) == IDCANCEL) return it->caption;
    return std::nullopt;
  }
  return std::nullopt;
}

HRESULT PromptAnswers::NothingIfCancelled(HRESULT hr) const {
  if (hr != S_OK) return hr;
  const std::optional<std::string> dialog = CancelledDialog();
  if (!dialog) return hr;
  err_ << "kvhost: the dialog \"" << Shown(*dialog) << "\" was cancelled: nothing came of the run\n";
  return S_FALSE;
}

HRESULT PromptAnswers::Load(const std::string& file) {
  const char* what = "cannot use the answers";
  // A folder opens as a stream that reads nothing, which would pass for a
  // file without answers.
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    ReportFailure(err_, file, what, "it is a folder; --answers names a file of answers", E_INVALIDARG);
    return E_INVALIDARG;
  }
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const HRESULT hr = HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(errno != 0 ? errno : ENOENT));
    ReportFailure(err_, file, what, hr);
    return hr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<kvui::ScriptedAnswer> answers;
  std::string error;
  if (!kvui::ParseAnswers(text.str(), &answers, &error)) {
    ReportFailure(err_, file, what, error, E_INVALIDARG);
    return E_INVALIDARG;
  }
  for (kvui::ScriptedAnswer& answer : answers) kvui::AddScriptedAnswer(std::move(answer));
  file_ = file;
  return S_OK;
}

}  // namespace kvhost
