// The 2216-byte raw epoch record that callers read epochs into:
// little-endian, packed, fixed offsets. Callers hand a plain byte buffer;
// these offsets are the whole contract.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kv::gnssraw::record {

static_assert(std::endian::native == std::endian::little, "the record is little-endian and filled in place");

constexpr std::size_t kSize = 2216;
constexpr std::size_t kMaxSatellites = 24;
constexpr std::size_t kSignalsPerSatellite = 3;

// Header fields.
constexpr std::size_t kGpsSeconds = 0;            // u32 whole GPS seconds
constexpr std::size_t kMilliseconds = 4;          // u16 milliseconds of that second
constexpr std::size_t kNanoseconds = 6;           // u32 nanoseconds within the millisecond
constexpr std::size_t kEventFlag = 10;            // u8 epoch flag of the file (0 or 1)
constexpr std::size_t kSatelliteCount = 24;       // u8 satellites in the record
constexpr std::size_t kPhaseFrequencies = 25;     // u8 L1 / L2 frequencies with carrier phase
constexpr std::size_t kSolutionFlags = 32;        // u16
constexpr std::size_t kPositionX = 34;            // f64, Y at 42, Z at 50 (RINEX carries none)
constexpr std::size_t kClockOffset = 58;          // f64 seconds
constexpr std::size_t kSatelliteArrayField = 92;  // u32, always kSatellites
constexpr std::size_t kSignalArrayField = 96;     // u32, always kSignals
constexpr std::size_t kHeaderEnd = 104;

constexpr uint16_t kClockOffsetPresent = 0x0002;

// Satellite entries, 4 bytes each.
constexpr std::size_t kSatellites = 104;
constexpr std::size_t kSatelliteSize = 4;
constexpr std::size_t kSatelliteCode = 0;     // u8
constexpr std::size_t kGlonassChannel = 1;    // u8 channel + 7, 0 when unknown or not GLONASS
constexpr std::size_t kElevation = 2;         // u8 degrees, 99 when missing
constexpr uint8_t kElevationMissing = 99;

// Signal entries, 28 bytes each; entry 3i + j is signal j of satellite i.
constexpr std::size_t kSignals = kSatellites + kMaxSatellites * kSatelliteSize;
constexpr std::size_t kSignalSize = 28;
constexpr std::size_t kSignalFlags = 0;    // u16
constexpr std::size_t kLossOfLock = 2;     // u8 loss-of-lock digit of the phase
constexpr std::size_t kSignalToNoise = 3;  // u8 dB-Hz
constexpr std::size_t kPseudorange = 4;    // f64 metres
constexpr std::size_t kCarrierPhase = 12;  // f64 cycles
constexpr std::size_t kDoppler = 20;       // f32 Hz
constexpr std::size_t kSmoothing = 24;     // f32 metres (always 0)

constexpr uint16_t kSignalL2 = 0x0008;
constexpr uint16_t kSignalCA = 0x0010;  // neither bit: P code on L1
constexpr uint16_t kSignalToNoisePresent = 0x0040;
constexpr uint16_t kAnotherSignalFollows = 0x0080;
constexpr uint16_t kPseudorangePresent = 0x0100;
constexpr uint16_t kCarrierPhasePresent = 0x0200;
constexpr uint16_t kDopplerPresent = 0x0400;

// Content mask of a read.
constexpr uint32_t kContentHeader = 0x1;
constexpr uint32_t kContentSatellites = 0x2;
constexpr uint32_t kContentSignals = 0x4;

static_assert(kSignals == 200);
static_assert(kSignals + kMaxSatellites * kSignalsPerSatellite * kSignalSize == kSize);
static_assert(kSatellites == kHeaderEnd);
static_assert(kClockOffset + 8 <= kSatelliteArrayField);
static_assert(kSmoothing + 4 == kSignalSize);

}  // namespace kv::gnssraw::record
