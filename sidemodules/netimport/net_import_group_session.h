// One batch of the page's files: each file is an import session of the
// host's data-source import, all run one after another as one group, whose
// log section is "Import" and whose end writes a line of kind 53. The
// section names every file ("File to import: " and its address) before the
// first is fetched, so a user sees where the data comes from even while a
// download hangs or fails.
#pragma once

#include <string>
#include <vector>

#include "framework/thread/group_engine_session.h"

namespace netimport {

class TNetImportGroupEngineSession : public TGroupEngineSession {
 public:
  TNetImportGroupEngineSession() = default;
  // Writes the empty line of kind 53 (the end of a web import) to its log
  // section, when it has one.
  ~TNetImportGroupEngineSession() override;

  // Notes a file of the batch by its address as the log may show it: the
  // caller takes the password out.
  void NoteFile(const std::string& shown_address);

  // Keeps the given log section; without one, a section "Import" (level 4)
  // of the environment's log service. Names the files there, then the
  // group starts.
  HRESULT StartSession(IUnknown* environment, ILogStream* log) override;

 private:
  std::vector<std::string> files_;
};

}  // namespace netimport
