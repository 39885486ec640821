// Readers of rnx2rtkp's output files: the solution file (.pos, written with
// out-solformat=xyz, out-timeform=tow, out-outhead=on) and the residual
// file (.stat, out-outstat=residual). Both are outside input: every line is
// bounded, a line that does not read is counted and passed over, and no
// content makes the readers fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/proccore/observation_facts.h"

namespace kvproccore {

// Output files above this size are not read past it; no run of one unit
// comes near it.
constexpr size_t kMaxToolOutputBytes = 512u << 20;
// Longer lines are malformed (the tool writes lines of about 150 bytes).
constexpr size_t kMaxToolLineBytes = 4096;

struct SolutionLine {
  GpsNs time = 0;  // as printed: corrected by the receiver clock
  std::array<double, 3> xyz{};
  int quality = 0;  // Q: 1 fixed, 2 float, 3 SBAS, 4 DGPS, 5 single, 6 PPP
  int satellites = 0;
  // sdx, sdy, sdz, sdxy, sdyz, sdzx; the cross terms carry the sign of the
  // covariance on the square root of its magnitude.
  std::array<double, 6> sd{};
};

struct SolutionFile {
  std::optional<std::array<double, 3>> reference;  // "% ref pos", the base position
  std::vector<SolutionLine> solutions;             // in file order
  size_t malformed_lines = 0;
};

struct SatelliteResidual {
  GpsNs time = 0;
  uint8_t satellite = 0;  // GPS PRN, GLONASS 0x80 | slot, SBAS 0x40 | (PRN - 100)
  int frequency = 0;      // 1 or 2
  float carrier_residual = 0;  // metres
};

struct ResidualFile {
  std::vector<SatelliteResidual> residuals;  // valid satellites only, in file order
  size_t malformed_lines = 0;
};

SolutionFile ReadSolutionFile(std::string_view text);
ResidualFile ReadResidualFile(std::string_view text);

// The whole file, at most kMaxToolOutputBytes of it; empty when missing.
std::string ReadToolOutputFile(const std::string& path);

// Satellite names as the tool prints them ("G07", "R12", "120"); 0 for
// systems the result file does not carry.
uint8_t SatelliteCode(std::string_view name);

}  // namespace kvproccore
