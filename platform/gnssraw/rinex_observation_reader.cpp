// RINEX 2.10/2.11 and 3.00-3.05 observation files.
#include <algorithm>
#include <string>

#include "platform/gnssraw/rinex_readers.h"

namespace kv::gnssraw::detail {
namespace {

constexpr std::size_t kMaxTypesPerSystem = 64;
constexpr std::size_t kFieldsPerLine2 = 5;
constexpr std::size_t kSatellitesPerLine2 = 12;

std::string AtLine(uint32_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// An epoch's time fields; none when any is not a number or out of range.
std::optional<GpsTime> ParseEpochTime(int year, std::string_view month, std::string_view day, std::string_view hour,
                                      std::string_view minute, std::string_view seconds) {
  const auto mo = ParseInteger(month), d = ParseInteger(day), h = ParseInteger(hour), mi = ParseInteger(minute);
  const auto s = ParseScaled(seconds, 7);
  if (!mo || !d || !h || !mi || !s) return std::nullopt;
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h < 0 || *h > 23 || *mi < 0 || *mi > 59 || *s < 0 ||
      *s >= 610000000)
    return std::nullopt;
  CalendarTime c;
  c.year = year;
  c.month = static_cast<int>(*mo);
  c.day = static_cast<int>(*d);
  c.hour = static_cast<int>(*h);
  c.minute = static_cast<int>(*mi);
  c.second = static_cast<int>(*s / 10000000);
  c.nanoseconds = static_cast<uint32_t>(*s % 10000000) * 100;
  return GpsTimeFromCalendar(c);
}

// The receiver clock offset of an epoch line, when given; false when the
// field is not a number that RINEX 3 could write back (F15.12).
bool ReadClockOffset(std::string_view field, Epoch& epoch) {
  if (IsBlank(field)) return true;
  const auto picoseconds = ParseScaled(field, 12);
  if (!picoseconds || FormatScaled(*picoseconds, 12, 15).empty()) return false;
  epoch.hasClockOffset = true;
  epoch.clockOffsetPicoseconds = *picoseconds;
  return true;
}

class ObservationReader {
 public:
  ObservationReader(const NamedText& file, RinexStore& store, std::vector<ParseMessage>& messages)
      : file_(file), store_(store), log_(file.name, messages) {}

  std::string Read();

 private:
  std::string ReadHeader();
  std::string ApplyTimeSystem();
  void ReadBody2();
  void ReadBody3();
  // Values of one satellite from `fields` fields starting at column `from`
  // of consecutive lines; false when a field is not a number.
  bool ReadValues(std::string_view line, std::size_t from, std::size_t fields, std::vector<ObservationValue>& out);
  void AddEvent(uint8_t flag, std::optional<GpsTime> time, uint32_t lineNumber, std::size_t lineCount);
  void AddEpoch(Epoch epoch, const std::vector<SatelliteObservations>& satellites,
                const std::vector<ObservationValue>& values);
  bool InRange(const std::optional<GpsTime>& time) const;
  void Finish();

