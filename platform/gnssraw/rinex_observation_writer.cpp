// RINEX observation text of windows of a store: 2.11 for RINEX 2 sources,
// 3.04 for RINEX 3 sources; values exactly as read.
#include <cstdio>

#include "platform/gnssraw/rinex_fields.h"
#include "platform/gnssraw/rinex_writer.h"

namespace kv::gnssraw {
namespace {

// The observation types written for a system: indices into its values.
struct WrittenTypes {
  std::vector<std::string> names;
  std::vector<int> columns;
};

bool IsCodeType(const std::string& type, int versionMajor) {
  return !type.empty() && (type[0] == 'C' || (versionMajor == 2 && type[0] == 'P'));
}

WrittenTypes TypesWritten(const std::vector<std::string>& types, bool codeOnly, int versionMajor) {
  WrittenTypes out;
  for (int k = 0; k < static_cast<int>(types.size()); ++k) {
    if (codeOnly && !IsCodeType(types[k], versionMajor)) continue;
    out.names.push_back(types[k]);
    out.columns.push_back(k);
  }
  return out;
}

void TrimRight(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

std::string Triple(const std::array<double, 3>& v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%14.4f%14.4f%14.4f", v[0], v[1], v[2]);
  return buffer;
}

std::string SecondsText(const CalendarTime& c, int integerWidth) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*d.%07u", integerWidth, c.second, c.nanoseconds / 100);
  return buffer;
}

class ObservationWriter {
 public:
  ObservationWriter(const RinexStore& store, std::span<const ExportWindow> windows,
                    const ObservationExportOptions& options)
      : store_(store), windows_(windows), options_(options), v3_(store.header.versionMajor == 3) {
    for (char system : {'G', 'R', 'S'}) {
      const auto found = store.header.observationTypes.find(system);
      if (found != store.header.observationTypes.end())
        types_[system] = TypesWritten(found->second, options.codeOnly, store.header.versionMajor);
    }
  }

  std::string Write() {
    std::string body;
    std::optional<GpsTime> first, last;
    std::vector<EpochRange> ranges;
    for (const ExportWindow& w : windows_) ranges.push_back(EpochsIn(store_, w.window));
    std::vector<SatelliteObservations> kept;
    for (std::size_t e = 0; e < store_.epochs.size(); ++e) {
      const Epoch& epoch = store_.epochs[e];
      bool inside = false;
      kept.clear();
      const auto satellites = store_.SatellitesOf(epoch);
      std::vector<bool> keep(satellites.size(), false);
      for (std::size_t w = 0; w < windows_.size(); ++w) {
        if (e < ranges[w].first || e >= ranges[w].first + ranges[w].count) continue;
        inside = true;
        for (std::size_t s = 0; s < satellites.size(); ++s)
          if (!windows_[w].leaveOut || !windows_[w].leaveOut(e - ranges[w].first, satellites[s].code)) keep[s] = true;
      }
      if (!inside) continue;
      for (std::size_t s = 0; s < satellites.size(); ++s)
        if (keep[s] && types_.count(SystemOfCode(satellites[s].code))) kept.push_back(satellites[s]);
      if (kept.empty() && !satellites.empty()) continue;
      if (!first) first = epoch.time;
      last = epoch.time;
      if (v3_)
        WriteEpoch3(epoch, kept, body);
      else
        WriteEpoch2(epoch, kept, body);
    }
    return Header(first, last) + body;
  }

 private:
  CalendarTime FileTime(GpsTime time) const {
    return CalendarFromGpsTime(AddSeconds(time, -store_.timeShiftSeconds));
  }

  std::string TimeLine(GpsTime time, const char* label) const {
    const CalendarTime c = FileTime(time);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%6d%6d%6d%6d%6d%s     %-3s", c.year, c.month, c.day, c.hour, c.minute,
                  SecondsText(c, 5).c_str(), store_.header.timeSystem.substr(0, 3).c_str());
    return HeaderLine(buffer, label);
  }

