// The job's rights (who may log in to its server) as a session changes
// them: by `grant`, by `user remove` (which deletes his rights), or in a
// dialog its answers drive. A right lives in the job, and a job is saved
// only by a `save` line; a right that stayed in memory would be lost at
// any other end, and a removed user's right left in the file would let a
// new account of his name in at the next start. So a changed right is
// written to the job's file when it is made, by saving the job, where the
// job holds no other unsaved change: the session never saves a change it
// was not asked to save. Imported change files waiting in the job's
// ".data/in.buffer" are such a change (a save moves them on to
// ".data/in.history", and the next start imports them again only while
// the job on disk lacks them), and so is anything an execution context
// changed in the job other than its rights. The server switch (`server on`)
// is no such change: the file keeps the switch it holds, whatever the
// session switched. Where the right cannot be written, the line says that
// it is not yet saved, and the session's end names every right not saved.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/framework/property_object.h"

namespace kvhost {

struct SessionState;

class JobRights {
 public:
  JobRights();
  ~JobRights();
  JobRights(const JobRights&) = delete;
  JobRights& operator=(const JobRights&) = delete;

  // Starts watching the job of `environment`, as its file `job_file` holds
  // it now (just loaded).
  HRESULT Open(IUnknown* environment, IPropertyObject* job, const std::string& job_file);

  // After a line that held: rights that differ from the job's file are
  // written now, unless the job holds another unsaved change; then, for a
  // right this line changed, a warning on standard error (`where` names the
  // line) says it is not yet saved. The answer is why the line fails: the
  // job could not be written to keep a right this line changed (empty when
  // it was, or needed not be; rights of earlier lines that still cannot be
  // written fail no later line).
  std::string KeepChanged(SessionState& state, const std::string& where);

  // The job's own file was saved whole.
  void Saved();

  // The rights that differ from the job's file, in words ("carol's right
  // given", "mallory's right deleted"); none when all are saved.
  std::vector<std::string> Unsaved() const;

  // At the session's end: the rights not saved, named on standard error and
  // in the host's log under the remote server's section.
  void NameUnsaved(SessionState& state) const;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace kvhost
