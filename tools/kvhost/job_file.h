// Job files for kvhost's commands: a new job, loading and saving one with
// its progress on standard error (through the project module's exported
// Load and Save, which take a progress callback), and failures said in
// words: "kvhost: x.kvp: cannot load the job: ... (0x80030002)".
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/framework/property_object.h"
#include "platform/storage/storage.h"
#include "tools/kvhost/progress.h"

namespace kvhost {

// One job opened by kvhost: closed and taken apart when it goes, as the
// host does when it closes a job, so objects that refer to one another are
// freed.
class Job {
 public:
  explicit Job(ComPtr<IPropertyObject> project) : project_(std::move(project)) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job();
  IPropertyObject* get() const { return project_.Get(); }

 private:
  ComPtr<IPropertyObject> project_;
};

// Storage modes of a load: reading while others may read too, or reading
// and writing back into the same file (import --into).
inline constexpr uint32_t kLoadForReading = STGM_READ | STGM_SHARE_DENY_WRITE;
inline constexpr uint32_t kLoadForUpdate = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// A new, empty job object (not yet a file).
HRESULT NewJob(IUnknown* environment, std::optional<Job>* out, std::ostream& err);
// A new job with the defaults every new job has (the project's Load of no
// file, and its kind); the layer "0" is AddJobContent's.
HRESULT NewEmptyJob(IUnknown* environment, std::optional<Job>* out, std::ostream& err);
HRESULT LoadJob(IUnknown* environment, const std::string& file, uint32_t mode, ProgressDisplay& progress,
                std::optional<Job>* out, std::ostream& err);
// Saves the job as `file`; the job's own file when that is its name. Any
// other file is new, and never put over one that is there or that another
// program makes meanwhile, unless `replace` (--force) says so.
HRESULT SaveJob(IPropertyObject* job, const std::string& file, ProgressDisplay& progress, std::ostream& err,
                bool replace = false);

// The classes this build does not know whose objects the job's file held:
// the job keeps them as stored and its saves write them back, but they
// cannot be carried into another job.
struct UnknownClass {
  std::string name;
  uint32_t count = 0;
};
std::vector<UnknownClass> UnknownClassesOf(IPropertyObject* job);
// "4 objects of the class HostLevelObservation", classes joined by "and".
std::string UnknownObjectsText(const std::vector<UnknownClass>& classes);

}  // namespace kvhost
