/*
 * Turns a SessionSource into a list of sessions along one of two paths: a named job is loaded and
 * its GPS observations collected, otherwise RINEX files are imported into a new job and one
 * observation is built over them. Both paths fill the same base and rover lists, so a command can
 * walk the pairs without knowing where they came from. Held keeps the environment, the job and the
 * imported objects, and the sessions hold references into them, so the sessions are dropped first.
 * Open reports failure by returning false, and the name helpers at the end read from occupations
 * it has gathered.
 */
#include "tools/resultsprobe/probe_sessions.h"

#include "platform/com/registry.h"
#include "platform/framework/environment.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/objects/host_raw_data.h"
#include "platform/host/objects/host_rinex_import.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_file.h"

namespace resultsprobe {

namespace {

namespace fs = std::filesystem;

// The ids are read against the object in hand: 2 and 51 are asked of an occupation, 3 and 4 of an
// observation.
constexpr int32_t kPropPoint = 2, kPropStartPoint = 3, kPropEndPoint = 4, kPropSourceRecord = 51;
constexpr int32_t kPropBaseOccupations = 55, kPropRoverOccupations = 56;

// Keeps the set's order but skips entries that come back empty, so the result can be shorter than
// the set's count.
std::vector<ComPtr<IPropertyObject>> Members(IPropertyObject* object, int32_t set) {
  std::vector<ComPtr<IPropertyObject>> members;
  const TComPropertyObjectSet members_set(object, set, nullptr);
  for (uint32_t i = 0; i < members_set.count(); ++i)
    if (TComPropertyObject member = members_set.get_at(i)) members.emplace_back(member.get());
  return members;
}

// Its name, else "START-END" by the names of its points (a built vector
// has no name of its own).
std::string ObservationName(IPropertyObject* observation) {
  std::string name = kvhost::TextOf(observation, 1);
  if (!name.empty()) return name;
  ComPtr<IPropertyObject> start, end;
  // Success is judged by the pointers: one left empty gives "?", so a start point named 0759
  // without an end point reads "0759-?".
  observation->get_Object(kPropStartPoint, &start, 0);
  observation->get_Object(kPropEndPoint, &end, 0);
  return (start ? kvhost::TextOf(start.Get(), 1) : "?") + "-" + (end ? kvhost::TextOf(end.Get(), 1) : "?");
}

}  // namespace

// The host objects behind the sessions: a job file's project, or the host
// model's own job with what the imports made.
struct ProbeSessions::Held {
  // Members are destroyed in reverse order, so the environment, declared first, is released after
  // the jobs and objects made in it.
  ComPtr<IUnknown> environment;
  std::optional<kvhost::Job> job_file;
  THostFixture imported;
  ComPtr<IPropertyObject> job;
};

ProbeSessions::ProbeSessions() : held_(std::make_unique<Held>()) {}

ProbeSessions::~ProbeSessions() {
  // The sessions' references go before the holder; resetting the holder first would leave them
  // pointing at objects whose environment had been released.
  sessions_.clear();
  held_.reset();
}

bool ProbeSessions::Open(const SessionSource& source, std::ostream& err) {
  // A job name decides the path alone: with one set, the base, rover and navigation lists are not
  // looked at here.
  if (!source.job.empty()) {
    if (!source.registry.empty() && FAILED(kv::SetRegistryFile(source.registry))) {
      err << "resultsprobe: cannot use the registry " << source.registry << "\n";
      return false;
    }
    if (FAILED(KVCoGetRootEnvironment(&held_->environment))) {
      err << "resultsprobe: cannot start the host\n";
      return false;
    }
    kvhost::ProgressDisplay progress(err, kvhost::ProgressDisplay::Mode::kQuiet);
    if (FAILED(kvhost::LoadJob(held_->environment.Get(), source.job, kvhost::kLoadForReading, progress,
                               &held_->job_file, err)))
      return false;
    // An observation without base occupations is skipped before its name is compared, since it can
    // form no pair. One without rovers is kept, and several of the same name all become sessions.
    for (const auto& member : kvhost::MembersOf(held_->job_file->get())) {
      if (member->is_GUID(CLSID_HostGpsObservation) != S_OK) continue;
      std::vector<ComPtr<IPropertyObject>> bases = Members(member.Get(), kPropBaseOccupations);
      if (bases.empty()) continue;
      const std::string name = ObservationName(member.Get());
      if (!source.observation.empty() && name != source.observation) continue;
      sessions_.push_back({name, member, std::move(bases), Members(member.Get(), kPropRoverOccupations)});
    }
    // Finding nothing counts as failure, so a mistyped --observation gives an error instead of
    // empty output.
    if (sessions_.empty()) {
      err << "resultsprobe: " << source.job << " holds no GPS observation"
          << (source.observation.empty() ? "" : " named " + source.observation) << "\n";
      return false;
    }
    return true;
  }

  RegisterHostObjectModel();
  if (FAILED(KVCoCreateEnvironment(true, &held_->environment)) ||
      FAILED(KVCoGetNewObj(CLSID_HostJob, held_->environment.Get(), &held_->job)) || !held_->job) {
    err << "resultsprobe: cannot make a job of the host model\n";
    return false;
  }
  held_->imported.Adopt(held_->job.Get());
  ProbeSession session{"rinex", {}, {}, {}};
  // Imports one file and appends its occupations to the given list. The extra navigation files
  // join those found beside each file, so with two --base files and one --nav, that file is read
  // for both.
  const auto import = [&](const std::string& file, std::vector<ComPtr<IPropertyObject>>* into) {
    std::vector<fs::path> navigation = NavigationFilesBeside(file);
    for (const std::string& extra : source.navigation) navigation.emplace_back(extra);
    kv::gnssraw::RinexSource texts;
    std::string error;
    if (!ReadRinexFiles(file, navigation, &texts, &error)) {
      err << "resultsprobe: " << error << "\n";
      return false;
    }
    POExecutionContext context;
    if (FAILED(context.Init("Import", held_->environment.Get(), true))) {
      err << "resultsprobe: cannot open an execution context\n";
      return false;
    }
    RinexImportResult result;
    const HRESULT hr = ImportRinexSource(held_->job.Get(), held_->environment.Get(), texts, &context, &result);
    context.Release(true, false);
    // What the import made is adopted before its result is checked, so objects from a partly
    // failed import are held too.
    if (result.source_record) held_->imported.Adopt(result.source_record.Get());
    for (const auto& occupation : result.occupations) {
      held_->imported.Adopt(occupation.Get());
      ComPtr<IPropertyObject> linked;
      // Here 3 is asked of an occupation, so it is not the observation's start point that
      // kPropStartPoint names.
      for (int32_t id : {2, 3})
        if (occupation->get_Object(id, &linked, 0) == S_OK && linked) held_->imported.Adopt(linked.Get());
      into->push_back(occupation);
    }
    // A successful result without occupations is refused as well, because the session would gain
    // nothing from that file.
    if (FAILED(hr) || result.occupations.empty()) {
      err << "resultsprobe: " << file << ": nothing imported" << (result.refusal.empty() ? "" : ": " + result.refusal)
          << "\n";
      return false;
    }
    return true;
  };
  // The session stays local until everything has succeeded, so a failure at any file leaves the
  // list of sessions empty.
  for (const std::string& file : source.base)
    if (!import(file, &session.bases)) return false;
  for (const std::string& file : source.rover)
    if (!import(file, &session.rovers)) return false;
  // A GPS observation over the imported occupations, as a job would hold
  // one, for the computations that take an observation.
  if (FAILED(KVCoGetNewObj(CLSID_HostGpsObservation, held_->environment.Get(), &session.observation)) ||
      !session.observation) {
    err << "resultsprobe: cannot make a GPS observation of the host model\n";
    return false;
  }
  held_->imported.Adopt(session.observation.Get());
  // The observation's sets get the same occupation objects as the session's lists. DopsCommand
  // looks its epochs up by those pointers, so copies here would not match.
  for (const auto& [members, occupations] : {std::pair{kPropBaseOccupations, &session.bases},
                                             std::pair{kPropRoverOccupations, &session.rovers}})
    for (const auto& occupation : *occupations)
      TComPropertyObjectSet(session.observation.Get(), members, nullptr).insert_ex(occupation.Get(), false, nullptr, -1);
  sessions_.push_back(std::move(session));
  return true;
}

// The pointer is borrowed from the holder and must not be used after this object is gone;
// DopsCommand declares its run after the sessions for that order.
IPropertyObject* ProbeSessions::Project() const {
  return held_->job_file ? held_->job_file->get() : nullptr;
}

std::string OccupationName(IPropertyObject* occupation) {
  ComPtr<IPropertyObject> point;
  if (occupation->get_Object(kPropPoint, &point, 0) != S_OK || !point) return "?";
  return kvhost::TextOf(point.Get(), 1);
}

std::vector<std::string> OccupationNavigation(IPropertyObject* occupation) {
  ComPtr<IPropertyObject> record;
  kv::gnssraw::RinexSource source;
  std::vector<std::string> names;
  // A missing or unreadable record gives an empty list, not an error; SlotsCommand prints that as
  // "-".
  if (occupation->get_Object(kPropSourceRecord, &record, 0) == S_OK && record && ReadRinexSource(record.Get(), &source))
    for (const auto& file : source.navigation) names.push_back(file.name);
  return names;
}

}  // namespace resultsprobe
