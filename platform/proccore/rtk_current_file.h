// The parameter block "current" that an RTK session writes into its run
// folder for the engine program rtk.eng: 7073 bytes, packed, little-endian.
// The session fills it (defaults, the two input files, options, the base
// position), the program reads it. Fields the engine does not use are kept
// at their defaults so that the file has the exact shape other engines
// expect.
//
//   kv::rtkeng::CurrentBlock block;                 // every default
//   block.SetInputFile(0, run_folder + "1.rxd");    // false: does not fit
//   block.SetInputFile(1, run_folder + "2.rxd");
//   block.SetInputCount(2);
//   block.SetRunFolder(run_folder);
//   block.SetSolutionMode(kv::rtkeng::SolutionMode::kCarrierFixed);
//   block.SetBasePosition({...});                   // also sets the flag
//   kv::rtkeng::WriteCurrentFile(run_folder + "current", block, &error);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kv::rtkeng {

constexpr size_t kCurrentFileSize = 7073;
constexpr const char* kCurrentFileName = "current";
// Text fields hold a zero-terminated string: at most 259 characters.
constexpr size_t kPathFieldSize = 260;
constexpr int kInputSlots = 16;

// Offsets of the fields the session and the engine use.
namespace current_offset {
constexpr size_t kInputFiles = 0x0000;  // 16 x char[260]; slot 0 base, slot 1 rover
constexpr size_t kRunFolder = 0x1040;   // char[260], ends with the separator
constexpr size_t kInputCount = 0x1144;  // int32
constexpr size_t kGlonass = 0x19A4;     // int32: 1 GLONASS used, 0 GPS only
constexpr size_t kElevationMask = 0x19A8;  // f64 degrees
constexpr size_t kBaseLatitudeDegrees = 0x19F0;   // f64
constexpr size_t kBaseLatitudeMinutes = 0x19F8;   // f64
constexpr size_t kBaseLatitudeSeconds = 0x1A00;   // f64
constexpr size_t kBaseLongitudeDegrees = 0x1A08;  // f64
constexpr size_t kBaseLongitudeMinutes = 0x1A10;  // f64
constexpr size_t kBaseLongitudeSeconds = 0x1A18;  // f64
constexpr size_t kBaseHeight = 0x1A20;            // f64 ellipsoidal, metres
constexpr size_t kBasePositionGiven = 0x1A28;     // int32: 1 when the above is given
constexpr size_t kLatitudeHemisphere = 0x1A2C;    // char 'N' or 'S'
constexpr size_t kLongitudeHemisphere = 0x1A2D;   // char 'E' or 'W'
constexpr size_t kFrequencies = 0x1A2E;           // int32: 1 or 2
constexpr size_t kSolutionMode = 0x1A36;          // uint8: SolutionMode
constexpr size_t kFurtherPath = 0x1A53;           // char[260], unused
constexpr size_t kSecondPosition = 0x1B67;        // 7 x f64, never given
constexpr size_t kSecondLatitudeHemisphere = 0x1B9F;
constexpr size_t kSecondLongitudeHemisphere = 0x1BA0;
}  // namespace current_offset

// The largest finite double: "no value" in the position fields.
inline constexpr double kNoValue = 1.7976931348623157e308;

enum class SolutionMode : uint8_t {
  kCodeDiff = 0,
  kCodeDiffSmooth = 1,
  kCarrierFloat = 2,
  kCarrierFixed = 3,
};

// The base position as the block holds it: unsigned degrees, minutes and
// seconds of arc with their hemispheres, and the ellipsoidal height.
struct BaseDms {
  double latitude_degrees = 0, latitude_minutes = 0, latitude_seconds = 0;
  double longitude_degrees = 0, longitude_minutes = 0, longitude_seconds = 0;
  double height = 0;
  char latitude_hemisphere = 'N';
  char longitude_hemisphere = 'E';

  // Signed decimal degrees (south and west negative).
  double LatitudeDegrees() const;
  double LongitudeDegrees() const;
};

class CurrentBlock {
 public:
  // Every field at its default.
  CurrentBlock();
  // The block of exactly kCurrentFileSize bytes; null with the reason in
  // `error` for any other size.
  static std::optional<CurrentBlock> FromBytes(std::string_view bytes, std::string* error);

  const std::array<uint8_t, kCurrentFileSize>& bytes() const { return bytes_; }

  // Text fields: false (and nothing written) when the text, with its
  // terminator, does not fit in the field: a cut path would name another
  // file.
  bool SetInputFile(int slot, std::string_view path);
  std::string InputFile(int slot) const;
  bool SetRunFolder(std::string_view folder);
  std::string RunFolder() const;
  // Whether the field holds its terminator (a block from outside may not).
  bool TextFieldIsTerminated(size_t offset) const;

  void SetInputCount(int32_t count) { Put<int32_t>(current_offset::kInputCount, count); }
  int32_t InputCount() const { return Get<int32_t>(current_offset::kInputCount); }
  void SetGlonass(bool used) { Put<int32_t>(current_offset::kGlonass, used ? 1 : 0); }
  int32_t Glonass() const { return Get<int32_t>(current_offset::kGlonass); }
  void SetElevationMask(double degrees) { Put<double>(current_offset::kElevationMask, degrees); }
  double ElevationMask() const { return Get<double>(current_offset::kElevationMask); }
  void SetFrequencies(int32_t count) { Put<int32_t>(current_offset::kFrequencies, count); }
  int32_t Frequencies() const { return Get<int32_t>(current_offset::kFrequencies); }
  void SetSolutionMode(SolutionMode mode) { Put<uint8_t>(current_offset::kSolutionMode, uint8_t(mode)); }
  uint8_t SolutionModeValue() const { return Get<uint8_t>(current_offset::kSolutionMode); }

  // Writes the seven position fields, both hemispheres and the flag 1.
  void SetBasePosition(const BaseDms& base);
  // The position fields and hemispheres as they stand, whatever the flag.
  BaseDms BasePosition() const;
  int32_t BasePositionFlag() const { return Get<int32_t>(current_offset::kBasePositionGiven); }

  // Any field by offset, for fields without a name above.
  template <class T>
  T Get(size_t offset) const {
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  template <class T>
  void Put(size_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }

 private:
  bool SetText(size_t offset, std::string_view text);
  std::string Text(size_t offset) const;

  std::array<uint8_t, kCurrentFileSize> bytes_{};
};

// Creates (or truncates) the file and writes the block in one piece.
bool WriteCurrentFile(const std::string& path, const CurrentBlock& block, std::string* error);
// Reads a file of exactly kCurrentFileSize bytes.
std::optional<CurrentBlock> ReadCurrentFile(const std::string& path, std::string* error);

}  // namespace kv::rtkeng
