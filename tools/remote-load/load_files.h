// The files the server sends in the load test: sizes spread evenly on a
// logarithmic scale from the smallest to the largest, so every order of
// magnitude is sent, filled with bytes of a seeded generator; and their
// SHA-256 as the outside tool sha256sum computes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace remote_load {

// `count` sizes from `smallest` to `largest`, both included.
std::vector<uint64_t> FileSizes(size_t count, uint64_t smallest, uint64_t largest);

// Writes `size` bytes of the generator seeded with `seed`; false when the
// file cannot be written whole.
bool WriteLoadFile(const std::string& path, uint64_t size, uint64_t seed);

// sha256sum's digest of each path (a path it cannot read is left out).
std::map<std::string, std::string> Sha256Sums(const std::vector<std::string>& paths);

}  // namespace remote_load
