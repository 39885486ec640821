/*
 * Makes the test's input files and digests files with an outside tool. FileSizes picks the
 * lengths, WriteLoadFile fills one file from a seed, and Sha256Sums maps paths to digests, which
 * lets a received copy be compared with its source.
 */
#include "tools/remote-load/load_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace remote_load {

std::vector<uint64_t> FileSizes(size_t count, uint64_t smallest, uint64_t largest) {
  std::vector<uint64_t> sizes;
  // Sizes grow by a constant factor, so smallest must not be zero. Three sizes from 1000 to 100000
  // come out as 1000, 10000 and 100000; a single one is smallest.
  const double ratio = static_cast<double>(largest) / static_cast<double>(smallest);
  for (size_t i = 0; i < count; ++i) {
    const double step = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0.0;
    sizes.push_back(i + 1 == count && count > 1 ? largest
                                                : static_cast<uint64_t>(std::llround(smallest * std::pow(ratio, step))));
  }
  return sizes;
}

bool WriteLoadFile(const std::string& path, uint64_t size, uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // xorshift64*: fast, and no two files of the run alike.
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  std::vector<uint64_t> block(1 << 14);
  for (uint64_t left = size; left > 0;) {
    for (uint64_t& word : block) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      word = state * 0x2545F4914F6CDD1Dull;
    }
    // The last block is filled whole but may be written only in part: 200000 bytes go out as
    // 131072 and 68928.
    const uint64_t bytes = std::min<uint64_t>(left, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
    left -= bytes;
  }
  // Closing flushes what is still buffered, so the state is read only afterwards to catch a failed
  // last write.
  out.close();
  return static_cast<bool>(out);
}

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A quote inside the text closes the string, adds an escaped quote and reopens it: a'b becomes
  // 'a'\''b'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::map<std::string, std::string> Sha256Sums(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> sums;
  constexpr size_t kPerCall = 64;
  for (size_t first = 0; first < paths.size(); first += kPerCall) {
    std::string command = "sha256sum --";
    for (size_t i = first; i < paths.size() && i < first + kPerCall; ++i) command.append(" ").append(Quoted(paths[i]));
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // A batch that cannot start is passed over, and its paths are absent from the result.
    if (pipe == nullptr) continue;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      // "DIGEST  PATH"; a name with a backslash or line end would be
      // escaped, which these files' names never need.
      if (text.size() > 66 && text[64] == ' ') sums[text.substr(66)] = text.substr(0, 64);
    }
    pclose(pipe);
  }
  return sums;
}

}  // namespace remote_load
