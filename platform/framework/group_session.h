// A session made of child sessions, run one after another in the order
// they were inserted. It has no thread of its own: every step happens when
// the host polls it on the user-interface thread. Child k is started, polled
// and ended by the host's rule (commit when its state is S_OK or
// kSessionGoesOn; polled on while EndSession answers kSessionGoesOn) before
// child k+1 starts, so a later child sees what earlier ones committed, and a
// child's Commit may insert the next children.
//
// Init(mode): 0 (the default) stops at the first child that fails or ends
// without commit, and the group answers that child's state; 1 runs every
// child whatever the others did, and the group answers S_OK.
//
// A module's group derives from it and a COM object root and routes the
// Lock/Unlock hooks (which guard the child list) to the root's critical
// section.
#pragma once

#include <mutex>
#include <vector>

#include "platform/framework/engine_session.h"

class TGroupEngineSessionImpl : public IEngineSession {
 public:
  static constexpr int32_t kStopAtFirstFailure = 0;
  static constexpr int32_t kRunEveryChild = 1;

  TGroupEngineSessionImpl() = default;
  virtual ~TGroupEngineSessionImpl() = default;

  HRESULT Init(int32_t mode);
  // Appends a child; before the start or from a child's Commit (any thread).
  // No caller passes true as the second argument; it has no effect here.
  HRESULT InsertSession(IEngineSession* session, bool unused);
  void SetFinalText(const YString& text);

  HRESULT StartSession(IUnknown* environment, ILogStream* log) override;
  // Steps the children; the progress is (ended children × 100 + the current
  // child's per cent) / children.
  HRESULT GetProgressState(uint8_t* percent) override;
  // The current child's status text, else the group's own.
  HRESULT GetStatusText(BSTR* text) override;
  HRESULT GetFinalText(BSTR* text) override;
  HRESULT IsFinished() override;
  // Commit: the group's Commit; kSessionGoesOn when it left children to run.
  // Revert: stops the running child, reverts it and every child not ended
  // yet, then the group's Revert.
  HRESULT EndSession(BOOL commit) override;

  size_t ChildCount();
  void SetStatusText(const YString& text);
  IUnknown* Environment() const { return environment_.Get(); }
  const TComLogStream& LogStream() const { return log_; }

 protected:
  virtual void Lock() { list_mutex_.lock(); }
  virtual void Unlock() { list_mutex_.unlock(); }
  virtual HRESULT PrepareSession() { return S_OK; }
  virtual HRESULT Commit() { return S_OK; }
  virtual HRESULT Revert() { return S_OK; }
  // Told on the host's thread as each child is let go in its turn:
  // `committed` when its end was a commit, `failed` when it failed (in
  // mode 0 the group then stops). A child that would not start (its
  // StartSession answered anything but S_OK) ends neither committed nor,
  // unless it answered a failure, failed. Not told of the children a
  // revert of the group lets go.
  virtual void ChildEnded([[maybe_unused]] IEngineSession* child, [[maybe_unused]] bool committed,
                          [[maybe_unused]] bool failed) {}

 private:
  struct Child {
    ComPtr<IEngineSession> session;
    bool started = false;
  };
  class ListLock;

  // Starts, polls and ends children until one is still working.
  void Step();
  void EndCurrentChild(IEngineSession* child, HRESULT result, bool committed, bool failed);
  bool Done();

  int32_t mode_ = kStopAtFirstFailure;
  std::vector<Child> children_;
  size_t current_ = 0;  // the first child not ended
  uint8_t current_percent_ = 0;
  HRESULT failure_ = S_OK;
  bool stopped_ = false;  // a failure ended the run (mode 0)
  bool started_ = false;
  bool stepping_ = false;
  ComPtr<IUnknown> environment_;
  TComLogStream log_;
  std::recursive_mutex list_mutex_;
  std::mutex text_mutex_;
  YString status_text_;
  YString final_text_;
};
