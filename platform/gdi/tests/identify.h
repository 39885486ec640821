// What ImageMagick's identify says of a picture file: "FORMAT WxH" (a
// 40-byte-header BMP is "BMP3"). The build names the program in
// KV_IDENTIFY_PATH; without it the calling test fails, saying so.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

inline std::string IdentifyImage(const std::filesystem::path& path) {
#ifndef KV_IDENTIFY_PATH
  ADD_FAILURE() << "ImageMagick's identify was not found when the build was configured (Debian: imagemagick)";
  (void)path;
  return {};
#else
  const std::string command = std::string(KV_IDENTIFY_PATH) + " -format '%m %wx%h' '" + path.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  pclose(pipe);
  return out;
#endif
}
