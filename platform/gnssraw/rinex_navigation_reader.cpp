// RINEX 2.10/2.11 GPS ("N") and GLONASS ("G") and RINEX 3.00-3.05 ("N" of
// system G, R or M) navigation files.
#include <string>

#include "platform/gnssraw/rinex_readers.h"

namespace kv::gnssraw::detail {
namespace {

constexpr std::size_t kValueWidth = 19;

std::string AtLine(uint32_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

class NavigationReader {
 public:
  NavigationReader(const NamedText& file, NavigationFile& out, std::vector<ParseMessage>& messages)
      : file_(file), out_(out), log_(file.name, messages) {}

  std::string Read();

 private:
  std::string ReadHeader();
  void ReadBody();
  // The record starting at next_; false when unreadable (next_ then points
  // after the lines looked at).
  bool ReadRecord(Ephemeris& ephemeris, char& system);
  bool ReadValues(std::string_view line, std::size_t from, std::size_t count, Ephemeris& ephemeris);

  const NamedText& file_;
  NavigationFile& out_;
  MessageLog log_;
  std::vector<TextLine> lines_;
  std::size_t next_ = 0;
};

std::string NavigationReader::Read() {
  if (std::string refusal = CheckText(file_.text, lines_); !refusal.empty()) return refusal;
  if (std::string refusal = ReadHeader(); !refusal.empty()) return refusal;
  ReadBody();
  return {};
}

std::string NavigationReader::ReadHeader() {
  const std::string_view first = lines_[0].text;
  if (std::string refusal = CheckVersion(first, out_.versionMajor, out_.versionMinor); !refusal.empty())
    return refusal;
  const std::string_view type = Field(first, 20, 1), system = Field(first, 40, 1);
  if (out_.versionMajor == 2 && type == "N") {
    out_.system = 'G';
  } else if (out_.versionMajor == 2 && type == "G") {
    out_.system = 'R';
  } else if (out_.versionMajor == 3 && type == "N" && (system == "G" || system == "R" || system == "M")) {
    out_.system = system[0];
  } else {
    return AtLine(1, "not a GPS or GLONASS navigation file (type '" + std::string(type) + "', system '" +
                         std::string(system) + "')");
  }
  out_.name = file_.name;
  bool ended = false;
  for (next_ = 0; next_ < lines_.size() && !ended; ++next_) {
    const TextLine& line = lines_[next_];
    const std::string_view t = line.text;
    const std::string_view label = HeaderLabel(t);
    out_.headerLines.emplace_back(t);
    auto real = [&](std::size_t from, std::size_t width, double& value) {
      if (IsBlank(Field(t, from, width))) return true;
      const auto v = ParseReal(Field(t, from, width));
      if (v) value = *v;
      return v.has_value();
    };
    auto integer = [&](std::size_t from, std::size_t width, int64_t& value) {
      if (IsBlank(Field(t, from, width))) return true;
      const auto v = ParseInteger(Field(t, from, width));
      if (v) value = *v;
      return v.has_value();
    };
    bool ok = true;
    if (label == "END OF HEADER") {
      ended = true;
    } else if (label == "ION ALPHA" || label == "ION BETA") {
      auto& values = out_.ionosphere[label == "ION ALPHA" ? "GPSA" : "GPSB"];
      for (std::size_t k = 0; k < 4; ++k) ok = ok && real(2 + 12 * k, 12, values[k]);
    } else if (label == "IONOSPHERIC CORR") {
      auto& values = out_.ionosphere[std::string(Trim(Field(t, 0, 4)))];
      for (std::size_t k = 0; k < 4; ++k) ok = ok && real(5 + 12 * k, 12, values[k]);
    } else if (label == "DELTA-UTC: A0,A1,T,W") {
      TimeCorrection c;
      c.kind = "GPUT";
      ok = real(3, 19, c.a0) && real(22, 19, c.a1) && integer(41, 9, c.referenceTime) &&
           integer(50, 9, c.referenceWeek);
      out_.timeCorrections.push_back(c);
    } else if (label == "CORR TO SYSTEM TIME") {
      TimeCorrection c;
      c.kind = "GLUT";
      int64_t y = 0, m = 0, d = 0;
      ok = integer(0, 6, y) && integer(6, 6, m) && integer(12, 6, d) && real(21, 19, c.a0);
      c.referenceDate = std::array<int, 3>{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
      out_.timeCorrections.push_back(c);
    } else if (label == "TIME SYSTEM CORR") {
      TimeCorrection c;
      c.kind = Trim(Field(t, 0, 4));
      ok = real(5, 17, c.a0) && real(22, 16, c.a1) && integer(38, 7, c.referenceTime) &&
           integer(45, 5, c.referenceWeek);
      out_.timeCorrections.push_back(c);
    } else if (label == "LEAP SECONDS") {
      int64_t leap = 0;
      ok = integer(0, 6, leap) && leap > -100 && leap < 100;
      out_.leapSeconds = static_cast<int>(leap);
    }
    if (!ok) return AtLine(line.number, "unreadable " + std::string(label));
  }
  if (!ended) return AtLine(lines_.back().number, "the header ends without END OF HEADER");
  return {};
}

bool NavigationReader::ReadValues(std::string_view line, std::size_t from, std::size_t count, Ephemeris& ephemeris) {
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view field = Field(line, from + kValueWidth * k, kValueWidth);
    NavigationValue v;
    if (!IsBlank(field)) {
      const auto parsed = ParseReal(field);
      if (!parsed) return false;
      v = {*parsed, true};
    }
    ephemeris.values.push_back(v);
  }
  // Trailing blank fields of a record's last line are not fields at all.
  return true;
}

bool NavigationReader::ReadRecord(Ephemeris& e, char& system) {
  const TextLine& head = lines_[next_++];
  const std::string_view t = head.text;
  e.line = head.number;
  std::optional<int64_t> number, year, month, day, hour, minute;
  std::optional<double> second;
  std::size_t continuation = 0, valuesFrom = 0, continuationFrom = 0;
  if (out_.versionMajor == 2) {
    system = out_.system;
    number = ParseInteger(Field(t, 0, 2));
    year = ParseInteger(Field(t, 3, 2));
    if (year) *year += *year < 80 ? 2000 : 1900;
    month = ParseInteger(Field(t, 6, 2));
    day = ParseInteger(Field(t, 9, 2));
    hour = ParseInteger(Field(t, 12, 2));
    minute = ParseInteger(Field(t, 15, 2));
    second = ParseReal(Field(t, 17, 5));
    valuesFrom = 22;
    continuationFrom = 3;
    continuation = system == 'R' ? 3 : 7;
  } else {
    system = Field(t, 0, 1).empty() ? ' ' : t[0];
    number = ParseInteger(Field(t, 1, 2));
    year = ParseInteger(Field(t, 4, 4));
    month = ParseInteger(Field(t, 9, 2));
    day = ParseInteger(Field(t, 12, 2));
    hour = ParseInteger(Field(t, 15, 2));
    minute = ParseInteger(Field(t, 18, 2));
    const auto s = ParseInteger(Field(t, 21, 2));
    if (s) second = static_cast<double>(*s);
    valuesFrom = 23;
    continuationFrom = 4;
    // Continuation lines start with a blank; their number depends on the
    // system and the version (3.05 added a line for GLONASS).
    while (next_ + continuation < lines_.size() && Field(lines_[next_ + continuation].text, 0, 1) == " " &&
           !IsBlank(lines_[next_ + continuation].text) && continuation < 8)
      ++continuation;
  }
  if (!number || !year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
      *day > 31 || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 || *second < 0 || *second >= 61 ||
      *year < 1980 || *year > 2200)
    return false;
  e.year = static_cast<int>(*year);
  e.month = static_cast<int>(*month);
  e.day = static_cast<int>(*day);
  e.hour = static_cast<int>(*hour);
  e.minute = static_cast<int>(*minute);
  e.second = *second;
  if (next_ + continuation > lines_.size()) {
    next_ = lines_.size();
    return false;
  }
  bool ok = ReadValues(t, valuesFrom, 3, e);
  for (std::size_t k = 0; k < continuation; ++k) ok = ReadValues(lines_[next_++].text, continuationFrom, 4, e) && ok;
  while (!e.values.empty() && !e.values.back().present) e.values.pop_back();
  bool readable = true;
  const auto code = SatelliteCode(system, Field(t, out_.versionMajor == 2 ? 0 : 1, 2), head.number, log_, readable);
  if (!ok || !readable) return false;
  if (!code) {
    system = 0;  // a dropped system, already logged
    return true;
  }
  e.code = *code;
  return true;
}

void NavigationReader::ReadBody() {
  auto isRecordStart = [&](std::string_view t) {
    return out_.versionMajor == 2 ? Field(t, 20, 1) == "." : !Field(t, 0, 1).empty() && t[0] != ' ';
  };
  while (next_ < lines_.size()) {
    if (IsBlank(lines_[next_].text)) {
      ++next_;
      continue;
    }
    const uint32_t number = lines_[next_].number;
    Ephemeris e;
    char system = 0;
    if (!ReadRecord(e, system)) {
      log_.Add(number, "unreadable navigation record, skipped");
      while (next_ < lines_.size() && !isRecordStart(lines_[next_].text)) ++next_;
      continue;
    }
    if (system == 'G' || system == 'R') {
      out_.ephemerides.push_back(std::move(e));
    } else if (system != 0) {
      log_.DroppedSystem(number, system);
    }
  }
}

}  // namespace

std::string ReadNavigationFile(const NamedText& file, NavigationFile& out, std::vector<ParseMessage>& messages) {
  return NavigationReader(file, out, messages).Read();
}

}  // namespace kv::gnssraw::detail