  const NamedText& file_;
  RinexStore& store_;
  MessageLog log_;
  std::vector<TextLine> lines_;
  std::size_t next_ = 0;
  std::size_t typesLine2Pending_ = 0;
  char typesSystem3_ = 0;
  std::size_t typesPending3_ = 0;
  std::size_t glonassPending_ = 0;
};

std::string ObservationReader::Read() {
  if (std::string refusal = CheckText(file_.text, lines_); !refusal.empty()) return refusal;
  if (std::string refusal = ReadHeader(); !refusal.empty()) return refusal;
  if (std::string refusal = ApplyTimeSystem(); !refusal.empty()) return refusal;
  if (store_.header.versionMajor == 2)
    ReadBody2();
  else
    ReadBody3();
  Finish();
  return {};
}

std::string ObservationReader::ReadHeader() {
  ObservationHeader& h = store_.header;
  const std::string_view first = lines_[0].text;
  if (std::string refusal = CheckVersion(first, h.versionMajor, h.versionMinor); !refusal.empty()) return refusal;
  const char type = Field(first, 20, 1).empty() ? ' ' : Field(first, 20, 1)[0];
  if (type != 'O') return AtLine(1, std::string("not an observation file (file type '") + type + "')");
  const std::string_view system = Field(first, 40, 1);
  h.satelliteSystem = system.empty() || system[0] == ' ' ? 'G' : system[0];
  std::vector<std::string> types2;
  bool ended = false, timeOfFirstSeen = false;
  for (next_ = 0; next_ < lines_.size() && !ended; ++next_) {
    const TextLine& line = lines_[next_];
    const std::string_view text = line.text;
    const std::string_view label = HeaderLabel(text);
    h.lines.emplace_back(text);
    auto number = [&](std::size_t from, std::size_t width, double& out) {
      if (IsBlank(Field(text, from, width))) return true;
      const auto v = ParseReal(Field(text, from, width));
      if (v) out = *v;
      return v.has_value();
    };
    if (label == "END OF HEADER") {
      ended = true;
    } else if (label == "MARKER NAME") {
      h.markerName = Trim(Field(text, 0, 60));
    } else if (label == "REC # / TYPE / VERS") {
      h.receiverNumber = Trim(Field(text, 0, 20));
      h.receiverType = Trim(Field(text, 20, 20));
      h.receiverVersion = Trim(Field(text, 40, 20));
    } else if (label == "ANT # / TYPE") {
      h.antennaNumber = Trim(Field(text, 0, 20));
      h.antennaType = Trim(Field(text, 20, 20));
    } else if (label == "APPROX POSITION XYZ" || label == "ANTENNA: DELTA H/E/N") {
      auto& target = label == "APPROX POSITION XYZ" ? h.approxPosition : h.antennaDeltaHEN;
      for (int k = 0; k < 3; ++k)
        if (!number(14 * k, 14, target[k])) return AtLine(line.number, "unreadable " + std::string(label));
    } else if (label == "# / TYPES OF OBSERV" && h.versionMajor == 2) {
      if (typesLine2Pending_ == 0) {
        const auto count = ParseInteger(Field(text, 0, 6));
        if (!count || *count < 1 || static_cast<std::size_t>(*count) > kMaxTypesPerSystem || !types2.empty())
          return AtLine(line.number, "unreadable # / TYPES OF OBSERV (1 to 64 types)");
        typesLine2Pending_ = static_cast<std::size_t>(*count);
      }
      for (std::size_t k = 0; k < 9 && typesLine2Pending_ > 0; ++k, --typesLine2Pending_) {
        const std::string_view t = Trim(Field(text, 6 + 6 * k, 6));
        if (t.size() != 2) return AtLine(line.number, "unreadable observation type");
        types2.emplace_back(t);
      }
    } else if (label == "SYS / # / OBS TYPES" && h.versionMajor == 3) {
      const std::string_view sys = Field(text, 0, 1);
      if (!sys.empty() && sys[0] != ' ') {
        const auto count = ParseInteger(Field(text, 3, 3));
        if (typesPending3_ != 0 || !count || *count < 1 || static_cast<std::size_t>(*count) > kMaxTypesPerSystem)
          return AtLine(line.number, "unreadable SYS / # / OBS TYPES (1 to 64 types)");
        typesSystem3_ = sys[0];
        typesPending3_ = static_cast<std::size_t>(*count);
        h.observationTypes[typesSystem3_].clear();
      } else if (typesPending3_ == 0) {
        return AtLine(line.number, "SYS / # / OBS TYPES continued without a system");
      }
      for (std::size_t k = 0; k < 13 && typesPending3_ > 0; ++k, --typesPending3_) {
        const std::string_view t = Trim(Field(text, 7 + 4 * k, 3));
        if (t.size() != 3) return AtLine(line.number, "unreadable observation type");
        h.observationTypes[typesSystem3_].emplace_back(t);
      }
    } else if (label == "INTERVAL") {
      double interval = 0;
      if (!number(0, 10, interval)) return AtLine(line.number, "unreadable INTERVAL");
      if (interval > 0) h.interval = interval;
    } else if (label == "TIME OF FIRST OBS") {
      // A repeated line does not change the time system (the writer keeps
      // the first).
      if (!timeOfFirstSeen) h.timeSystem = Trim(Field(text, 48, 3));
      timeOfFirstSeen = true;
    } else if (label == "LEAP SECONDS") {
      const auto leap = ParseInteger(Field(text, 0, 6));
      if (!leap || *leap < -100 || *leap > 100) return AtLine(line.number, "unreadable LEAP SECONDS");
      h.leapSeconds = static_cast<int>(*leap);
    } else if (label == "GLONASS SLOT / FRQ #") {
      if (glonassPending_ == 0) {
        const auto count = ParseInteger(Field(text, 0, 3));
        if (!count || *count < 0 || *count > 64) return AtLine(line.number, "unreadable GLONASS SLOT / FRQ #");
        glonassPending_ = static_cast<std::size_t>(*count);
      }
      for (std::size_t k = 0; k < 8 && glonassPending_ > 0; ++k, --glonassPending_) {
        const auto slot = ParseInteger(Field(text, 5 + 7 * k, 2));
        const auto channel = ParseInteger(Field(text, 8 + 7 * k, 2));
        if (Field(text, 4 + 7 * k, 1) != "R" || !slot || !channel || *channel < -7 || *channel > 13)
          return AtLine(line.number, "unreadable GLONASS SLOT / FRQ #");
        store_.glonassChannels[static_cast<int>(*slot)] = static_cast<int>(*channel);
      }
    }
  }
  if (!ended) return AtLine(lines_.back().number, "the header ends without END OF HEADER");
  if (h.versionMajor == 2) {
    if (types2.empty() || typesLine2Pending_ != 0)
      return AtLine(1, "the header does not list its observation types (# / TYPES OF OBSERV)");
    for (char system : {'G', 'R', 'S'}) h.observationTypes[system] = types2;
  } else {
    if (h.observationTypes.empty() || typesPending3_ != 0)
      return AtLine(1, "the header does not list its observation types (SYS / # / OBS TYPES)");
    const auto& t = h.observationTypes;
    if (!t.count('G') && !t.count('R') && !t.count('S'))
      return AtLine(1, "the header lists no GPS, GLONASS or SBAS observation types");
  }
  return {};
}

// Epoch times are kept in GPS time; files in UTC (GLONASS time) move by
// their leap seconds, BeiDou time by its fixed 14 s.
std::string ObservationReader::ApplyTimeSystem() {
  ObservationHeader& h = store_.header;
  if (h.timeSystem.empty()) h.timeSystem = h.satelliteSystem == 'R' ? "GLO" : "GPS";
  if (h.timeSystem == "GLO" || h.timeSystem == "UTC") {
    if (!h.leapSeconds)
      return AtLine(1, "the epochs are in " + h.timeSystem + " time and the header gives no LEAP SECONDS");
    store_.timeShiftSeconds = *h.leapSeconds;
  } else if (h.timeSystem == "BDT") {
    store_.timeShiftSeconds = 14;
  }
  return {};
}

bool ObservationReader::InRange(const std::optional<GpsTime>& time) const {
  if (!time) return false;
  const int64_t seconds = time->seconds + store_.timeShiftSeconds;
  return seconds >= 0 && seconds <= 0xFFFFFFFFll;
}

bool ObservationReader::ReadValues(std::string_view line, std::size_t from, std::size_t fields,
                                   std::vector<ObservationValue>& out) {
  for (std::size_t k = 0; k < fields; ++k) {
    const std::size_t at = from + 16 * k;
    ObservationValue v;
    const std::string_view value = Field(line, at, 14);
    if (!IsBlank(value)) {
      const auto parsed = ParseScaled(value, 3);
      // Written back as F14.3, so it must fit there.
      if (!parsed || FormatScaled(*parsed, 3, 14).empty()) return false;
      v.thousandths = *parsed;
      v.present = true;
    }
    const std::string_view lli = Field(line, at + 14, 1), ssi = Field(line, at + 15, 1);
    v.lossOfLock = lli.empty() ? ' ' : lli[0];
    v.strength = ssi.empty() ? ' ' : ssi[0];
    auto digit = [](char c) { return c == ' ' || (c >= '0' && c <= '9'); };
    if (!digit(v.lossOfLock) || !digit(v.strength)) return false;
    out.push_back(v);
  }
  return true;
}

void ObservationReader::AddEvent(uint8_t flag, std::optional<GpsTime> time, uint32_t lineNumber,
                                 std::size_t lineCount) {
  EpochEvent event;
  event.flag = flag;
  if (time) event.time = AddSeconds(*time, store_.timeShiftSeconds);
  event.line = lineNumber;
  event.nextEpoch = store_.epochs.size();
  for (std::size_t k = 0; k < lineCount && next_ < lines_.size(); ++k) event.lines.emplace_back(lines_[next_++].text);
  if (event.lines.size() < lineCount) log_.Add(lineNumber, "the event record ends before its lines");
  store_.events.push_back(std::move(event));
}

void ObservationReader::AddEpoch(Epoch epoch, const std::vector<SatelliteObservations>& satellites,
                                 const std::vector<ObservationValue>& values) {
  epoch.time = AddSeconds(epoch.time, store_.timeShiftSeconds);
  epoch.firstSatellite = static_cast<uint32_t>(store_.satellites.size());
  epoch.satelliteCount = static_cast<uint16_t>(satellites.size());
  const auto base = static_cast<uint32_t>(store_.values.size());
  for (SatelliteObservations s : satellites) {
    s.firstValue += base;
    store_.satellites.push_back(s);
  }
  store_.values.insert(store_.values.end(), values.begin(), values.end());
  store_.epochs.push_back(epoch);
}

// RINEX 2: an epoch line, satellite list continued after 12, then each
// satellite's values five to a line.
void ObservationReader::ReadBody2() {
  const std::vector<std::string>& types = store_.header.observationTypes['G'];
  const std::size_t linesPerSatellite = (types.size() + kFieldsPerLine2 - 1) / kFieldsPerLine2;
  // A blank system letter is the file's own system (GPS in mixed files).
  const char fileSystem = store_.header.satelliteSystem;
  const char blankSystem = fileSystem == 'R' || fileSystem == 'S' ? fileSystem : 'G';
  // An epoch line has the seconds' point in column 19, where observation
  // lines (points in columns 11, 27, ...) never do; an event without time
  // has blanks there and a flag of 2 to 5.
  auto looksLikeEpoch = [](std::string_view t) {
    const std::string_view flag = Field(t, 28, 1);
    if (t.size() < 29 || Field(t, 0, 1) != " ") return false;
    if (Field(t, 18, 1) == ".") return flag >= "0" && flag <= "6";
    return IsBlank(Field(t, 0, 28)) && flag >= "2" && flag <= "5";
  };
  auto resync = [&] {
    while (next_ < lines_.size() && !looksLikeEpoch(lines_[next_].text)) ++next_;
  };
  while (next_ < lines_.size()) {
    const std::size_t headIndex = next_;
    const TextLine head = lines_[next_];
    const std::string_view t = head.text;
    if (IsBlank(t)) {
      ++next_;
      continue;
    }
    const std::string_view flagField = Field(t, 28, 1);
    const auto count = IsBlank(Field(t, 29, 3)) ? std::optional<int64_t>(0) : ParseInteger(Field(t, 29, 3));
    std::optional<GpsTime> time;
    if (!IsBlank(Field(t, 0, 26))) {
      const auto yy = ParseInteger(Field(t, 1, 2));
      if (yy && *yy >= 0)
        time = ParseEpochTime(*yy < 80 ? 2000 + static_cast<int>(*yy) : 1900 + static_cast<int>(*yy), Field(t, 4, 2),
                              Field(t, 7, 2), Field(t, 10, 2), Field(t, 13, 2), Field(t, 15, 11));
    }
    const int flag = flagField.size() == 1 && flagField[0] >= '0' && flagField[0] <= '6' ? flagField[0] - '0' : -1;
    const bool timeOk = IsBlank(Field(t, 0, 26)) ? (flag >= 2 && flag <= 5) : InRange(time);
    if (flag < 0 || !count || *count < 0 || !timeOk) {
      log_.Add(head.number, "unreadable epoch line, skipped");
      ++next_;
      resync();
      continue;
    }
    ++next_;
    if (flag >= 2 && flag <= 5) {
      AddEvent(static_cast<uint8_t>(flag), time, head.number, static_cast<std::size_t>(*count));
      continue;
    }
    // The satellite list, continued on lines of its own after 12.
    const std::size_t n = static_cast<std::size_t>(*count);
    std::vector<std::string_view> listLines{t};
    for (std::size_t k = kSatellitesPerLine2; k < n; k += kSatellitesPerLine2) {
      if (next_ >= lines_.size()) break;
      listLines.push_back(lines_[next_++].text);
    }
    if (flag == 6) {
      log_.Add(head.number, "cycle-slip records skipped");
      next_ = std::min(lines_.size(), next_ + n * linesPerSatellite);
      continue;
    }
    bool readable = listLines.size() == (n + kSatellitesPerLine2 - 1) / kSatellitesPerLine2 || n == 0;
    Epoch epoch;
    epoch.time = *time;
    epoch.flag = static_cast<uint8_t>(flag);
    epoch.line = head.number;
    readable = readable && ReadClockOffset(Field(t, 68, 12), epoch);
    std::vector<SatelliteObservations> satellites;
    std::vector<ObservationValue> values;
    std::vector<ObservationValue> scratch;
    for (std::size_t i = 0; i < n && readable; ++i) {
      const std::string_view listLine = listLines[i / kSatellitesPerLine2];
      const std::size_t column = 32 + 3 * (i % kSatellitesPerLine2);
      const std::string_view system = Field(listLine, column, 1);
      bool satelliteReadable = true;
      const char letter = system.empty() || system[0] == ' ' ? blankSystem : system[0];
      const auto code = SatelliteCode(letter, Field(listLine, column + 1, 2), head.number, log_, satelliteReadable);
      if (!satelliteReadable || next_ + linesPerSatellite > lines_.size()) {
        readable = false;
        break;
      }
      scratch.clear();
      for (std::size_t l = 0; l < linesPerSatellite && readable; ++l) {
        const std::size_t fields = std::min(kFieldsPerLine2, types.size() - l * kFieldsPerLine2);
        readable = ReadValues(lines_[next_ + l].text, 0, fields, scratch);
      }
      next_ += linesPerSatellite;
      if (!readable || !code) continue;
      satellites.push_back({*code, static_cast<uint32_t>(values.size()), static_cast<uint16_t>(scratch.size())});
      values.insert(values.end(), scratch.begin(), scratch.end());
    }
    if (!readable) {
      // Observation lines never look like epoch lines, so the search for the
      // next epoch starts right after this one's first line.
      log_.Add(head.number, "unreadable epoch, skipped");
      next_ = headIndex + 1;
      resync();
      continue;
    }
    AddEpoch(epoch, satellites, values);
  }
}

// RINEX 3: "> yyyy mm dd hh mm ss.sssssss f nnn      clock", then one line
// per satellite.
void ObservationReader::ReadBody3() {
  auto resync = [&] {
    while (next_ < lines_.size() && Field(lines_[next_].text, 0, 1) != ">") ++next_;
  };
  while (next_ < lines_.size()) {
    const TextLine head = lines_[next_];
    const std::string_view t = head.text;
    if (IsBlank(t)) {
      ++next_;
      continue;
    }
    if (Field(t, 0, 1) != ">") {
      log_.Add(head.number, "not an epoch line, skipped up to the next epoch");
      resync();
      continue;
    }
    const std::string_view flagField = Field(t, 31, 1);
    const int flag = flagField.size() == 1 && flagField[0] >= '0' && flagField[0] <= '6' ? flagField[0] - '0' : -1;
    const auto count = IsBlank(Field(t, 32, 3)) ? std::optional<int64_t>(0) : ParseInteger(Field(t, 32, 3));
    std::optional<GpsTime> time;
    const bool blankTime = IsBlank(Field(t, 1, 28));
    if (!blankTime) {
      const auto year = ParseInteger(Field(t, 2, 4));
      if (year && *year >= 1980 && *year < 2200)
        time = ParseEpochTime(static_cast<int>(*year), Field(t, 7, 2), Field(t, 10, 2), Field(t, 13, 2),
                              Field(t, 16, 2), Field(t, 18, 11));
    }
    const bool timeOk = blankTime ? (flag >= 2 && flag <= 5) : InRange(time);
    ++next_;
    if (flag < 0 || !count || *count < 0 || !timeOk) {
      log_.Add(head.number, "unreadable epoch line, skipped");
      resync();
      continue;
    }
    const std::size_t n = static_cast<std::size_t>(*count);
    if (flag >= 2 && flag <= 5) {
      AddEvent(static_cast<uint8_t>(flag), time, head.number, n);
      continue;
    }
    if (flag == 6) {
      log_.Add(head.number, "cycle-slip records skipped");
      next_ = std::min(lines_.size(), next_ + n);
      continue;
    }
    Epoch epoch;
    epoch.time = *time;
    epoch.flag = static_cast<uint8_t>(flag);
    epoch.line = head.number;
    bool readable = ReadClockOffset(Field(t, 41, 15), epoch);
    std::vector<SatelliteObservations> satellites;
    std::vector<ObservationValue> values;
    std::vector<ObservationValue> scratch;
    for (std::size_t i = 0; i < n && readable; ++i) {
      if (next_ >= lines_.size() || Field(lines_[next_].text, 0, 1) == ">") {
        readable = false;
        break;
      }
      const TextLine& line = lines_[next_++];
      const std::string_view system = Field(line.text, 0, 1);
      bool satelliteReadable = true;
      const auto code = SatelliteCode(system.empty() ? ' ' : system[0], Field(line.text, 1, 2), line.number, log_,
                                      satelliteReadable);
      if (!satelliteReadable) {
        readable = false;
        break;
      }
      if (!code) continue;
      const auto types = store_.header.observationTypes.find(SystemOfCode(*code));
      if (types == store_.header.observationTypes.end()) {
        log_.Add(line.number, std::string("satellite of system '") + SystemOfCode(*code) +
                                  "' without observation types in the header, left out");
        continue;
      }
      scratch.clear();
      readable = ReadValues(line.text, 3, types->second.size(), scratch);
      satellites.push_back({*code, static_cast<uint32_t>(values.size()), static_cast<uint16_t>(scratch.size())});
      values.insert(values.end(), scratch.begin(), scratch.end());
    }
    if (!readable) {
      log_.Add(head.number, "unreadable epoch, skipped");
      resync();
      continue;
    }
    AddEpoch(epoch, satellites, values);
  }
}

// Epochs are served in time order and each time once.
void ObservationReader::Finish() {
  auto& epochs = store_.epochs;
  auto earlier = [](const Epoch& a, const Epoch& b) { return a.time < b.time; };
  const bool inOrder = std::is_sorted(epochs.begin(), epochs.end(), earlier);
  if (!inOrder) {
    log_.Add(0, "epochs are not in time order; they are sorted");
    std::stable_sort(epochs.begin(), epochs.end(), earlier);
  }
  std::vector<Epoch> kept;
  kept.reserve(epochs.size());
  for (const Epoch& e : epochs) {
    if (!kept.empty() && kept.back().time == e.time) {
      log_.Add(e.line, "a second epoch at the same time, left out");
      continue;
    }
    kept.push_back(e);
  }
  epochs.swap(kept);
  // Events point at the first epoch after them: in file order while the
  // file is in time order, else by their time when they have one.
  for (EpochEvent& event : store_.events) {
    if (!inOrder && event.time) {
      event.nextEpoch = static_cast<std::size_t>(
          std::lower_bound(epochs.begin(), epochs.end(), *event.time,
                           [](const Epoch& e, const GpsTime& t) { return e.time < t; }) -
          epochs.begin());
    } else {
      event.nextEpoch = static_cast<std::size_t>(
          std::count_if(epochs.begin(), epochs.end(), [&](const Epoch& e) { return e.line < event.line; }));
    }
  }
}

}  // namespace

std::string ReadObservationFile(const NamedText& file, RinexStore& store, std::vector<ParseMessage>& messages) {
  return ObservationReader(file, store, messages).Read();
}

}  // namespace kv::gnssraw::detail
