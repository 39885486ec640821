#include "tools/kvhost/session_output.h"

#include <cstdio>
#include <limits>
#include <optional>

#include "platform/host/host_environment.h"
#include "platform/ui/dispatcher.h"

namespace kvhost {

namespace {

void PrintSection(const TLogSection& section, int depth, std::ostream& out) {
  if (depth > 0) {
    out << std::string(static_cast<size_t>(depth), '#') << " " << section.name;
    if (section.stream_code != 0) out << " (" << Hex(section.stream_code) << ")";
    out << "\n";
  }
  for (const TLogLine& line : section.lines) out << line.kind << "\t" << line.text << "\n";
  for (const TLogSection& child : section.sections) PrintSection(child, depth + 1, out);
}

void DrawProgress(IEngineSession* session, int* last, std::ostream& out) {
  uint8_t percent = 0;
  session->GetProgressState(&percent);
  if (percent == *last) return;
  *last = percent;
  const int filled = percent / 5;
  out << "\r[" << std::string(static_cast<size_t>(filled), '#') << std::string(static_cast<size_t>(20 - filled), ' ')
      << "] " << static_cast<int>(percent) << "%" << std::flush;
}

}  // namespace

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(hr));
  return buf;
}

HRESULT RunSessionToEnd(IEngineSession* session, IUnknown* environment, const YString& name, bool progress_bar,
                        std::ostream& out) {
  THostEnvironment* host = THostEnvironment::From(environment);
  if (host == nullptr) return E_INVALIDARG;
  std::optional<HRESULT> ended;
  int last = -1;
  const HRESULT hr = host->Runner().Run(session, environment, host->Log(), name.empty() ? YString("Session") : name,
                                        [&ended](HRESULT end) { ended = end; });
  if (hr != S_OK && !ended) return hr;
  kvui::PumpUntil(
      [&] {
        if (progress_bar && !ended) DrawProgress(session, &last, out);
        return ended.has_value();
      },
      std::numeric_limits<uint32_t>::max());
  if (progress_bar && last >= 0) out << "\r" << std::string(28, ' ') << "\r";
  return *ended;
}

void PrintHostLog(IUnknown* environment, std::ostream& out) {
  THostEnvironment* host = THostEnvironment::From(environment);
  if (host == nullptr) return;
  TLogSection log;
  KVCoGetLogSection(host->Log(), &log);
  PrintSection(log, 0, out);
}

}  // namespace kvhost
