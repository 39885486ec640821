#include "platform/framework/execution_context.h"

#include <algorithm>
#include <type_traits>

#include "platform/framework/com_object.h"
#include "platform/framework/environment.h"
#include "platform/framework/undo_units.h"

namespace {

struct Frame {
  POExecutionContext* ctx;
  bool notify;
  bool forward;
};
// The frames of one thread, without a destructor: the C library ends a
// thread's objects before the program's static ones, and an object let go
// while those go still asks for its thread's context. Deep nesting spills
// to the heap, which is given back once the thread's frames are all gone.
class FrameStack {
 public:
  bool empty() const { return size_ == 0; }
  Frame& back() { return data()[size_ - 1]; }
  void push_back(const Frame& frame) {
    if (size_ == capacity_) Grow();
    data()[size_++] = frame;
  }
  void pop_back() {
    if (size_ > 0 && --size_ == 0) Shrink();
  }
  // The newest frame of ctx goes; those above it move down.
  void EraseNewest(const POExecutionContext* ctx) {
    Frame* f = data();
    for (size_t i = size_; i-- > 0;)
      if (f[i].ctx == ctx) {
        std::copy(f + i + 1, f + size_, f + i);
        pop_back();
        return;
      }
  }

 private:
  static constexpr size_t kInline = 16;
  Frame* data() { return heap_ != nullptr ? heap_ : inline_; }
  void Grow() {
    Frame* bigger = new Frame[capacity_ * 2];
    std::copy(data(), data() + size_, bigger);
    delete[] heap_;
    heap_ = bigger;
    capacity_ *= 2;
  }
  void Shrink() {
    delete[] heap_;
    heap_ = nullptr;
    capacity_ = kInline;
  }
  Frame inline_[kInline];
  Frame* heap_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = kInline;
};
static_assert(std::is_trivially_destructible_v<FrameStack>);

struct ThreadState {
  FrameStack frames;
  int32_t mode = 0;
};
// Every property write reads it: in the static TLS block, it is one
// instruction away instead of a call into the dynamic loader. This library
// is loaded with the program (the host and the tests link it), and the
// block is small enough for the loader's reserve should it ever be opened
// later.
thread_local ThreadState t_state __attribute__((tls_model("initial-exec")));

class TEventsMapImpl : public TComObjectRoot, public IObjectSetEventsMap {
 public:
  explicit TEventsMapImpl(std::vector<POExecutionContext::EventEntry> entries) : entries_(std::move(entries)) {}
  virtual ~TEventsMapImpl() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IObjectSetEventsMap>(this, iid, ppv);
  }
  HRESULT HasAnyEvent(const int32_t* codes, uint32_t n) override {
    TEventsMask wanted(codes, n);
    for (auto& e : entries_)
      if (e.mask & wanted) return S_OK;
    return S_FALSE;
  }
  void Reset() override { pos_ = 0; }
  bool IsValid() override { return pos_ < entries_.size(); }
  void Next() override {
    if (pos_ < entries_.size()) ++pos_;
  }
  IPropertyObject* CurrentObject() override { return IsValid() ? entries_[pos_].object.Get() : nullptr; }
  const TEventsMask* CurrentMask() override { return IsValid() ? &entries_[pos_].mask : nullptr; }
  IPropertyObject* CurrentOldObject(int32_t code) override {
    if (!IsValid()) return nullptr;
    for (auto& [c, old] : entries_[pos_].old_references)
      if (c == code) return old.Get();
    return nullptr;
  }
  uint32_t Count() override { return static_cast<uint32_t>(entries_.size()); }

 private:
  std::vector<POExecutionContext::EventEntry> entries_;
  size_t pos_ = 0;
};

}  // namespace

namespace yqcom_detail {
void PushFrame(POExecutionContext* ctx, bool notify, bool forward) {
  t_state.frames.push_back({ctx, notify, forward});
}
void PopFrame() {
  if (!t_state.frames.empty()) t_state.frames.pop_back();
}
void SetMode(int32_t mode) { t_state.mode = mode; }
}  // namespace yqcom_detail

POExecutionContext* CurrentContext() { return t_state.frames.empty() ? nullptr : t_state.frames.back().ctx; }
bool CurrentNotify() { return t_state.frames.empty() || t_state.frames.back().notify; }
bool CurrentNotifyF() { return CurrentNotify() && (t_state.frames.empty() || t_state.frames.back().forward); }
int32_t CurrentContextMode() { return t_state.mode; }

CurrentContextState::CurrentContextState(POExecutionContext* ctx, bool notify) {
  bool forward = t_state.frames.empty() || t_state.frames.back().forward;
  yqcom_detail::PushFrame(ctx, notify, forward);
}
CurrentContextState::~CurrentContextState() { yqcom_detail::PopFrame(); }

