// The prompts of a run: answered from the answers file (--answers), and
// every prompt left without an answer (which is then Cancel), or with one
// that does not fit it, named in a warning of the run (exit code 3); so is
// every answer the run did not use, when the command is done.
#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "platform/com/com.h"

namespace kvhost {

class PromptAnswers {
 public:
  explicit PromptAnswers(std::ostream& err);
  ~PromptAnswers();
  PromptAnswers(const PromptAnswers&) = delete;
  PromptAnswers& operator=(const PromptAnswers&) = delete;

  // Reads the answers file; a file that cannot be read or has a malformed
  // line is a failure said in words ("answers.txt: cannot use the answers:
  // line 2: ...") and nothing of it is used.
  HRESULT Load(const std::string& file);

  // The caption of the dialog the run's last dialog answer cancelled: a
  // "Cancel" answer, or a dialog left without a fitting answer (which
  // kvhost cancels). A criteria dialog cancelled leaves its command ending
  // well, yet nothing came of the run. Empty when the last dialog went on.
  std::optional<std::string> CancelledDialog() const;

  // S_FALSE when `hr` is S_OK but the run's last dialog was cancelled,
  // saying so on standard error; `hr` otherwise.
  HRESULT NothingIfCancelled(HRESULT hr) const;

  // A context menu has no caption of its own: while `subject` is set, a
  // warning about a menu without one names it so ("--menu 0=Frobnicate:
  // the context menu of Pane 0") with the items it holds. Empty clears it.
  void NameMenus(const std::string& subject);

 private:
  // The warning as said: a menu without a caption by the subject given.
  std::string Phrased(const std::string& warning);

  std::ostream& err_;
  std::string file_;
  std::mutex mutex_;  // prompts may come from other threads than the host's
  std::string menu_subject_;
};

}  // namespace kvhost
