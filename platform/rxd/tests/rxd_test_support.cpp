#include "platform/rxd/tests/rxd_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace rxd::testing {

bool RecordingFile::MakeVector(const TRXDVector& vector) {
  vectors.push_back(vector);
  order.push_back(kVector);
  return !refuse.count({kVector, vector.number});
}

bool RecordingFile::MakeFan(const TRXDFan& fan) {
  fans.push_back(fan);
  order.push_back(kFan);
  return !refuse.count({kFan, fan.number});
}

bool RecordingFile::MakeRay(const TRXDRay& ray) {
  rays.push_back(ray);
  order.push_back(kRay);
  return !refuse.count({kRay, ray.fan});
}

bool RecordingFile::MakeResidual(const TRXDResidual& residual) {
  residuals.push_back(residual);
  order.push_back(kResidual);
  return !refuse.count({kResidual, residual.vector});
}

bool RecordingFile::MakeOccupation(const TRXDOccupation& occupation) {
  occupations.push_back(occupation);
  order.push_back(kOccupation);
  return !refuse.count({kOccupation, occupation.number});
}

std::string RecordingCallback::Messages(uint32_t level) const {
  std::string joined;
  for (const auto& [l, text] : messages)
    if (l == level) joined += (joined.empty() ? "" : "\n") + text;
  return joined;
}

TempFolder::TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvrxd-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  return names;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes FileOf(const std::vector<std::pair<uint16_t, Bytes>>& records) {
  Bytes bytes;
  AppendHeader(&bytes);
  for (const auto& [kind, payload] : records) AppendRecord(&bytes, kind, payload);
  return bytes;
}

}  // namespace rxd::testing
