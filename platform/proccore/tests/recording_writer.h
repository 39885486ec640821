// A result-file writer for tests: one text line per record, so a test reads
// what the core wrote and in which order without the binary format.
#pragma once

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/proccore/result_records.h"

namespace kvproccore::testing {

class RecordingWriter : public IResultWriter {
 public:
  explicit RecordingWriter(const std::string& path) : out_(path, std::ios::binary) {}

  bool Write(const ResultRecord& record) override {
    char line[512];
    if (auto* m = std::get_if<MessageRecord>(&record)) {
      out_ << "message " << m->level << " " << m->text << "\n";
      return true;
    }
    if (auto* v = std::get_if<VectorRecord>(&record)) {
      std::snprintf(line, sizeof line, "vector %d %08x %.4f %.4f %.4f", v->number, v->status, v->delta[0],
                    v->delta[1], v->delta[2]);
    } else if (auto* f = std::get_if<FanRecord>(&record)) {
      std::snprintf(line, sizeof line, "fan %d %08x", f->number, f->status);
    } else if (auto* r = std::get_if<RayRecord>(&record)) {
      std::snprintf(line, sizeof line, "ray %d %08x %d", r->fan, r->status, r->ms_of_day);
    } else if (auto* s = std::get_if<ResidualRecord>(&record)) {
      std::snprintf(line, sizeof line, "residual %d %d", s->vector, s->ms_of_day);
    } else if (auto* o = std::get_if<OccupationRecord>(&record)) {
      std::snprintf(line, sizeof line, "occupation %d %u", o->number, o->solved_epochs);
    }
    out_ << line << "\n";
    return true;
  }
  bool Close(std::string* error) override {
    out_.close();
    if (!out_) *error = "cannot write";
    return bool(out_);
  }

  static ResultWriterFactory Factory() {
    return [](const std::string& path, std::string* error) -> std::unique_ptr<IResultWriter> {
      auto writer = std::make_unique<RecordingWriter>(path);
      if (!writer->out_) {
        *error = "cannot create " + path;
        return nullptr;
      }
      return writer;
    };
  }

 private:
  std::ofstream out_;
};

}  // namespace kvproccore::testing
