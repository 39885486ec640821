// Execution contexts: the unit of one user-visible change. Every change made
// in a context is recorded (for rollback and for one undo step on commit)
// and entered in the context's events map; a committed close lets the
// environment's agents react inside the same step.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/framework/events_mask.h"
#include "platform/framework/property_object.h"

class TEnvironment;
struct IOleUndoManager;

struct IOleUndoUnit : IUnknown {
  // Undoes the unit; what that changes is recorded in the current context.
  virtual HRESULT Do(IOleUndoManager* manager) = 0;
  virtual HRESULT GetDescription(YString* text) = 0;
};
KV_DEFINE_IID(IOleUndoUnit, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1010");

struct IOleUndoManager : IUnknown {
  // Into the current context of this manager's environment, else one step.
  virtual HRESULT Add(IOleUndoUnit* unit) = 0;
  virtual HRESULT UndoTo(IOleUndoUnit* unit) = 0;  // null: the last step
  virtual HRESULT RedoTo(IOleUndoUnit* unit) = 0;  // null: the last undone step
  virtual uint32_t GetStepCount(BOOL redo) = 0;
  virtual HRESULT GetStepName(BOOL redo, uint32_t from_last, YString* name) = 0;
};
KV_DEFINE_IID(IOleUndoManager, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1011");

// The events of one context for the objects of one class (bases and
// aggregates included): one entry per object, in first-touch order.
struct IObjectSetEventsMap : IUnknown {
  virtual HRESULT HasAnyEvent(const int32_t* codes, uint32_t n) = 0;  // S_OK or S_FALSE
  virtual void Reset() = 0;
  virtual bool IsValid() = 0;
  virtual void Next() = 0;
  virtual IPropertyObject* CurrentObject() = 0;
  virtual const TEventsMask* CurrentMask() = 0;
  // The object property code referred to before its first change here.
  virtual IPropertyObject* CurrentOldObject(int32_t code) = 0;
  virtual uint32_t Count() = 0;
};
KV_DEFINE_IID(IObjectSetEventsMap, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1012");

class POExecutionContext {
 public:
  POExecutionContext();
  ~POExecutionContext();  // an unreleased context rolls back
  POExecutionContext(const POExecutionContext&) = delete;
  POExecutionContext& operator=(const POExecutionContext&) = delete;

  // Takes the environment's undo manager; open: current at once.
  HRESULT Init(const YString& caption, IUnknown* environment, bool open);
  // With an undo manager of the caller's choice (none: no undo step).
  HRESULT Init(const YString& caption, IOleUndoManager* manager, IUnknown* environment, bool open);
  // Makes the context the innermost one of the thread; Close undoes that.
  HRESULT Open(bool notify);
  HRESULT Close();
  // Ends the context: commit runs the agents and closes one undo step;
  // otherwise the recorded changes are undone in reverse and the events
  // dropped. The second flag is not used.
  HRESULT Release(bool commit, bool unused);
  // Lets the agents see the events so far, then starts a fresh map.
  HRESULT SendPendingEvents();

  const YString& GetCaption() const { return caption_; }
  IOleUndoManager* GetUndoManager() const { return manager_.Get(); }
  TEnvironment* GetEnvironment() const { return environment_; }
  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  bool IsReleased() const { return released_; }

  HRESULT GetEventsMap(const GUID* clsid, IObjectSetEventsMap** out);

  // The single change path.
  void AddUnit(IOleUndoUnit* unit);
  void AddEvent(IPropertyObject* object, int32_t code, IPropertyObject* old_reference);
  uint32_t UnitCount() const { return static_cast<uint32_t>(units_.size()); }

  // Undo and redo run in a context of this kind: units only collected.
  enum class Kind { kNormal, kReplay };
  void SetKind(Kind kind) { kind_ = kind; }
  std::vector<ComPtr<IOleUndoUnit>> TakeUnits();

  struct EventEntry {
    ComPtr<IPropertyObject> object;
    TEventsMask mask;
    std::vector<std::pair<int32_t, ComPtr<IPropertyObject>>> old_references;
  };

 private:
  void RunAgents();
  void Rollback();
  void ClearEvents();
  YString caption_;
  ComPtr<IOleUndoManager> manager_;
  ComPtr<IUnknown> environment_holder_;
  TEnvironment* environment_ = nullptr;
  std::vector<ComPtr<IOleUndoUnit>> units_;
  std::vector<EventEntry> events_;
  std::unordered_map<IPropertyObject*, size_t> event_index_;  // an object's entry in events_
  uint32_t flags_ = 0;
  int open_count_ = 0;
  bool released_ = true;
  Kind kind_ = Kind::kNormal;
};

// The innermost context of the calling thread (none on a worker thread that
// opened none).
POExecutionContext* CurrentContext();
// Whether changes now send posts (true unless a scope turned them off).
bool CurrentNotify();
// Whether changes now are first-time changes that listeners should act on:
// notices are on and no rollback, undo or redo is replaying changes.
bool CurrentNotifyF();
// 0 normal, 1 a context is closing (agents run), 2 an environment opens.
int32_t CurrentContextMode();

// Sets the current context and notify flag for its lifetime.
class CurrentContextState {
 public:
  CurrentContextState(POExecutionContext* ctx, bool notify);
  ~CurrentContextState();
  CurrentContextState(const CurrentContextState&) = delete;
  CurrentContextState& operator=(const CurrentContextState&) = delete;
};

namespace yqcom_detail {
void PushFrame(POExecutionContext* ctx, bool notify, bool forward);
void PopFrame();
void SetMode(int32_t mode);
}  // namespace yqcom_detail
