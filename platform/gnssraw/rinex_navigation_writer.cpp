// Navigation text of a store: RINEX 2.11 GPS and GLONASS files for RINEX 2
// sources, one mixed RINEX 3.04 file for RINEX 3 sources. Header lines of
// the target's own version are copied as read; others are written from
// their values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "platform/gnssraw/rinex_fields.h"
#include "platform/gnssraw/rinex_writer.h"

namespace kv::gnssraw {
namespace {

constexpr std::size_t kGpsValues = 3 + 7 * 4;
constexpr std::size_t kGlonassValues = 3 + 3 * 4;

bool SameRecord(const Ephemeris& a, const Ephemeris& b) {
  if (a.code != b.code || a.values.size() != b.values.size()) return false;
  if (std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second) !=
      std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second))
    return false;
  for (std::size_t k = 0; k < a.values.size(); ++k)
    if (a.values[k].present != b.values[k].present || a.values[k].value != b.values[k].value) return false;
  return true;
}

std::vector<const Ephemeris*> EphemeridesOf(const RinexStore& store, char system) {
  std::vector<const Ephemeris*> out;
  for (const NavigationFile& file : store.navigation)
    for (const Ephemeris& e : file.ephemerides)
      if (SystemOfCode(e.code) == system) out.push_back(&e);
  auto key = [](const Ephemeris* e) { return std::tie(e->code, e->year, e->month, e->day, e->hour, e->minute, e->second); };
  std::stable_sort(out.begin(), out.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
  std::vector<const Ephemeris*> unique;
  for (const Ephemeris* e : out) {
    bool repeated = false;
    for (auto it = unique.rbegin(); it != unique.rend() && key(*it) == key(e) && !repeated; ++it)
      repeated = SameRecord(**it, *e);
    if (!repeated) unique.push_back(e);
  }
  return unique;
}

void TrimRight(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

std::string ValueText(const std::vector<NavigationValue>& values, std::size_t k) {
  return k < values.size() && values[k].present ? FormatFortranD(values[k].value, 19, 12) : std::string(19, ' ');
}

void WriteRecord(const Ephemeris& e, int versionMajor, std::string& out) {
  const bool glonass = SystemOfCode(e.code) == 'R';
  const std::size_t total = glonass ? kGlonassValues : kGpsValues;
  char buffer[64];
  if (versionMajor == 2)
    std::snprintf(buffer, sizeof buffer, "%2d %02d %2d %2d %2d %2d%5.1f", NumberOfCode(e.code), e.year % 100, e.month,
                  e.day, e.hour, e.minute, e.second);
  else
    std::snprintf(buffer, sizeof buffer, "%c%02d %04d %02d %02d %02d %02d %02d", SystemOfCode(e.code),
                  NumberOfCode(e.code), e.year, e.month, e.day, e.hour, e.minute,
                  static_cast<int>(std::lround(e.second)));
  std::string line = buffer;
  for (std::size_t k = 0; k < 3; ++k) line += ValueText(e.values, k);
  TrimRight(line);
  out += line + "\n";
  for (std::size_t from = 3; from < total; from += 4) {
    line = versionMajor == 2 ? "   " : "    ";
    for (std::size_t k = from; k < from + 4 && k < total; ++k) line += ValueText(e.values, k);
    TrimRight(line);
    out += line + "\n";
  }
}

// GPS week and seconds of the week of a calendar date.
std::pair<int64_t, int64_t> WeekAndSeconds(int year, int month, int day) {
  CalendarTime c;
  c.year = year;
  c.month = month;
  c.day = day;
  const int64_t seconds = GpsTimeFromCalendar(c).seconds;
  const int64_t week = seconds >= 0 ? seconds / 604800 : 0;
  return {week, seconds - week * 604800};
}

class HeaderBuilder {
 public:
  HeaderBuilder(const RinexStore& store, int targetMajor) : store_(store), target_(targetMajor) {}

  // The first source line of `label` (and `kind` in columns 1-4, for RINEX
  // 3 labels) from a file of the target's version.
  const std::string* SourceLine(std::string_view label, std::string_view kind) const {
    for (const NavigationFile& file : store_.navigation) {
      if (file.versionMajor != target_) continue;
      for (const std::string& line : file.headerLines)
        if (HeaderLabel(line) == label && (kind.empty() || Trim(Field(line, 0, 4)) == kind)) return &line;
    }
    return nullptr;
  }

  const std::array<double, 4>* Ionosphere(const std::string& kind) const {
    for (const NavigationFile& file : store_.navigation)
      if (auto found = file.ionosphere.find(kind); found != file.ionosphere.end()) return &found->second;
    return nullptr;
  }

  const TimeCorrection* Correction(const std::string& kind) const {
    for (const NavigationFile& file : store_.navigation)
      for (const TimeCorrection& c : file.timeCorrections)
        if (c.kind == kind) return &c;
    return nullptr;
  }

  std::optional<int> LeapSeconds() const {
    for (const NavigationFile& file : store_.navigation)
      if (file.leapSeconds) return file.leapSeconds;
    return std::nullopt;
  }

  void Ionosphere2(std::vector<std::string>& out) const {
    for (const auto& [kind, label] : {std::pair{"GPSA", "ION ALPHA"}, std::pair{"GPSB", "ION BETA"}}) {
      if (const std::string* line = SourceLine(label, "")) {
        out.push_back(*line);
      } else if (const auto* values = Ionosphere(kind)) {
        std::string content = "  ";
        for (double v : *values) content += FormatFortranD(v, 12, 4);
        out.push_back(HeaderLine(content, label));
      }
    }
  }

  void Ionosphere3(std::vector<std::string>& out) const {
    for (const char* kind : {"GPSA", "GPSB"}) {
      if (const std::string* line = SourceLine("IONOSPHERIC CORR", kind)) {
        out.push_back(*line);
      } else if (const auto* values = Ionosphere(kind)) {
        std::string content = std::string(kind) + " ";
        for (double v : *values) content += FormatFortranD(v, 12, 4);
        out.push_back(HeaderLine(content, "IONOSPHERIC CORR"));
      }
    }
  }

  void GpsUtc2(std::vector<std::string>& out) const {
    if (const std::string* line = SourceLine("DELTA-UTC: A0,A1,T,W", "")) {
      out.push_back(*line);
    } else if (const TimeCorrection* c = Correction("GPUT")) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%9lld%9lld", static_cast<long long>(c->referenceTime),
                    static_cast<long long>(c->referenceWeek));
      out.push_back(HeaderLine("   " + FormatFortranD(c->a0, 19, 12) + FormatFortranD(c->a1, 19, 12) + buffer,
                               "DELTA-UTC: A0,A1,T,W"));
    }
  }

  void GlonassUtc2(std::vector<std::string>& out) const {
    if (const std::string* line = SourceLine("CORR TO SYSTEM TIME", "")) {
      out.push_back(*line);
    } else if (const TimeCorrection* c = Correction("GLUT")) {
      const CalendarTime date = CalendarFromGpsTime({c->referenceWeek * 604800 + c->referenceTime, 0});
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%6d%6d%6d   ", date.year, date.month, date.day);
      out.push_back(HeaderLine(buffer + FormatFortranD(c->a0, 19, 12), "CORR TO SYSTEM TIME"));
    }
  }

  void TimeCorrections3(std::vector<std::string>& out) const {
    for (const char* kind : {"GPUT", "GLUT"}) {
      if (const std::string* line = SourceLine("TIME SYSTEM CORR", kind)) {
        out.push_back(*line);
      } else if (const TimeCorrection* c = Correction(kind)) {
        int64_t week = c->referenceWeek, seconds = c->referenceTime;
        if (c->referenceDate) std::tie(week, seconds) = WeekAndSeconds((*c->referenceDate)[0], (*c->referenceDate)[1], (*c->referenceDate)[2]);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%7lld%5lld", static_cast<long long>(seconds), static_cast<long long>(week));
        out.push_back(HeaderLine(std::string(kind) + " " + FormatFortranD(c->a0, 17, 10) + FormatFortranD(c->a1, 16, 9) +
                                     buffer,
                                 "TIME SYSTEM CORR"));
      }
    }
  }

  void Leap(std::vector<std::string>& out) const {
    if (const std::string* line = SourceLine("LEAP SECONDS", "")) {
      out.push_back(*line);
    } else if (auto leap = LeapSeconds()) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%6d", *leap);
      out.push_back(HeaderLine(buffer, "LEAP SECONDS"));
    }
  }

 private:
  const RinexStore& store_;
  int target_;
};

