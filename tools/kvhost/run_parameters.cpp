/*
 * Splits the --param texts into name and value pairs, writes them into a property storage that
 * notes each name asked of it, and afterwards compares the two to warn. Parse must come before
 * MakeStorage, which writes only the pairs gathered so far, and WarnUnread belongs after the run,
 * when the reads have happened.
 */
#include "tools/kvhost/run_parameters.h"

#include <mutex>
#include <set>

#include "platform/framework/com_object.h"
#include "platform/framework/stored_value.h"
#include "tools/kvhost/failure.h"

namespace kvhost {

class RunParameters::ReadTrackingStorage : public TPropStorage {
 public:
  // The name is noted before the lookup and whatever its outcome, so asking counts as reading. The
  // lock covers only the set and is released before the base class runs.
  HRESULT ReadValue(std::string_view name, yq_com::bin_value& value) override {
    {
      std::lock_guard hold(read_mutex_);
      read_.emplace(name);
    }
    return TPropStorage::ReadValue(name, value);
  }
  bool WasRead(const std::string& name) const {
    std::lock_guard hold(read_mutex_);
    return read_.count(name) != 0;
  }

 private:
  mutable std::mutex read_mutex_;  // sessions read on their worker
  std::set<std::string, std::less<>> read_;
};

RunParameters::RunParameters() = default;
RunParameters::~RunParameters() = default;

HRESULT RunParameters::Parse(const CommandContext& context) {
  for (const std::string& param : context.args.Values("param")) {
    // The first '=' splits: "A=b=c" gives the name "A" and the value "b=c", "A=" an empty value,
    // and "=x" is refused.
    const size_t eq = param.find('=');
    if (eq == std::string::npos || eq == 0) return UsageError(context, "a parameter is NAME=VALUE: '" + param + "'");
    params_.emplace_back(param.substr(0, eq), param.substr(eq + 1));
  }
  return S_OK;
}

HRESULT RunParameters::MakeStorage(const CommandContext& context, const std::string& subject,
                                   const std::string& what) {
  TComObject<ReadTrackingStorage>* made = nullptr;
  HRESULT hr = TComObject<ReadTrackingStorage>::Create(&made);
  if (FAILED(hr)) return hr;
  storage_ = ComPtr<IPropStorage>::Adopt(made);
  // Not owning: valid only while storage_ holds the object.
  tracking_ = made;
  for (const auto& [name, value] : params_) {
    hr = storage_->WriteValue(name, TStoredBinValue::Text(value));
    if (FAILED(hr)) {
      ReportFailure(context.err, subject, what, "not a parameter name: '" + name + "'", hr);
      return hr;
    }
  }
  return S_OK;
}

IPropStorage* RunParameters::storage() const { return storage_.Get(); }

void RunParameters::WarnUnread(std::ostream& err, const std::string& reader) const {
  if (tracking_ == nullptr) return;
  for (const auto& [name, value] : params_)
    if (!tracking_->WasRead(name)) Warn(err, "the " + reader + " did not read the parameter '" + name + "'");
}

}  // namespace kvhost
