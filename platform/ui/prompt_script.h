// The one place that answers prompts. Nothing is ever shown: a message box,
// and later a menu, file dialog or dialog, takes the first unused scripted
// answer that matches it, or gets Cancel and leaves a warning. Every prompt
// goes into a transcript that tests can read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui_types.h"

// MessageBox buttons (low four bits of the type) and icons.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

// Answers of a message box.
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDABORT = 3;
constexpr int32_t IDRETRY = 4;
constexpr int32_t IDIGNORE = 5;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

// Answers with the scripted button when it is one the box has; otherwise
// (no entry, or an entry the box cannot give) IDCANCEL and a warning. A null
// caption reads "Error", as the window library shows it.
int32_t MessageBox(HWND owner, const char* text, const char* caption, UINT type);

namespace kvui {

// One scripted answer. It matches a prompt with the same id when it has an
// id, else a prompt with exactly the same caption.
struct ScriptedAnswer {
  std::string caption;
  std::optional<int32_t> id;
  std::string answer;  // "OK", "Cancel", "Yes", ..., a number, or "field=value"
};

// One prompt as it was put: what was asked, what it got, and why not when
// the script did not answer it.
struct PromptRecord {
  std::string kind;  // "MessageBox", ...
  std::string caption;
  std::string text;
  int32_t id = 0;
  std::string answer;   // the scripted answer used; empty when none
  std::string warning;  // empty when the script answered
};

void AddScriptedAnswer(ScriptedAnswer entry);
// Forgets all answers, the transcript and the warning sink.
void ResetPromptScript();
std::vector<ScriptedAnswer> UnusedScriptedAnswers();
std::vector<PromptRecord> PromptTranscript();
// Called with each warning as it happens (the command-line host logs them).
void SetPromptWarningSink(std::function<void(const std::string&)> sink);
// What a prompt the script answered did without an answer telling it to
// (a field a dialog keeps from an earlier run): no warning, but the host
// says it, as a user would have seen it on the screen.
void SetPromptNoteSink(std::function<void(const std::string&)> sink);
void NotePrompt(const std::string& note);

// For every kind of prompt: takes the first unused matching answer and
// records the prompt. When there is none, or `accepts` refuses the one found
// (which is used up all the same), the prompt is recorded with a warning and
// the result is empty: the caller then behaves as if Cancel was chosen.
std::optional<std::string> AnswerPrompt(std::string_view kind, std::string_view caption, int32_t id,
                                        std::string_view text,
                                        const std::function<bool(std::string_view)>& accepts = nullptr);

// The button id an answer names ("OK", "cancel", "6", ...), if any.
std::optional<int32_t> ButtonFromAnswer(std::string_view answer);

}  // namespace kvui