std::string Assemble(std::vector<std::string> header, const std::vector<const Ephemeris*>& records, int major) {
  header.push_back(HeaderLine("", "END OF HEADER"));
  std::string text;
  for (std::string& line : header) {
    TrimRight(line);
    text += line + "\n";
  }
  for (const Ephemeris* e : records) WriteRecord(*e, major, text);
  return text;
}

const std::string kProgramLine = HeaderLine(Pad("kvgnssraw", 20) + Pad("", 20) + Pad("", 20), "PGM / RUN BY / DATE");

}  // namespace

std::vector<NavigationText> WriteNavigationTexts(const RinexStore& store) {
  std::vector<NavigationText> out;
  const auto gps = EphemeridesOf(store, 'G');
  const auto glonass = EphemeridesOf(store, 'R');
  if (store.header.versionMajor == 2) {
    HeaderBuilder builder(store, 2);
    if (!gps.empty()) {
      std::vector<std::string> header{
          HeaderLine("     2.11           N: GPS NAV DATA", "RINEX VERSION / TYPE"), kProgramLine};
      builder.Ionosphere2(header);
      builder.GpsUtc2(header);
      builder.Leap(header);
      out.push_back({".nav", Assemble(std::move(header), gps, 2)});
    }
    if (!glonass.empty()) {
      std::vector<std::string> header{
          HeaderLine("     2.11           G: GLONASS NAV DATA", "RINEX VERSION / TYPE"), kProgramLine};
      builder.GlonassUtc2(header);
      builder.Leap(header);
      out.push_back({".gnav", Assemble(std::move(header), glonass, 2)});
    }
    return out;
  }
  if (gps.empty() && glonass.empty()) return out;
  HeaderBuilder builder(store, 3);
  std::vector<std::string> header{
      HeaderLine("     3.04           N: GNSS NAV DATA    M: MIXED", "RINEX VERSION / TYPE"), kProgramLine};
  builder.Ionosphere3(header);
  builder.TimeCorrections3(header);
  builder.Leap(header);
  std::vector<const Ephemeris*> all = gps;
  all.insert(all.end(), glonass.begin(), glonass.end());
  out.push_back({".nav", Assemble(std::move(header), all, 3)});
  return out;
}

}  // namespace kv::gnssraw
