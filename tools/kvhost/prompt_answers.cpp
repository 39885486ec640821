#include "tools/kvhost/prompt_answers.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/shell/file_errors.h"
#include "platform/ui/answers_file.h"
#include "platform/ui/prompt_script.h"
#include "tools/kvhost/failure.h"

namespace kvhost {

PromptAnswers::PromptAnswers(std::ostream& err) : err_(err) {
  kvui::SetPromptWarningSink([this](const std::string& warning) { Warn(err_, warning); });
}

PromptAnswers::~PromptAnswers() {
  kvui::SetPromptWarningSink(nullptr);
  if (file_.empty()) return;
  for (const kvui::ScriptedAnswer& unused : kvui::UnusedScriptedAnswers()) {
    const std::string key = unused.id ? "[" + std::to_string(*unused.id) + "]" : unused.caption;
    Warn(err_, file_ + ": no prompt asked for the answer '" + key + " -> " + unused.answer + "'");
  }
}

HRESULT PromptAnswers::Load(const std::string& file) {
  const char* what = "cannot use the answers";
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
