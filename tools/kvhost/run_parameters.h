// The `--param NAME=VALUE` options of `run` and `import`: texts handed to
// the command or filter as the run's property storage. The storage
// remembers which names were asked for, so that a parameter nobody read is
// named in a warning instead of being silently without effect.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/commands/prop_storage.h"
#include "tools/kvhost/command_context.h"

namespace kvhost {

class RunParameters {
 public:
  RunParameters();
  ~RunParameters();
  RunParameters(const RunParameters&) = delete;
  RunParameters& operator=(const RunParameters&) = delete;

  // Takes the --param options: a usage error for one that is not
  // NAME=VALUE.
  HRESULT Parse(const CommandContext& context);
  // Writes them into a new storage; a name the storage refuses is reported
  // as `what` fails on `subject` ("kvhost: PROGID: cannot run the command:
  // not a parameter name: 'a\\'").
  HRESULT MakeStorage(const CommandContext& context, const std::string& subject, const std::string& what);
  IPropStorage* storage() const;
  // True when the command line gave at least one --param.
  bool any() const { return !params_.empty(); }
  // One warning per parameter the run did not read.
  void WarnUnread(std::ostream& err, const std::string& reader) const;

 private:
  class ReadTrackingStorage;
  std::vector<std::pair<std::string, std::string>> params_;
  ComPtr<IPropStorage> storage_;
  ReadTrackingStorage* tracking_ = nullptr;  // storage_'s object
};

}  // namespace kvhost
