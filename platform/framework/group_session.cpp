#include "platform/framework/group_session.h"

#include <algorithm>
#include <utility>

class TGroupEngineSessionImpl::ListLock {
 public:
  explicit ListLock(TGroupEngineSessionImpl* group) : group_(group) { group_->Lock(); }
  ~ListLock() { group_->Unlock(); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  TGroupEngineSessionImpl* group_;
};

HRESULT TGroupEngineSessionImpl::Init(int32_t mode) {
  if (mode != kStopAtFirstFailure && mode != kRunEveryChild) return E_INVALIDARG;
  mode_ = mode;
  return S_OK;
}

HRESULT TGroupEngineSessionImpl::InsertSession(IEngineSession* session, bool) {
  if (session == nullptr) return E_POINTER;
  ListLock lock(this);
  children_.push_back({ComPtr<IEngineSession>(session), false});
  return S_OK;
}

void TGroupEngineSessionImpl::SetFinalText(const YString& text) {
  std::lock_guard lock(text_mutex_);
  final_text_ = text;
}

void TGroupEngineSessionImpl::SetStatusText(const YString& text) {
  std::lock_guard lock(text_mutex_);
  status_text_ = text;
}

size_t TGroupEngineSessionImpl::ChildCount() {
  ListLock lock(this);
  return children_.size();
}

HRESULT TGroupEngineSessionImpl::StartSession(IUnknown* environment, ILogStream* log) {
  environment_ = environment;
  log_ = log;
  HRESULT hr = PrepareSession();
  if (hr != S_OK) return hr;
  started_ = true;
  Step();
  return S_OK;
}

bool TGroupEngineSessionImpl::Done() {
  ListLock lock(this);
  return stopped_ || current_ >= children_.size();
}

void TGroupEngineSessionImpl::Step() {
  // A child's Commit may call back into the group; only the outer call steps.
  if (!started_ || stepping_) return;
  stepping_ = true;
  while (!stopped_) {
    ComPtr<IEngineSession> child;
    bool started = false;
    {
      ListLock lock(this);
      if (current_ >= children_.size()) break;
      child = children_[current_].session;
      started = std::exchange(children_[current_].started, true);
    }
    if (!started) {
      current_percent_ = 0;
      const HRESULT hr = child->StartSession(environment_.Get(), log_.get());
      // Any answer but S_OK means nothing runs: a failure, or success with
      // nothing to commit (kSessionNothingToCommit, "nothing to process").
      if (hr != S_OK) {
        EndCurrentChild(child.Get(), hr, false, FAILED(hr));
        continue;
      }
    }
    // Finished first, then the state: read the other way round, a worker
    // ending in between would leave a stale "working" to decide the commit.
    const bool finished = child->IsFinished() == S_OK;
    uint8_t percent = 0;
    const HRESULT state = child->GetProgressState(&percent);
    current_percent_ = std::min<uint8_t>(percent, 100);
    if (!finished && state != kSessionGoesOn) break;
    const bool commit = state == S_OK || state == kSessionGoesOn;
    const HRESULT ended = child->EndSession(commit);
    if (ended == kSessionGoesOn) break;  // the child works on; poll it again
    const bool failed = !commit || FAILED(ended);
    EndCurrentChild(child.Get(), FAILED(ended) ? ended : state, commit, failed);
  }
  stepping_ = false;
}

void TGroupEngineSessionImpl::EndCurrentChild(IEngineSession* child, HRESULT result, bool committed, bool failed) {
  BSTR text = nullptr;
  if (SUCCEEDED(child->GetFinalText(&text)) && text != nullptr) {
    if (SysStringLen(text) > 0) log_.Message(Utf16ToUtf8(text), kLogInfo);
    SysFreeString(text);
  }
  {
    ListLock lock(this);
    children_[current_].session.Reset();  // ended children are let go, as the host does
    ++current_;
    if (failed && failure_ == S_OK) failure_ = result;
    if (failed && mode_ == kStopAtFirstFailure) stopped_ = true;
  }
  current_percent_ = 0;
  ChildEnded(child, committed, failed);
}

HRESULT TGroupEngineSessionImpl::GetProgressState(uint8_t* percent) {
  if (percent == nullptr) return E_POINTER;
  Step();
  ListLock lock(this);
  const size_t count = children_.size();
  const bool done = stopped_ || current_ >= count;
  if (done || count == 0) {
    *percent = 100;
  } else {
    *percent = static_cast<uint8_t>(std::min<size_t>(100, (current_ * 100 + current_percent_) / count));
  }
  if (!started_ || !done) return kSessionWorking;
  return mode_ == kRunEveryChild ? S_OK : failure_;
}

HRESULT TGroupEngineSessionImpl::GetStatusText(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  ComPtr<IEngineSession> child;
  {
    ListLock lock(this);
    if (current_ < children_.size() && children_[current_].started) child = children_[current_].session;
  }
  if (child && SUCCEEDED(child->GetStatusText(text))) return S_OK;
  std::lock_guard lock(text_mutex_);
  return kv::TextToBstr(status_text_, text);
}

HRESULT TGroupEngineSessionImpl::GetFinalText(BSTR* text) {
  std::lock_guard lock(text_mutex_);
  return kv::TextToBstr(final_text_, text);
}

HRESULT TGroupEngineSessionImpl::IsFinished() {
  Step();
  return started_ && Done() ? S_OK : S_FALSE;
}

HRESULT TGroupEngineSessionImpl::EndSession(BOOL commit) {
  if (commit) {
    const HRESULT hr = Commit();
    // Commit may have set up a further stage of children.
    if (FAILED(hr) || Done()) return hr;
    return kSessionGoesOn;
  }
  for (;;) {
    ComPtr<IEngineSession> child;
    {
      ListLock lock(this);
      stopped_ = true;
      if (current_ >= children_.size()) break;
      child = std::move(children_[current_].session);
      ++current_;
    }
    child->EndSession(false);
  }
  return Revert();
}