  std::vector<std::string> TypeLines() const {
    std::vector<std::string> lines;
    if (!v3_) {
      const auto& names = types_.at('G').names;
      std::string content;
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%6zu", names.size());
      content = buffer;
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0 && k % 9 == 0) {
          lines.push_back(HeaderLine(content, "# / TYPES OF OBSERV"));
          content = std::string(6, ' ');
        }
        content += std::string(4, ' ') + Pad(names[k], 2);
      }
      lines.push_back(HeaderLine(content, "# / TYPES OF OBSERV"));
      return lines;
    }
    for (const auto& [system, written] : types_) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%c  %3zu", system, written.names.size());
      std::string content = buffer;
      for (std::size_t k = 0; k < written.names.size(); ++k) {
        if (k > 0 && k % 13 == 0) {
          lines.push_back(HeaderLine(content, "SYS / # / OBS TYPES"));
          content = std::string(6, ' ');
        }
        content += ' ';
        content += Pad(written.names[k], 3);
      }
      lines.push_back(HeaderLine(content, "SYS / # / OBS TYPES"));
    }
    return lines;
  }

  // The header as read, with the version, the caller's marker, position and
  // antenna delta, the types written and the times of what is written.
  std::string Header(std::optional<GpsTime> first, std::optional<GpsTime> last) const {
    std::vector<std::string> out;
    const std::string& versionLine = store_.header.lines.front();
    out.push_back(HeaderLine((v3_ ? "     3.04           " : "     2.11           ") +
                                 Pad(versionLine.size() > 20 ? std::string_view(versionLine).substr(20) : "", 40),
                             "RINEX VERSION / TYPE"));
    bool marker = false, position = false, delta = false, types = false, times = false;
    // Without epochs the line as read stays: it carries the time system.
    auto timeLines = [&](const std::string* asRead) {
      times = true;
      if (!first) {
        if (asRead) out.push_back(*asRead);
        return;
      }
      out.push_back(TimeLine(*first, "TIME OF FIRST OBS"));
      out.push_back(TimeLine(*last, "TIME OF LAST OBS"));
    };
    for (std::size_t k = 1; k < store_.header.lines.size(); ++k) {
      const std::string& line = store_.header.lines[k];
      const std::string_view label = HeaderLabel(line);
      if (label == "END OF HEADER" || label == "RINEX VERSION / TYPE" || label == "# OF SATELLITES" ||
          label == "PRN / # OF OBS" || label == "TIME OF LAST OBS")
        continue;
      if (label == "MARKER NAME" && options_.markerName) {
        if (!marker) out.push_back(HeaderLine(*options_.markerName, "MARKER NAME"));
        marker = true;
      } else if (label == "APPROX POSITION XYZ" && options_.approxPosition) {
        if (!position) out.push_back(HeaderLine(Triple(*options_.approxPosition), "APPROX POSITION XYZ"));
        position = true;
      } else if (label == "ANTENNA: DELTA H/E/N" && options_.antennaDeltaHEN) {
        if (!delta) out.push_back(HeaderLine(Triple(*options_.antennaDeltaHEN), "ANTENNA: DELTA H/E/N"));
        delta = true;
      } else if (label == "# / TYPES OF OBSERV" || label == "SYS / # / OBS TYPES") {
        if (!types)
          for (std::string& l : TypeLines()) out.push_back(std::move(l));
        types = true;
      } else if (label == "TIME OF FIRST OBS") {
        if (!times) timeLines(&line);
      } else {
        out.push_back(line);
      }
    }
    if (!marker && options_.markerName) out.push_back(HeaderLine(*options_.markerName, "MARKER NAME"));
    if (!position && options_.approxPosition)
      out.push_back(HeaderLine(Triple(*options_.approxPosition), "APPROX POSITION XYZ"));
    if (!delta && options_.antennaDeltaHEN)
      out.push_back(HeaderLine(Triple(*options_.antennaDeltaHEN), "ANTENNA: DELTA H/E/N"));
    if (!times) timeLines(nullptr);
    out.push_back(HeaderLine("", "END OF HEADER"));
    std::string text;
    for (std::string& l : out) {
      TrimRight(l);
      text += l + "\n";
    }
    return text;
  }

  std::string ValueField(const ObservationValue& v) const {
    std::string field = v.present ? FormatScaled(v.thousandths, 3, 14) : std::string(14, ' ');
    if (field.empty()) field = std::string(14, ' ');  // cannot happen: the reader keeps only values that fit
    field += v.lossOfLock;
    field += v.strength;
    return field;
  }

  void WriteEpoch2(const Epoch& epoch, const std::vector<SatelliteObservations>& satellites, std::string& out) const {
    const CalendarTime c = FileTime(epoch.time);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, " %02d %2d %2d %2d %2d%s  %1d%3zu", c.year % 100, c.month, c.day, c.hour,
                  c.minute, SecondsText(c, 3).c_str(), epoch.flag, satellites.size());
    std::string line = buffer;
    std::vector<std::string> continuation;
    for (std::size_t i = 0; i < satellites.size(); ++i) {
      std::snprintf(buffer, sizeof buffer, "%c%2d", SystemOfCode(satellites[i].code), NumberOfCode(satellites[i].code));
      if (i < 12) {
        line += buffer;
      } else {
        if ((i - 12) % 12 == 0) continuation.push_back(std::string(32, ' '));
        continuation.back() += buffer;
      }
    }
    if (epoch.hasClockOffset) {
      // RINEX 2 writes the clock offset to the nanosecond (F12.9).
      const int64_t ps = epoch.clockOffsetPicoseconds;
      const int64_t ns = (ps >= 0 ? ps + 500 : ps - 500) / 1000;
      line = Pad(line, 68) + FormatScaled(ns, 9, 12);
    }
    out += line + "\n";
    for (const std::string& l : continuation) out += l + "\n";
    for (const SatelliteObservations& s : satellites) {
      const auto values = store_.ValuesOf(s);
      const WrittenTypes& written = types_.at(SystemOfCode(s.code));
      std::string valueLine;
      for (std::size_t k = 0; k < written.columns.size(); ++k) {
        const std::size_t column = static_cast<std::size_t>(written.columns[k]);
        valueLine += column < values.size() ? ValueField(values[column]) : std::string(16, ' ');
        if (k % 5 == 4 || k + 1 == written.columns.size()) {
          TrimRight(valueLine);
          out += valueLine + "\n";
          valueLine.clear();
        }
      }
    }
  }

  void WriteEpoch3(const Epoch& epoch, const std::vector<SatelliteObservations>& satellites, std::string& out) const {
    const CalendarTime c = FileTime(epoch.time);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "> %04d %02d %02d %02d %02d%s  %1d%3zu", c.year, c.month, c.day, c.hour,
                  c.minute, SecondsText(c, 3).c_str(), epoch.flag, satellites.size());
    std::string line = buffer;
    if (epoch.hasClockOffset) line += std::string(6, ' ') + FormatScaled(epoch.clockOffsetPicoseconds, 12, 15);
    out += line + "\n";
    for (const SatelliteObservations& s : satellites) {
      std::snprintf(buffer, sizeof buffer, "%c%02d", SystemOfCode(s.code), NumberOfCode(s.code));
      std::string satelliteLine = buffer;
      const auto values = store_.ValuesOf(s);
      for (int column : types_.at(SystemOfCode(s.code)).columns)
        satelliteLine += static_cast<std::size_t>(column) < values.size() ? ValueField(values[column])
                                                                          : std::string(16, ' ');
      TrimRight(satelliteLine);
      out += satelliteLine + "\n";
    }
  }

  const RinexStore& store_;
  std::span<const ExportWindow> windows_;
  const ObservationExportOptions& options_;
  bool v3_;
  std::map<char, WrittenTypes> types_;
};

}  // namespace

std::string WriteObservationText(const RinexStore& store, std::span<const ExportWindow> windows,
                                 const ObservationExportOptions& options) {
  return ObservationWriter(store, windows, options).Write();
}

}  // namespace kv::gnssraw
