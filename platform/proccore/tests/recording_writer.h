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
  // Written beside `path` and renamed over it on Commit, as the real writer does.
  explicit RecordingWriter(const std::string& path)
      : path_(path), temporary_(path + ".tmp"), out_(temporary_, std::ios::binary) {}
  ~RecordingWriter() override {
    if (!committed_) std::remove(temporary_.c_str());
  }

  bool Write(const ResultRecord& record) override {
    char line[512];
    if (auto* m = std::get_if<TRXDMessage>(&record)) {
      out_ << "message " << m->level << " " << m->text << "\n";
      return true;
    }
    if (auto* v = std::get_if<TRXDVector>(&record)) {
      std::snprintf(line, sizeof line, "vector %d %08x %.4f %.4f %.4f", v->number, v->status, v->delta[0],
                    v->delta[1], v->delta[2]);
    } else if (auto* f = std::get_if<TRXDFan>(&record)) {
      std::snprintf(line, sizeof line, "fan %d %08x", f->number, f->status);
    } else if (auto* r = std::get_if<TRXDRay>(&record)) {
      std::snprintf(line, sizeof line, "ray %d %08x %d", r->fan, r->status, r->milliseconds_of_day);
    } else if (auto* s = std::get_if<TRXDResidual>(&record)) {
      std::snprintf(line, sizeof line, "residual %d %d", s->vector, s->milliseconds_of_day);
    } else if (auto* o = std::get_if<TRXDOccupation>(&record)) {
      std::snprintf(line, sizeof line, "occupation %d %u", o->number, o->solved_epochs);
    }
    out_ << line << "\n";
    return true;
  }
  bool Commit(std::string* error) override {
    out_.close();
    committed_ = out_ && std::rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!committed_) *error = "cannot write " + path_;
    return committed_;
  }
  void Abandon() override { out_.close(); }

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
  std::string path_;
  std::string temporary_;
  std::ofstream out_;
  bool committed_ = false;
};

}  // namespace kvproccore::testing
