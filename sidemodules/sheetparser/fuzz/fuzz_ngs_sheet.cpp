// Feeds arbitrary bytes to the parser as a datasheet and as a CORS file.
// The parser reads from a path, so each input goes through one scratch file.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sidemodules/sheetparser/SheetParser.h"

namespace {

class QuietCallback : public TParserCallBack {
 public:
  QuietCallback() { set_progress_target(&progress_); }
  void AddMessageLog(uint32_t, YString) override {}

 private:
  int32_t progress_ = 0;
};

// Made on first use, removed when the fuzzer exits.
struct ScratchFile {
  ScratchFile() {
    char pattern[] = "/tmp/fuzz_ngs_sheet_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    path = pattern;
  }
  ~ScratchFile() { unlink(path.c_str()); }
  std::string path;
};

const std::string& ScratchPath() {
  static const ScratchFile scratch;
  return scratch.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  for (TFileType type : {FileTypeNGS, FileTypeCORS}) {
    QuietCallback callback;
    TNGSFilter filter(path, type, &callback);
    if (callback.status() == TParserCallBack::kStatusFailed) continue;
    filter.Verify();
    filter.Parse();
    for (intptr_t i = 0; i < filter.GetSize(); ++i) {
      const TPointArrayUnit& unit = filter[i];
      for (int d = 0; d < 3; ++d) {
        if (unit.Point.GetCoordPresent(d) && !std::isfinite(unit.Point.GetCoord(d))) std::abort();
      }
    }
  }
  return 0;
}
