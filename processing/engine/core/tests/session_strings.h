// The module's strings the processing and filter sessions show and log, as
// the module's string table holds them; registered while a test runs.
#pragma once

#include "platform/framework/ystring.h"

namespace kvprocessing::testing {

class SessionStrings {
 public:
  SessionStrings();
  ~SessionStrings();
  SessionStrings(const SessionStrings&) = delete;
  SessionStrings& operator=(const SessionStrings&) = delete;
};

}  // namespace kvprocessing::testing
