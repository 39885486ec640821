#include "platform/proccore/rtk_current_file.h"

#include <fstream>
#include <iterator>

static_assert(sizeof(double) == 8 && sizeof(int32_t) == 4, "the block's fields are 32-bit integers and 64-bit floats");

namespace kv::rtkeng {

namespace {

// The engine parameters the session writes at their defaults.
constexpr std::pair<size_t, double> kDoubleDefaults[] = {
    {0x1148, 0.07}, {0x1150, 5.0},  {0x1158, 3.0},  {0x1160, 6.0},   {0x1184, 1.0},  {0x1198, 0.9997},
    {0x19A8, 5.0},  {0x19B0, 0.0},  {0x19B8, 0.0},  {0x19C0, 31.0},  {0x19E0, 5.0},  {0x19E8, 0.0},
    {0x1A3F, 60.0}, {0x1B57, 31.0},
};
constexpr std::pair<size_t, int32_t> kIntDefaults[] = {
    {0x1144, 0}, {0x1168, 0}, {0x116C, 0}, {0x1170, 4}, {0x1174, 0}, {0x1178, 1}, {0x117C, 1},
    {0x1180, 1}, {0x118C, 2}, {0x1190, 5}, {0x1194, 9999999}, {0x19A0, 1}, {0x19A4, 1}, {0x19C8, 1},
    {0x19CC, 0}, {0x19D0, 0}, {0x19D4, 0}, {0x19D8, 0}, {0x19DC, 2}, {0x1A28, 0}, {0x1A2E, 2},
    {0x1A32, 0}, {0x1A37, 0}, {0x1A3B, 1}, {0x1A47, 0}, {0x1A4B, 0}, {0x1A4F, 0}, {0x1B5F, 0},
    {0x1B63, 1},
};
constexpr size_t kMatrix = 0x11A0;  // 16 x 16 f64, row by row

}  // namespace

double BaseDms::LatitudeDegrees() const {
  const double value = latitude_degrees + latitude_minutes / 60.0 + latitude_seconds / 3600.0;
  return latitude_hemisphere == 'S' ? -value : value;
}

double BaseDms::LongitudeDegrees() const {
  const double value = longitude_degrees + longitude_minutes / 60.0 + longitude_seconds / 3600.0;
  return longitude_hemisphere == 'W' ? -value : value;
}

CurrentBlock::CurrentBlock() {
  for (const auto& [offset, value] : kDoubleDefaults) Put<double>(offset, value);
  for (const auto& [offset, value] : kIntDefaults) Put<int32_t>(offset, value);
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      Put<double>(kMatrix + 8 * size_t(16 * row + column), row == column ? 0.0 : 1.0);
    }
  }
  for (size_t i = 0; i < 7; ++i) {
    Put<double>(current_offset::kBaseLatitudeDegrees + 8 * i, kNoValue);
    Put<double>(current_offset::kSecondPosition + 8 * i, kNoValue);
  }
  Put<char>(current_offset::kLatitudeHemisphere, 'N');
  Put<char>(current_offset::kLongitudeHemisphere, 'E');
  Put<uint8_t>(current_offset::kSolutionMode, 3);
  Put<char>(current_offset::kSecondLatitudeHemisphere, 'N');
  Put<char>(current_offset::kSecondLongitudeHemisphere, 'E');
}

std::optional<CurrentBlock> CurrentBlock::FromBytes(std::string_view bytes, std::string* error) {
  if (bytes.size() != kCurrentFileSize) {
    *error = "the parameter block has " + std::to_string(bytes.size()) + " bytes, not " +
             std::to_string(kCurrentFileSize);
    return std::nullopt;
  }
  CurrentBlock block;
  std::memcpy(block.bytes_.data(), bytes.data(), kCurrentFileSize);
  return block;
}

bool CurrentBlock::SetText(size_t offset, std::string_view text) {
  if (text.size() >= kPathFieldSize || text.find('\0') != std::string_view::npos) return false;
  std::memset(bytes_.data() + offset, 0, kPathFieldSize);
  std::memcpy(bytes_.data() + offset, text.data(), text.size());
  return true;
}

std::string CurrentBlock::Text(size_t offset) const {
  const char* field = reinterpret_cast<const char*>(bytes_.data() + offset);
  return std::string(field, strnlen(field, kPathFieldSize));
}

bool CurrentBlock::TextFieldIsTerminated(size_t offset) const {
  return std::memchr(bytes_.data() + offset, 0, kPathFieldSize) != nullptr;
}

bool CurrentBlock::SetInputFile(int slot, std::string_view path) {
  if (slot < 0 || slot >= kInputSlots) return false;
  return SetText(current_offset::kInputFiles + kPathFieldSize * size_t(slot), path);
}

std::string CurrentBlock::InputFile(int slot) const {
  if (slot < 0 || slot >= kInputSlots) return {};
  return Text(current_offset::kInputFiles + kPathFieldSize * size_t(slot));
}

bool CurrentBlock::SetRunFolder(std::string_view folder) { return SetText(current_offset::kRunFolder, folder); }

std::string CurrentBlock::RunFolder() const { return Text(current_offset::kRunFolder); }

void CurrentBlock::SetBasePosition(const BaseDms& base) {
  using namespace current_offset;
  Put<double>(kBaseLatitudeDegrees, base.latitude_degrees);
  Put<double>(kBaseLatitudeMinutes, base.latitude_minutes);
  Put<double>(kBaseLatitudeSeconds, base.latitude_seconds);
  Put<double>(kBaseLongitudeDegrees, base.longitude_degrees);
  Put<double>(kBaseLongitudeMinutes, base.longitude_minutes);
  Put<double>(kBaseLongitudeSeconds, base.longitude_seconds);
  Put<double>(kBaseHeight, base.height);
  Put<char>(kLatitudeHemisphere, base.latitude_hemisphere);
  Put<char>(kLongitudeHemisphere, base.longitude_hemisphere);
  Put<int32_t>(kBasePositionGiven, 1);
}

BaseDms CurrentBlock::BasePosition() const {
  using namespace current_offset;
  BaseDms base;
  base.latitude_degrees = Get<double>(kBaseLatitudeDegrees);
  base.latitude_minutes = Get<double>(kBaseLatitudeMinutes);
  base.latitude_seconds = Get<double>(kBaseLatitudeSeconds);
  base.longitude_degrees = Get<double>(kBaseLongitudeDegrees);
  base.longitude_minutes = Get<double>(kBaseLongitudeMinutes);
  base.longitude_seconds = Get<double>(kBaseLongitudeSeconds);
  base.height = Get<double>(kBaseHeight);
  base.latitude_hemisphere = Get<char>(kLatitudeHemisphere);
  base.longitude_hemisphere = Get<char>(kLongitudeHemisphere);
  return base;
}

bool WriteCurrentFile(const std::string& path, const CurrentBlock& block, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(block.bytes().data()), std::streamsize(kCurrentFileSize));
  if (!out || !out.flush()) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

std::optional<CurrentBlock> ReadCurrentFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  // One byte more than a block can hold tells a longer file apart.
  std::string bytes(kCurrentFileSize + 1, '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  if (bytes.size() > kCurrentFileSize) {
    *error = path + " is longer than the parameter block's " + std::to_string(kCurrentFileSize) + " bytes";
    return std::nullopt;
  }
  return CurrentBlock::FromBytes(bytes, error);
}

}  // namespace kv::rtkeng
