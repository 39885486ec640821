// One batch of the page's files: each file is an import session of the
// host's data-source import, all run one after another as one group, whose
// log section is "Import" and whose end writes a line of kind 53.
#pragma once

#include "framework/thread/group_engine_session.h"

namespace netimport {

class TNetImportGroupEngineSession : public TGroupEngineSession {
 public:
  TNetImportGroupEngineSession() = default;
  // Writes the empty line of kind 53 (the end of a web import) to its log
  // section, when it has one.
  ~TNetImportGroupEngineSession() override;

  // Keeps the given log section; without one, a section "Import" (level 4)
  // of the environment's log service. Then the group starts.
  HRESULT StartSession(IUnknown* environment, ILogStream* log) override;
};

}  // namespace netimport
