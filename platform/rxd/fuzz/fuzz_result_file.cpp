// libFuzzer target: the result-file reader on arbitrary bytes, with
// handlers that look at every field they are handed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/rxd/rxd_file.h"

namespace {

class TouchingFile : public CRXDFile {
 public:
  bool MakeVector(const TRXDVector& v) override {
    Touch(&v, sizeof v);
    return v.number > 0;
  }
  bool MakeFan(const TRXDFan& f) override {
    Touch(&f, sizeof f);
    return f.number > 0;
  }
  bool MakeRay(const TRXDRay& r) override {
    Touch(&r, sizeof r);
    return (r.status & 1) == 0;
  }
  bool MakeResidual(const TRXDResidual& r) override {
    for (const TRXDResidualEntry& e : r.entries) Touch(&e, sizeof e);
    return r.vector != 0;
  }
  bool MakeOccupation(const TRXDOccupation& o) override {
    Touch(&o, sizeof o);
    return true;
  }
  uint8_t sum = 0;

 private:
  void Touch(const void* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + static_cast<const uint8_t*>(bytes)[i]);
  }
};

class CountingCallback : public TParserCallBack {
 public:
  void AddMessageLog(uint32_t level, YString text) override { length += level + text.size(); }
  size_t length = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = ::memfd_create("result.rxd", 0);
  if (fd < 0) return 0;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  TouchingFile file;
  CountingCallback callback;
  int32_t per_cent = 0;
  callback.set_progress_target(&per_cent);
  if (file.Open(&callback, path.c_str())) file.Parse();
  if (per_cent < 0 || per_cent > 99) __builtin_trap();
  return 0;
}
