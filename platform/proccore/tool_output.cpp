#include "platform/proccore/tool_output.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace kvproccore {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kSecondsPerWeek = 604800;

// Splits a text into lines ending in LF, CR LF or CR alone (the tool ends
// its lines with CR LF).
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    visit(text.substr(pos, end - pos));
    pos = end + 1;
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
}

// Fields separated by any run of the separators.
class Fields {
 public:
  Fields(std::string_view line, std::string_view separators) : rest_(line), separators_(separators) {}

  std::optional<std::string_view> Next() {
    const size_t start = rest_.find_first_not_of(separators_);
    if (start == std::string_view::npos) return std::nullopt;
    rest_.remove_prefix(start);
    const size_t end = std::min(rest_.find_first_of(separators_), rest_.size());
    std::string_view field = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return field;
  }
  bool Double(double* value) {
    auto field = Next();
    if (!field) return false;
    const auto [end, ec] = std::from_chars(field->data(), field->data() + field->size(), *value);
    return ec == std::errc() && end == field->data() + field->size() && std::isfinite(*value);
  }
  bool Int(int* value) {
    auto field = Next();
    if (!field) return false;
    const auto [end, ec] = std::from_chars(field->data(), field->data() + field->size(), *value);
    return ec == std::errc() && end == field->data() + field->size();
  }

 private:
  std::string_view rest_;
  std::string_view separators_;
};

// No coordinate, standard deviation or residual of a solution on or near
// the Earth comes near this; larger values are taken for a broken line, so
// that every value read fits the result file's single-precision fields.
constexpr double kMaxMagnitude = 1e9;

bool Plausible(double value) { return std::fabs(value) <= kMaxMagnitude; }

// Week and time of week to GPS nanoseconds. Weeks past 10000 (the year
// 2171) are refused: 64-bit nanoseconds end in week 15250.
bool GpsTime(int week, double tow, GpsNs* time) {
  if (week < 0 || week > 10000 || tow < 0 || tow >= double(kSecondsPerWeek)) return false;
  *time = week * kSecondsPerWeek * kNsPerSecond + std::llround(tow * double(kNsPerSecond));
  return true;
}

bool ReadReference(std::string_view line, std::array<double, 3>* reference) {
  constexpr std::string_view kKey = "% ref pos";
  if (!line.starts_with(kKey)) return false;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  Fields fields(line.substr(colon + 1), " \t");
  for (double& value : *reference) {
    if (!fields.Double(&value) || !Plausible(value)) return false;
  }
  return true;
}

bool ReadSolution(std::string_view line, SolutionLine* solution) {
  Fields fields(line, " \t");
  int week = 0;
  double tow = 0;
  if (!fields.Int(&week) || !fields.Double(&tow) || !GpsTime(week, tow, &solution->time)) return false;
  for (double& value : solution->xyz) {
    if (!fields.Double(&value) || !Plausible(value)) return false;
  }
  if (!fields.Int(&solution->quality) || !fields.Int(&solution->satellites)) return false;
  for (double& value : solution->sd) {
    if (!fields.Double(&value) || !Plausible(value)) return false;
  }
  return true;  // age and ratio follow; nothing uses them
}

bool ReadSatellite(std::string_view line, SatelliteResidual* residual, bool* valid_satellite) {
  Fields fields(line, ",");
  auto tag = fields.Next();
  if (!tag || *tag != "$SAT") return false;
  int week = 0, frequency = 0, valid = 0;
  double tow = 0, azimuth = 0, elevation = 0, code_residual = 0, carrier_residual = 0;
  if (!fields.Int(&week) || !fields.Double(&tow) || !GpsTime(week, tow, &residual->time)) return false;
  auto satellite = fields.Next();
  if (!satellite) return false;
  residual->satellite = SatelliteCode(*satellite);
  if (!fields.Int(&frequency) || !fields.Double(&azimuth) || !fields.Double(&elevation) ||
      !fields.Double(&code_residual) || !fields.Double(&carrier_residual) || !fields.Int(&valid)) {
    return false;
  }
  if ((frequency != 1 && frequency != 2) || !Plausible(carrier_residual)) return false;
  residual->frequency = frequency;
  residual->carrier_residual = float(carrier_residual);
  *valid_satellite = valid == 1;
  return true;
}

}  // namespace

uint8_t SatelliteCode(std::string_view name) {
  if (name.empty()) return 0;
  int number = 0;
  const bool lettered = name[0] == 'G' || name[0] == 'R';
  const std::string_view digits = lettered ? name.substr(1) : name;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  if (name[0] == 'G' && number >= 1 && number <= 63) return uint8_t(number);
  if (name[0] == 'R' && number >= 1 && number <= 63) return uint8_t(0x80 | number);
  if (!lettered && number >= 100 && number <= 163) return uint8_t(0x40 | (number - 100));
  return 0;
}

SolutionFile ReadSolutionFile(std::string_view text) {
  SolutionFile file;
  text = text.substr(0, kMaxToolOutputBytes);
  ForEachLine(text, [&file](std::string_view line) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    if (line.size() > kMaxToolLineBytes) {
      ++file.malformed_lines;
      return;
    }
    if (line[0] == '%') {
      std::array<double, 3> reference{};
      if (ReadReference(line, &reference)) file.reference = reference;
      return;
    }
    SolutionLine solution;
    if (ReadSolution(line, &solution)) {
      file.solutions.push_back(solution);
    } else {
      ++file.malformed_lines;
    }
  });
  return file;
}

ResidualFile ReadResidualFile(std::string_view text) {
  ResidualFile file;
  text = text.substr(0, kMaxToolOutputBytes);
  ForEachLine(text, [&file](std::string_view line) {
    if (!line.starts_with("$SAT")) return;  // $POS, $VELACC, $CLK, ... are not used
    SatelliteResidual residual;
    bool valid = false;
    if (line.size() > kMaxToolLineBytes || !ReadSatellite(line, &residual, &valid)) {
      ++file.malformed_lines;
    } else if (valid && residual.satellite != 0) {
      file.residuals.push_back(residual);
    }
  });
  return file;
}

std::string ReadToolOutputFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (!in) return text;
  char buffer[65536];
  while (text.size() < kMaxToolOutputBytes && in.read(buffer, sizeof buffer).gcount() > 0) {
    text.append(buffer, size_t(in.gcount()));
  }
  if (text.size() > kMaxToolOutputBytes) text.resize(kMaxToolOutputBytes);
  return text;
}

}  // namespace kvproccore
