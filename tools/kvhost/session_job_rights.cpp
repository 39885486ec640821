#include "tools/kvhost/session_job_rights.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "collaboration/VumoData.h"
#include "platform/framework/context_listener.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/log_stream.h"
#include "platform/host/host_environment.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/session_script.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace {

// The property of a job and of its objects that names their owner (a
// job's: its members).
constexpr int32_t kOwner = 50;
// How far up an owner chain an object of the job may sit.
constexpr int kOwnerDepth = 64;

// A job's rights: how many rights of each name, with their words.
using Rights = std::map<std::string, std::vector<uint32_t>>;

Rights RightsOf(IPropertyObject* job) {
  Rights rights;
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(job->get_Members(kRemoteFolder, &CLSID_RemoteUsersRights, &set)) || !set) return rights;
  for (uint32_t i = 0; i < set->count(); ++i) {
    ComPtr<IPropertyObject> right;
    if (set->get_at(i, &right) != S_OK || !right) continue;
    uint32_t word = 0;
    right->get_Value_raw(kRemoteRights, &word, 0);
    rights[TextOf(right.Get(), kRemoteName)].push_back(word);
  }
  for (auto& [name, words] : rights) std::sort(words.begin(), words.end());
  return rights;
}

// "carol's right given", "mallory's right deleted", "bob's right changed".
std::vector<std::string> Differences(const Rights& saved, const Rights& now) {
  std::vector<std::string> words;
  for (const auto& [name, was] : saved) {
    const auto is = now.find(name);
    if (is == now.end()) words.push_back(name + "'s right deleted");
    else if (is->second != was) words.push_back(name + "'s right changed");
  }
  for (const auto& [name, is] : now)
    if (saved.count(name) == 0) words.push_back(name + "'s right given");
  return words;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

bool Same(IPropertyObject* a, IPropertyObject* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a == b || (a->GetMapObject() != nullptr && a->GetMapObject() == b->GetMapObject());
}

// The users store's objects and the job's rights are no other change of
// the job.
bool IsRemoteUsersObject(IPropertyObject* object) {
  return object->is_GUID(CLSID_RemoteUsersRights) == S_OK || object->is_GUID(CLSID_RemoteUser) == S_OK ||
         object->is_GUID(CLSID_RemoteUsersGroup) == S_OK;
}

}  // namespace

struct JobRights::Watch final : TContextListener {
  IUnknown* environment = nullptr;
  IPropertyObject* job = nullptr;
  std::string job_file;
  ComPtr<IEnvironmentAgentImpl> agent;
  Rights in_file;
  Rights seen;
  uint32_t server_type_in_file = 0;
  // What an execution context changed in the job since its file was
  // written: the context's caption, empty while nothing did.
  std::string changed_by;
  // The last write of the rights failed (a full disk): a line that changes
  // no right does not try again, as that failure would be no failure of
  // its own; the next line that changes one, a `save` and the end do.
  bool write_failed = false;

  ~Watch() {
    if (agent) agent->Close();
  }

  uint32_t ServerType() const {
    uint32_t type = 0;
    job->get_Value_raw(kServerTypeProperty, &type, 0);
    return type;
  }

  // Whether the object is the job's, at any depth: its owner chain reaches
  // the job, or (an object the context took out of it) its owner before the
  // context did.
  bool OfTheJob(IPropertyObject* object, IPropertyObject* old_owner) const {
    if (Same(old_owner, job)) return true;
    ComPtr<IPropertyObject> at(object);
    for (int depth = 0; depth < kOwnerDepth && at; ++depth) {
      ComPtr<IPropertyObject> owner;
      if (FAILED(at->get_Object(kOwner, &owner, 0)) || !owner) return false;
      if (Same(owner.Get(), job)) return true;
      at = owner;
    }
    return false;
  }

  HRESULT OnContextClosed(POExecutionContext* ctx) override {
    if (ctx == nullptr || !changed_by.empty()) return S_OK;
    ComPtr<IObjectSetEventsMap> map;
    if (ctx->GetEventsMap(nullptr, &map) != S_OK || !map) return S_OK;
    for (map->Reset(); map->IsValid(); map->Next()) {
      IPropertyObject* object = map->CurrentObject();
      const TEventsMask* mask = map->CurrentMask();
      if (object == nullptr || mask == nullptr || IsRemoteUsersObject(object)) continue;
      bool other = false;
      if (Same(object, job)) {
        // Its members coming and going are judged by the members' own
        // events; its server switch is none of the file's business.
        for (int32_t code = TEventsMask::kLowestCode; code <= TEventsMask::kHighestCode && !other; ++code)
          other = mask->IsEvent(code) && code != kOwner && code != kServerTypeProperty;
      } else {
        other = OfTheJob(object, map->CurrentOldObject(kOwner));
      }
      if (other) {
        changed_by = ctx->GetCaption().empty() ? std::string("a change") : "\"" + ctx->GetCaption() + "\"";
        return S_OK;
      }
    }
    return S_OK;
  }

