// The GPS occupations the probe works on, in the pairs the results code
// sees them: a saved job's GPS observations (their base occupations, set
// 55, and rover occupations, set 56), or RINEX observation files imported
// the way the host imports them into a job of the probe's own.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/framework/property_object.h"

namespace resultsprobe {

struct ProbeSession {
  std::string name;                     // the observation's name ("rinex" for imported files)
  ComPtr<IPropertyObject> observation;  // for imported files one of the probe's own over them
  std::vector<ComPtr<IPropertyObject>> bases, rovers;
};

// Where the occupations come from, as the command line gives it.
struct SessionSource {
  std::string registry;            // the host's registry (needed for --job)
  std::string job;                 // a saved job; or
  std::vector<std::string> base;   // RINEX observation files imported as base occupations
  std::vector<std::string> rover;  // ... and as rover occupations
  std::vector<std::string> navigation;  // navigation files added to every imported file
  std::string observation;         // only the job's observation of this name
};

// Keeps the host objects of the sessions alive and takes them apart at the
// end, as the host does when it closes a job.
class ProbeSessions {
 public:
  ProbeSessions();
  ~ProbeSessions();
  ProbeSessions(const ProbeSessions&) = delete;
  ProbeSessions& operator=(const ProbeSessions&) = delete;

  // False with the reason on `err` when the job or a file cannot be read.
  bool Open(const SessionSource& source, std::ostream& err);
  const std::vector<ProbeSession>& Sessions() const { return sessions_; }
  // The saved job's project (its coordinate systems); none for imported
  // files, whose points hold WGS84 positions.
  IPropertyObject* Project() const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  std::vector<ProbeSession> sessions_;
};

// "0759" (the occupation's point name), or "?" without a point.
std::string OccupationName(IPropertyObject* occupation);
// The navigation file names kept with the occupation's raw data.
std::vector<std::string> OccupationNavigation(IPropertyObject* occupation);

}  // namespace resultsprobe
