#include "tools/kvhost/failure.h"

#include <cstdio>

#include "platform/objcore/error_reporter.h"
#include "tools/kvhost/file_sniffing.h"
#include "tools/kvhost/memory_refusal.h"
#include "tools/kvhost/stop_signals.h"
#include "tools/kvhost/write_checks.h"

namespace kvhost {

namespace {

// The import filters' "no file to import", which the job import also
// answers for a compound file without the job's objects.
constexpr HRESULT kNoFileToImport = MakeHResult(0x80040102u);

}  // namespace

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(hr));
  return buf;
}

std::string ReasonOf(HRESULT hr) {
  std::string text = TErrorReporter::ErrorToText(hr, nullptr, nullptr, nullptr);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

void ReportFailure(std::ostream& err, const std::string& subject, const std::string& what, const std::string& reason,
                   HRESULT hr) {
  // Once a signal asked kvhost to stop, what fails is the stopping itself:
  // the one line that says so comes at the end.
  if (StopRequested()) return;
  std::string line = "kvhost: ";
  if (!subject.empty()) line += subject + ": ";
  // A reason taken from a log line may carry the code already.
  const std::string code = "(" + Hex(hr) + ")";
  std::string text = reason;
  if (text.size() > code.size() && text.compare(text.size() - code.size(), code.size(), code) == 0)
    text.erase(text.find_last_not_of(' ', text.size() - code.size() - 1) + 1);
  // A code no reporter has words for comes as "Error 0x8XXXXXXX": the line
  // says that much in words rather than the code twice.
  if (text.size() == 16 && text.rfind("Error 0x", 0) == 0) text = "no reason was given beyond the code";
  // A reason taken from a log line may end its sentence before the code.
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  // Memory that ran out under a limit the user set: the limit is named, so
  // the refusal says how to give the command more.
  if (hr == E_OUTOFMEMORY) text += MemoryLimitWords();
  err << Shown(line + what + ": " + text + " " + code) << "\n";
}

void ReportFailure(std::ostream& err, const std::string& subject, const std::string& what, HRESULT hr) {
  ReportFailure(err, subject, what, ReasonOf(hr), hr);
}

void Warn(std::ostream& err, const std::string& text) { err << "kvhost: warning: " << Shown(text) << "\n"; }

namespace {
bool run_warned = false;
}  // namespace

void WarnOfRun(std::ostream& err, const std::string& text) {
  run_warned = true;
  Warn(err, text);
}

bool RunWasWarned() { return run_warned; }

std::string JobFileTrouble(const std::string& path, HRESULT hr) {
  switch (SniffFile(path)) {
    case FileKind::kMissing:
      if (std::string trouble = PathTrouble(path); !trouble.empty()) return trouble;
      return ReasonOf(hr == STG_E_PATHNOTFOUND ? hr : STG_E_FILENOTFOUND);
    case FileKind::kFolder:
      return "it is a folder, not a job file";
    case FileKind::kExchangeFile:
      return "not a job file but an exchange file; read it with 'kvhost import --filter "
             "Korvel.ExchangeXMLImport " + path + "'";
    case FileKind::kOther:
      // A FIFO, a device or a socket is said as what it is.
      if (std::string trouble = PathTrouble(path); !trouble.empty()) return trouble;
      return "not a job file (it is no compound file)";
    case FileKind::kCompoundFile:
      // A compound file whose object directory is missing or unreadable:
      // another program's file, or a job whose directory entry is damaged.
      if (hr == STG_E_FILENOTFOUND || hr == STG_E_DOCFILECORRUPT || hr == kNoFileToImport || hr == S_FALSE)
        return "damaged or not a job file";
      return ReasonOf(hr);
  }
  return ReasonOf(hr);
}

std::string ImportTrouble(const std::string& path, HRESULT hr) {
  std::string reason = ReasonOf(hr);
  if (reason.rfind("Error 0x", 0) != 0) return reason;
  // A code the reporter has no words for: the file tells.
  switch (SniffFile(path)) {
    case FileKind::kMissing: {
      const std::string trouble = PathTrouble(path);
      return trouble.empty() ? ReasonOf(STG_E_FILENOTFOUND) : trouble;
    }
    case FileKind::kFolder: return "it is a folder";
    case FileKind::kCompoundFile:
      return "not a file of this filter's format; a job file is read with 'kvhost import --filter "
             "Korvel.KVProjectImportFilter " + path + "'";
    case FileKind::kExchangeFile:
    case FileKind::kOther: break;
  }
  return "the filter refused the file";
}

}  // namespace kvhost
