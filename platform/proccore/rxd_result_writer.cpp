#include "platform/rxd/rxd_writer.h"
#include "platform/proccore/result_records.h"

namespace kvproccore {

namespace {

class RxdResultWriter final : public IResultWriter {
 public:
  bool Create(const std::string& path) { return writer_.Create(path); }
  const std::string& error() const { return writer_.error(); }

  bool Write(const ResultRecord& record) override {
    return std::visit(
        [this](const auto& r) {
          using Record = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<Record, TRXDMessage>) return writer_.WriteMessage(r.level, r.text);
          if constexpr (std::is_same_v<Record, TRXDVector>) return writer_.WriteVector(r);
          if constexpr (std::is_same_v<Record, TRXDFan>) return writer_.WriteFan(r);
          if constexpr (std::is_same_v<Record, TRXDRay>) return writer_.WriteRay(r);
          if constexpr (std::is_same_v<Record, TRXDResidual>) return writer_.WriteResidual(r);
          if constexpr (std::is_same_v<Record, TRXDOccupation>) return writer_.WriteOccupation(r);
        },
        record);
  }
  bool Commit(std::string* error) override {
    if (writer_.Commit()) return true;
    *error = writer_.error();
    return false;
  }
  void Abandon() override { writer_.Abandon(); }

 private:
  CRXDWriter writer_;
};

}  // namespace

ResultWriterFactory RxdResultWriterFactory() {
  return [](const std::string& path, std::string* error) -> std::unique_ptr<IResultWriter> {
    auto writer = std::make_unique<RxdResultWriter>();
    if (!writer->Create(path)) {
      *error = writer->error();
      return nullptr;
    }
    return writer;
  };
}

}  // namespace kvproccore