POExecutionContext::POExecutionContext() = default;

POExecutionContext::~POExecutionContext() {
  if (!released_) Release(false, false);
}

HRESULT POExecutionContext::Init(const YString& caption, IUnknown* environment, bool open) {
  TEnvironment* env = TEnvironment::From(environment);
  return Init(caption, env ? env->GetUndoManager() : nullptr, environment, open);
}

HRESULT POExecutionContext::Init(const YString& caption, IOleUndoManager* manager, IUnknown* environment,
                                 bool open) {
  if (!released_) return E_UNEXPECTED;
  caption_ = caption;
  manager_ = manager;
  environment_holder_ = environment;
  environment_ = TEnvironment::From(environment);
  released_ = false;
  flags_ = 0;
  return open ? Open(true) : S_OK;
}

HRESULT POExecutionContext::Open(bool notify) {
  if (released_) return E_UNEXPECTED;
  yqcom_detail::PushFrame(this, notify, true);
  ++open_count_;
  if (environment_) environment_->ContextOpened(this);
  return S_OK;
}

HRESULT POExecutionContext::Close() {
  if (open_count_ == 0) return S_FALSE;
  t_state.frames.EraseNewest(this);
  --open_count_;
  if (environment_) environment_->ContextClosed(this);
  return S_OK;
}

void POExecutionContext::RunAgents() {
  if (environment_ == nullptr || kind_ != Kind::kNormal) return;
  auto agents = environment_->Agents();
  if (agents.empty()) return;
  environment_->SetClosingContext(this);
  int32_t mode = t_state.mode;
  yqcom_detail::PushFrame(this, true, true);
  yqcom_detail::SetMode(1);
  for (int32_t pass = 0; pass < 2; ++pass)
    for (auto& a : agents) a->OnContextCloseAction(this, pass);
  for (auto& a : agents) a->OnContextClose(this);
  yqcom_detail::SetMode(mode);
  yqcom_detail::PopFrame();
  environment_->SetClosingContext(nullptr);
}

HRESULT POExecutionContext::SendPendingEvents() {
  if (released_) return E_UNEXPECTED;
  RunAgents();
  ClearEvents();
  return S_OK;
}

void POExecutionContext::Rollback() {
  // The inverse changes are recorded nowhere and notify nobody; so the
  // units get no undo manager either (an action would add its opposite
  // to it as a step of its own).
  yqcom_detail::PushFrame(nullptr, false, false);
  auto units = std::move(units_);
  for (auto it = units.rbegin(); it != units.rend(); ++it) (*it)->Do(nullptr);
  yqcom_detail::PopFrame();
}

HRESULT POExecutionContext::Release(bool commit, bool) {
  if (released_) return S_FALSE;
  while (open_count_ > 0) Close();
  if (commit) {
    RunAgents();
    if (manager_ && !units_.empty() && kind_ == Kind::kNormal) {
      ComPtr<IOleUndoUnit> step;
      yqcom_detail::MakeStepUnit(caption_, std::move(units_), &step);
      manager_->Add(step.Get());
    }
  } else {
    Rollback();
  }
  units_.clear();
  ClearEvents();
  released_ = true;
  return S_OK;
}

std::vector<ComPtr<IOleUndoUnit>> POExecutionContext::TakeUnits() {
  while (open_count_ > 0) Close();
  ClearEvents();
  released_ = true;
  return std::move(units_);
}

void POExecutionContext::AddUnit(IOleUndoUnit* unit) {
  if (unit != nullptr && !released_) units_.push_back(unit);
}

void POExecutionContext::ClearEvents() {
  events_.clear();
  event_index_.clear();
}

void POExecutionContext::AddEvent(IPropertyObject* object, int32_t code, IPropertyObject* old_reference) {
  if (object == nullptr || released_) return;
  auto [at, added] = event_index_.try_emplace(object, events_.size());
  if (added) events_.push_back(EventEntry{object, {}, {}});
  auto it = events_.begin() + static_cast<std::ptrdiff_t>(at->second);
  it->mask.Add(code);
  if (old_reference != nullptr || code > 0) {
    for (auto& [c, old] : it->old_references)
      if (c == code) return;
    it->old_references.emplace_back(code, old_reference);
  }
}

HRESULT POExecutionContext::GetEventsMap(const GUID* clsid, IObjectSetEventsMap** out) {
  if (out == nullptr) return E_POINTER;
  std::vector<EventEntry> chosen;
  for (auto& e : events_)
    if (clsid == nullptr || *clsid == GUID_NULL || e.object->is_GUID(*clsid) == S_OK) chosen.push_back(e);
  TComObject<TEventsMapImpl>* map = nullptr;
  HRESULT hr = TComObject<TEventsMapImpl>::Create(&map, std::move(chosen));
  *out = map;
  return hr;
}
