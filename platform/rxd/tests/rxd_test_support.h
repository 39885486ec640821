// Recording handlers and callback for the result-file tests.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/rxd/rxd_encoding.h"
#include "platform/rxd/rxd_file.h"
#include "platform/rxd/rxd_writer.h"

namespace rxd::testing {

// Keeps every record it is handed; answers false for the kinds and
// numbers it is told to refuse.
class RecordingFile : public CRXDFile {
 public:
  bool MakeVector(const TRXDVector& vector) override;
  bool MakeFan(const TRXDFan& fan) override;
  bool MakeRay(const TRXDRay& ray) override;
  bool MakeResidual(const TRXDResidual& residual) override;
  bool MakeOccupation(const TRXDOccupation& occupation) override;

  std::vector<TRXDVector> vectors;
  std::vector<TRXDFan> fans;
  std::vector<TRXDRay> rays;
  std::vector<TRXDResidual> residuals;
  std::vector<TRXDOccupation> occupations;
  // Kinds in the order the handlers were called.
  std::vector<uint16_t> order;
  // (kind, number) pairs to refuse; rays go by fan, residuals by vector.
  std::set<std::pair<uint16_t, int>> refuse;
};

class RecordingCallback : public TParserCallBack {
 public:
  void AddMessageLog(uint32_t level, YString text) override { messages.emplace_back(level, std::move(text)); }
  void SetProgress(uint32_t total, uint32_t done) override {
    progress.emplace_back(total, done);
    TParserCallBack::SetProgress(total, done);
  }
  bool ShouldTerminated() override { return ++questions > stop_after; }

  std::vector<std::pair<uint32_t, std::string>> messages;
  std::vector<std::pair<uint32_t, uint32_t>> progress;
  int questions = 0;
  int stop_after = 1 << 30;
  // The messages of one level, joined by newlines.
  std::string Messages(uint32_t level) const;
};

// A folder of its own for the files of one test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // The names in the folder.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
// A header followed by the given records.
Bytes FileOf(const std::vector<std::pair<uint16_t, Bytes>>& records);

}  // namespace rxd::testing
