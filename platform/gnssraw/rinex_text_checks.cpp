#include <string>

#include "platform/gnssraw/rinex_readers.h"

namespace kv::gnssraw::detail {

void MessageLog::DroppedSystem(uint32_t line, char system) {
  if (!droppedSystems_.insert(system).second) return;
  Add(line, std::string("satellites of system '") + system + "' are not kept (GPS, GLONASS and SBAS only)");
}

std::string CheckText(std::string_view text, std::vector<TextLine>& lines) {
  if (text.size() > kMaxFileSize) return "larger than 1 GiB";
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1f &&
      (static_cast<unsigned char>(text[1]) == 0x8b || static_cast<unsigned char>(text[1]) == 0x9d))
    return "compressed (gzip or Unix compress); decompress the file before importing it";
  if (text.substr(0, 80).find("CRINEX VERS") != std::string_view::npos)
    return "Hatanaka-compressed (CRINEX); expand it with CRX2RNX before importing it";
  uint32_t overlong = 0;
  lines = SplitLines(text, overlong);
  if (overlong != 0) return "line " + std::to_string(overlong) + ": longer than 4096 characters";
  if (lines.empty()) return "empty file";
  return {};
}

std::string CheckVersion(std::string_view firstLine, int& major, int& minor) {
  if (HeaderLabel(firstLine) != "RINEX VERSION / TYPE") return "line 1: not a RINEX file (no RINEX VERSION / TYPE line)";
  const auto version = ParseScaled(Field(firstLine, 0, 9), 2);
  if (!version || !((*version >= 200 && *version <= 211) || (*version >= 300 && *version <= 305)))
    return "line 1: RINEX version '" + std::string(Trim(Field(firstLine, 0, 9))) +
           "' is not read (2.00 to 2.11 and 3.00 to 3.05 are)";
  major = static_cast<int>(*version / 100);
  minor = static_cast<int>(*version % 100);
  return {};
}

std::optional<uint8_t> SatelliteCode(char system, std::string_view number, uint32_t line, MessageLog& log,
                                     bool& readable) {
  readable = true;
  const auto n = ParseInteger(number);
  if (!n || *n < 0 || *n > 99) {
    readable = false;
    return std::nullopt;
  }
  switch (system) {
    case ' ':
    case 'G':
      if (*n >= 1 && *n <= 63) return static_cast<uint8_t>(*n);
      break;
    case 'R':
      if (*n >= 1 && *n <= 63) return static_cast<uint8_t>(kGlonassCodeBit | *n);
      break;
    case 'S':
      if (*n >= 1 && *n <= 63) return static_cast<uint8_t>(kSbasCodeBit | *n);
      break;
    default:
      if (system >= 'A' && system <= 'Z') {
        log.DroppedSystem(line, system);
        return std::nullopt;
      }
      readable = false;
      return std::nullopt;
  }
  readable = false;
  return std::nullopt;
}

}  // namespace kv::gnssraw::detail
