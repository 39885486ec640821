#include "exchangexml/import/import_survey_codes.h"

#include <cstddef>

namespace {

struct FlagBits {
  uint32_t flag;
  uint32_t bits;
};

constexpr FlagBits kTSTypeBits[] = {
    {8, 0x01},      // BS
    {16, 0x02},     // FS
    {2, 0x03},      // BKB
    {32, 0x08},     // hz.resect
    {64, 0x10},     // ht.resect
    {128, 0x20},    // side
    {256, 0x40},    // center
    {512, 0x60},    // vert
    {1024, 0x80},   // line
    {2048, 0xA0},   // plane
    {4096, 0xC0},   // corner
    {8192, 0xE0},   // horzvert
};

constexpr FlagBits kTSExcludeBits[] = {{1, 0x01}, {2, 0x02}, {4, 0x08}};

constexpr FlagBits kSolutionBits[] = {
    {1, 0x000C},     // fixed
    {2, 0x0004},     // float
    {16, 0x0010},    // L1
    {32, 0x0020},    // L2
    {512, 0x0030},   // widelane
    {256, 0x0050},   // L1L2C
    {1024, 0x0090},  // phasediff
    {8, 0x0060},     // code
    {4, 0x1000},     // laseraided
};
constexpr uint32_t kSolutionCode = 8;
constexpr uint32_t kCarrierSolution = 0x0002;

template <std::size_t N>
uint32_t Collect(const FlagBits (&table)[N], uint32_t flags) {
  uint32_t bits = 0;
  for (const FlagBits& entry : table)
    if (flags & entry.flag) bits |= entry.bits;
  return bits;
}

}  // namespace

uint8_t TSTypeToObject(uint32_t flags) { return static_cast<uint8_t>(Collect(kTSTypeBits, flags)); }

uint8_t TSExcludeToObject(uint32_t flags) { return static_cast<uint8_t>(Collect(kTSExcludeBits, flags)); }

uint8_t TSRepeatToObject(int32_t value) {
  uint8_t bits = 0;
  if (value & 1) bits |= 0x01;
  if (value & 2) bits |= 0x02;
  if (value != 0) bits |= 0x10;
  return bits;
}

bool IsTelephoto(int32_t value) { return value == 1; }

uint8_t GPSTypeToOccupationKind(uint32_t flags) {
  if (flags & 1) return 0;
  if (flags & 4) return 2;
  return 1;
}

uint16_t SolutionTypeToObject(uint32_t flags) {
  uint32_t bits = Collect(kSolutionBits, flags);
  if (!(flags & kSolutionCode)) bits |= kCarrierSolution;
  return static_cast<uint16_t>(bits);
}
