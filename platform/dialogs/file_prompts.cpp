/*
 * Answers the open-file dialog from a scripted prompt. GetOpenFileName gives AnswerPrompt a check
 * built on SplitAnswer and Refusal, splits the accepted answer again and packs the paths into the
 * caller's buffer; ReadChosenFiles turns such a buffer back into full paths. The error code is
 * kept per thread and cleared at the start of each call, so CommDlgExtendedError speaks of the
 * thread's latest one.
 */
#include "platform/dialogs/file_prompts.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "platform/ui/prompt_script.h"

namespace {

thread_local DWORD g_last_error = 0;

std::vector<std::string> SplitAnswer(std::string_view answer) {
  std::vector<std::string> paths;
  size_t start = 0;
  // After a closing bar start equals the size; substr then gives an empty part, which is dropped,
  // and the loop ends. "/a/x | |/a/y" gives two paths.
  while (start <= answer.size()) {
    const size_t bar = answer.find('|', start);
    const size_t end = bar == std::string_view::npos ? answer.size() : bar;
    std::string_view part = answer.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) paths.emplace_back(part);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return paths;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/x" has its slash at 0 and would otherwise get an empty folder.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Why the dialog could not give these files; nothing when it could.
std::optional<std::string> Refusal(const std::vector<std::string>& paths, DWORD flags) {
  if (paths.empty()) return "no file named";
  if (paths.size() > 1 && (flags & OFN_ALLOWMULTISELECT) == 0) return "one file only";
  for (const std::string& path : paths) {
    // SplitAnswer drops empty parts, so front and back exist here. This test must precede
    // FolderOf, which counts on a slash in the path.
    if (path.front() != '/' || path.back() == '/') return "not a full file path: " + path;
    if ((flags & OFN_FILEMUSTEXIST) != 0 && !IsRegularFile(path)) return "no such file: " + path;
    if (FolderOf(path) != FolderOf(paths.front())) return "files of one folder only";
  }
  return std::nullopt;
}

// The pairs (Texts, *.txt) and (Logs, *.log) give "*.txt;*.log".
std::string Patterns(const char* filter) {
  std::string text;
  if (filter == nullptr) return text;
  // Pairs of (description, patterns), each zero-ended, the list ended by an
  // empty text.
  for (const char* p = filter; *p != '\0';) {
    const char* patterns = p + std::strlen(p) + 1;
    if (*patterns == '\0') break;
    if (!text.empty()) text += ";";
    text += patterns;
    p = patterns + std::strlen(patterns) + 1;
  }
  return text;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) {
  g_last_error = 0;
  if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) return 0;
  const DWORD flags = ofn->Flags;
  std::optional<std::string> refused;
  const std::optional<std::string> answer = kvui::AnswerPrompt(
      "OpenFile", ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : "Open", 0, Patterns(ofn->lpstrFilter),
      [&](std::string_view text) {
        // A cancel has to pass before Refusal, which would turn it down as no full path.
        if (kvui::ButtonFromAnswer(text) == IDCANCEL) return true;
        refused = Refusal(SplitAnswer(text), flags);
        return !refused.has_value();
      });
  if (!answer || kvui::ButtonFromAnswer(*answer) == IDCANCEL) return 0;
  const std::vector<std::string> paths = SplitAnswer(*answer);
  std::string names;
  if (paths.size() == 1) {
    names = paths.front();
    names.push_back('\0');
  } else {
    names = FolderOf(paths.front());
    names.push_back('\0');
    for (const std::string& path : paths) {
      names += NameOf(path);
      names.push_back('\0');
    }
  }
  // "/a/x" takes 4 characters and 2 zeros, so nMaxFile must be at least 6. With "/a/y" as well,
  // the folder and two names take 3 + 2 + 2 bytes and the closing zero makes 8.
  names.push_back('\0');
  // Tested before the copy, so a short buffer is left as it was.
  if (names.size() > ofn->nMaxFile) {
    g_last_error = FNERR_BUFFERTOOSMALL;
    return 0;
  }
  std::memcpy(ofn->lpstrFile, names.data(), names.size());
  return 1;
}

DWORD CommDlgExtendedError() { return g_last_error; }

namespace kvdlg {

std::vector<std::string> ReadChosenFiles(const char* buffer, size_t size) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (buffer != nullptr && at < size && buffer[at] != '\0') {
    const size_t length = strnlen(buffer + at, size - at);
    if (at + length == size) break;  // not ended inside the buffer
    parts.emplace_back(buffer + at, length);
    at += length + 1;
  }
  if (parts.size() <= 1) return parts;
  std::vector<std::string> files;
  // The root becomes an empty prefix, so that joining gives "/x" and not "//x".
  const std::string folder = parts.front() == "/" ? "" : parts.front();
  for (size_t i = 1; i < parts.size(); ++i) files.push_back(folder + "/" + parts[i]);
  return files;
}

}  // namespace kvdlg
