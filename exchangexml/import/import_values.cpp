#include "exchangexml/import/import_values.h"

namespace {
constexpr int32_t kByLayer = -1;
constexpr int32_t kByCode = -2;
constexpr size_t kLongestFileName = 255;

struct PointFlagBit {
  uint32_t file_flag;
  uint32_t object_bit;
};
constexpr PointFlagBit kPointFlagBits[] = {
    {1, 0x20},        // design
    {2, 0x20000},     // hz.control
    {4, 0x10000},     // ht.control
    {8, 0x10},        // cogo
    {128, 0x40000},   // tape
    {256, 0x4000},    // base
    {512, 0x1000},    // topo
    {1024, 0x800},    // autotopo
    {2048, 0x100000}, // offset
    {4096, 0x40},     // stake
};
}  // namespace

uint32_t StyleValueToObject32(int32_t file_value) {
  if (file_value == kByLayer) return 0x80000000u;
  if (file_value == kByCode) return 0x40000000u;
  return static_cast<uint32_t>(file_value);
}

uint8_t StyleValueToObject8(int32_t file_value) {
  if (file_value == kByLayer) return 0x80;
  if (file_value == kByCode) return 0x40;
  return static_cast<uint8_t>(static_cast<uint32_t>(file_value) & 0xFF);
}

int32_t AttributeTypeToObject(int32_t file_value) {
  switch (file_value) {
    case 0: return kAttributeTypeText;
    case 1: return kAttributeTypeMenu;
    case 2: return kAttributeTypeNumber;
    case 3: return kAttributeTypeDate;
    case 4: return kAttributeTypeInt;
    default:
      return static_cast<int32_t>((static_cast<uint32_t>(file_value) & 0xFFFFFF00u) | 0xFFu);
  }
}

uint32_t PointTypeToObject(uint32_t file_flags) {
  uint32_t bits = 0;
  for (const PointFlagBit& entry : kPointFlagBits)
    if (file_flags & entry.file_flag) bits |= entry.object_bit;
  return bits;
}

bool IsBmpFormat(int32_t format) { return format == 1; }

std::optional<YString> SafePictureFileName(const YString& file_id) {
  if (file_id.empty() || file_id.size() > kLongestFileName) return std::nullopt;
  if (file_id == "." || file_id == "..") return std::nullopt;
  for (const char c : file_id) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return std::nullopt;
  }
  return file_id;
}