  // Why the job cannot be saved for its rights alone, in words; empty when
  // it can.
  std::string OtherChange() const {
    // A session of work (the server's import of a change file) changes the
    // job when it commits: a save before then would write it half done.
    if (THostEnvironment* host = THostEnvironment::From(environment))
      if (host->Runner().RunningCount() > 0 || host->Root()->Runner().RunningCount() > 0)
        return "a session of work (an import) is under way in the job";
    const std::filesystem::path buffer = job_file + ".data/in.buffer";
    std::error_code ec;
    if (std::filesystem::is_directory(buffer, ec) && !std::filesystem::is_empty(buffer, ec) && !ec)
      return "imported change files wait in " + buffer.string() + " until the job is saved";
    if (!changed_by.empty()) return "the job holds another unsaved change (" + changed_by + ")";
    return {};
  }

  // Saves the job as its file holds the server switch.
  HRESULT SaveRights(SessionState& state) {
    const uint32_t switched = ServerType();
    const bool differs = switched != server_type_in_file;
    if (differs) job->set_Value_raw(kServerTypeProperty, &server_type_in_file, sizeof server_type_in_file, 0, nullptr);
    const HRESULT hr = SaveJob(job, job_file, *state.progress, *state.err);
    if (differs) job->set_Value_raw(kServerTypeProperty, &switched, sizeof switched, 0, nullptr);
    return hr;
  }
};

JobRights::JobRights() = default;
JobRights::~JobRights() = default;

HRESULT JobRights::Open(IUnknown* environment, IPropertyObject* job, const std::string& job_file) {
  watch_ = std::make_unique<Watch>();
  watch_->environment = environment;
  watch_->job = job;
  watch_->job_file = job_file;
  watch_->in_file = watch_->seen = RightsOf(job);
  watch_->server_type_in_file = watch_->ServerType();
  HRESULT hr = IEnvironmentAgentImpl::Create(&watch_->agent);
  if (SUCCEEDED(hr)) hr = watch_->agent->Init(watch_.get(), environment);
  return hr;
}

std::string JobRights::KeepChanged(SessionState& state, const std::string& where) {
  if (!watch_) return {};
  const Rights now = RightsOf(watch_->job);
  const bool changed_here = now != watch_->seen;
  watch_->seen = now;
  if (now == watch_->in_file) return {};
  const std::vector<std::string> unsaved = Differences(watch_->in_file, now);
  if (const std::string why = watch_->OtherChange(); !why.empty()) {
    if (changed_here)
      Warn(*state.err, where + ": " + Joined(unsaved) + ": not yet saved: " + why + "; a `save` line keeps it");
    return {};
  }
  if (watch_->write_failed && !changed_here) return {};
  const HRESULT hr = watch_->SaveRights(state);
  watch_->write_failed = FAILED(hr);
  // A stop signal abandoned the save: the session's end names the rights.
  if (hr == E_ABORT && StopRequested()) return {};
  // Rights that an earlier line changed fail no later line when they still
  // cannot be written: the session's end names them.
  if (FAILED(hr) && !changed_here) return {};
  // The right holds in the job as the line made it (a server admits by
  // it), as one not yet saved does.
  if (FAILED(hr))
    return Joined(unsaved) + ", but the job " + state.job_file + " could not be written to keep it: " + ReasonOf(hr) +
           " (" + Hex(hr) + "); it holds in this session, a `save` line keeps it, and the session's end "
           "names it while it is not saved";
  NoteFileWritten(state.job_file);
  Saved();
  return {};
}

void JobRights::Saved() {
  if (!watch_) return;
  watch_->in_file = watch_->seen = RightsOf(watch_->job);
  watch_->server_type_in_file = watch_->ServerType();
  watch_->changed_by.clear();
  watch_->write_failed = false;
}

std::vector<std::string> JobRights::Unsaved() const {
  if (!watch_) return {};
  return Differences(watch_->in_file, RightsOf(watch_->job));
}

void JobRights::NameUnsaved(SessionState& state) const {
  const std::vector<std::string> unsaved = Unsaved();
  if (unsaved.empty()) return;
  std::string text = "the job " + state.job_file + " was not saved with the rights changed in this session: " +
                     Joined(unsaved) + "; its next start does not know of them";
  if (const std::string why = watch_->OtherChange(); !why.empty()) text += " (" + why + ")";
  Warn(*state.err, text);
  THostEnvironment* host = THostEnvironment::From(state.root);
  ComPtr<ILogStream> server_log;
  if (host != nullptr && host->Log() != nullptr &&
      SUCCEEDED(host->Log()->CreateSubStream(kServerLogName, 0, &server_log)) && server_log) {
    std::string line = text;
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    server_log->Message(line + ".", kLogError, nullptr, nullptr, 0, nullptr);
  }
}

}  // namespace kvhost
