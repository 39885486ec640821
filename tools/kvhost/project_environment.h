// A job opened in an environment of its own, as the host opens a project:
// every registered command of the loaded modules is made first, so that the
// engines hear of the new environment and register their agents there, and
// those agents then see what the command does to the job (an import, a
// run). Sessions that agents or commands hand to the host are awaited before
// the job is saved.
#pragma once

#include <ostream>

#include "platform/com/com.h"
#include "platform/framework/property_object.h"
#include "tools/kvhost/progress.h"

namespace kvhost {

class ProjectEnvironment {
 public:
  ProjectEnvironment() = default;
  ProjectEnvironment(const ProjectEnvironment&) = delete;
  ProjectEnvironment& operator=(const ProjectEnvironment&) = delete;
  // Drops the agents and tells the job it has no environment any more.
  ~ProjectEnvironment();

  // Opens the environment of `job` below `root`; a command class that
  // cannot be made is named in a warning and left out.
  HRESULT Open(IUnknown* root, IPropertyObject* job, std::ostream& err);
  IUnknown* get() const { return environment_.Get(); }

  // Pumps until no session handed to the host (in this environment or its
  // root) is running; a stop signal cancels them. The running sessions'
  // status goes to `progress`.
  void WaitForHandedSessions(ProgressDisplay& progress);

 private:
  ComPtr<IUnknown> root_;
  ComPtr<IUnknown> environment_;
  ComPtr<IPropertyObject> job_;
};

}  // namespace kvhost
