#include "platform/framework/undo.h"

#include "platform/framework/com_object.h"
#include "platform/framework/map_object.h"
#include "platform/framework/undo_units.h"

namespace {

// The common shape of a unit: a description and Do.
class TUnitBase : public TComObjectRoot, public IOleUndoUnit {
 public:
  virtual ~TUnitBase() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IOleUndoUnit>(this, iid, ppv); }
  HRESULT GetDescription(YString* text) override {
    if (text == nullptr) return E_POINTER;
    *text = name_;
    return S_OK;
  }

 protected:
  YString name_;
};

template <class U, class... A>
HRESULT MakeUnit(IOleUndoUnit** out, A&&... args) {
  if (out == nullptr) return E_POINTER;
  TComObject<U>* unit = nullptr;
  HRESULT hr = TComObject<U>::Create(&unit, std::forward<A>(args)...);
  *out = unit;
  return hr;
}

class TStepUnit : public TUnitBase {
 public:
  TStepUnit(const YString& caption, std::vector<ComPtr<IOleUndoUnit>> units) : units_(std::move(units)) {
    name_ = caption;
  }
  // Every unit is carried out even when one fails (what the others undo
  // stays consistent with what they recorded); the first failure is the
  // step's answer, so an undo that went wrong is not reported as done.
  HRESULT Do(IOleUndoManager* manager) override {
    HRESULT first = S_OK;
    for (auto it = units_.rbegin(); it != units_.rend(); ++it) {
      const HRESULT hr = (*it)->Do(manager);
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
  }

 private:
  std::vector<ComPtr<IOleUndoUnit>> units_;
};

class TValueUnit : public TUnitBase {
 public:
  TValueUnit(IPropertyObject* object, int32_t id, int32_t index, const yq_com::bin_value& old_value)
      : object_(object), id_(id), index_(index), old_(old_value) {}
  HRESULT Do(IOleUndoManager*) override {
    return object_->set_Value(id_, old_, index_, CurrentNotify(), CurrentContext());
  }

 private:
  ComPtr<IPropertyObject> object_;
  int32_t id_, index_;
  TStoredBinValue old_;
};

class TReferenceUnit : public TUnitBase {
 public:
  TReferenceUnit(IPropertyObject* object, int32_t id, int32_t index, IPropertyObject* old_object)
      : object_(object), id_(id), index_(index), old_(old_object) {}
  HRESULT Do(IOleUndoManager*) override {
    return object_->set_Object(id_, old_.Get(), CurrentNotify(), CurrentContext(), index_);
  }

 private:
  ComPtr<IPropertyObject> object_;
  int32_t id_, index_;
  ComPtr<IPropertyObject> old_;
};

class TMembershipUnit : public TUnitBase {
 public:
  TMembershipUnit(IPropertyObjectSet* set, IPropertyObject* object, bool inserted, int32_t index)
      : set_(set), object_(object), inserted_(inserted), index_(index) {}
  HRESULT Do(IOleUndoManager*) override {
    if (inserted_) return set_->erase(object_.Get(), CurrentNotify(), CurrentContext());
    return set_->insert(object_.Get(), CurrentNotify(), CurrentContext(), index_);
  }

 private:
  ComPtr<IPropertyObjectSet> set_;
  ComPtr<IPropertyObject> object_;
  bool inserted_;
  int32_t index_;
};

class TDestroyedUnit : public TUnitBase {
 public:
  TDestroyedUnit(IPropertyObject* object, bool was_destroyed) : object_(object), was_(was_destroyed) {}
  HRESULT Do(IOleUndoManager*) override {
    TMapPropertyObjectImp* imp = object_->GetMapObject();
    bool now = imp->IsDestroyed();
    imp->SetDestroyed(was_);
    if (POExecutionContext* ctx = CurrentContext()) {
      ComPtr<IOleUndoUnit> opposite;
      yqcom_detail::MakeDestroyedUnit(object_.Get(), now, &opposite);
      ctx->AddUnit(opposite.Get());
    }
    return S_OK;
  }

 private:
  ComPtr<IPropertyObject> object_;
  bool was_;
};

class TActionUnit : public TUnitBase {
 public:
  TActionUnit(const YString& name, TUndoAction* action) : action_(action) {
    name_ = name;
    action_->AddRefAction();
  }
  ~TActionUnit() override { action_->ReleaseAction(); }
  HRESULT Do(IOleUndoManager* manager) override { return (*action_)(manager); }

 private:
  TUndoAction* action_;
};

class TUndoManager : public TComObjectRoot, public IOleUndoManager {
 public:
  virtual ~TUndoManager() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IOleUndoManager>(this, iid, ppv);
  }
  HRESULT Add(IOleUndoUnit* unit) override {
    if (unit == nullptr) return E_POINTER;
    POExecutionContext* ctx = CurrentContext();
    if (ctx != nullptr && ctx->GetUndoManager() == this) {
      ctx->AddUnit(unit);
      return S_OK;
    }
    undo_.emplace_back(unit);
    redo_.clear();
    return S_OK;
  }
  HRESULT UndoTo(IOleUndoUnit* unit) override { return Replay(undo_, redo_, unit); }
  HRESULT RedoTo(IOleUndoUnit* unit) override { return Replay(redo_, undo_, unit); }
  uint32_t GetStepCount(BOOL redo) override { return static_cast<uint32_t>((redo ? redo_ : undo_).size()); }
  HRESULT GetStepName(BOOL redo, uint32_t from_last, YString* name) override {
    auto& steps = redo ? redo_ : undo_;
    if (name == nullptr) return E_POINTER;
    if (from_last >= steps.size()) return E_INVALIDARG;
    return steps[steps.size() - 1 - from_last]->GetDescription(name);
  }

 private:
  // Undoes (or redoes) steps down to unit; the opposite changes become one
  // step each on the other stack.
  HRESULT Replay(std::vector<ComPtr<IOleUndoUnit>>& from, std::vector<ComPtr<IOleUndoUnit>>& to,
                 IOleUndoUnit* until) {
    if (from.empty()) return S_FALSE;
    for (;;) {
      ComPtr<IOleUndoUnit> step = from.back();
      from.pop_back();
      YString caption;
      step->GetDescription(&caption);
      POExecutionContext replay;
      replay.Init(caption, this, nullptr, false);
      replay.SetKind(POExecutionContext::Kind::kReplay);
      yqcom_detail::PushFrame(&replay, true, false);
      HRESULT hr = step->Do(this);
      yqcom_detail::PopFrame();
      ComPtr<IOleUndoUnit> opposite;
      yqcom_detail::MakeStepUnit(caption, replay.TakeUnits(), &opposite);
      to.push_back(opposite);
      if (FAILED(hr)) return hr;
      if (until == nullptr || step.Get() == until || from.empty()) return S_OK;
    }
  }
  std::vector<ComPtr<IOleUndoUnit>> undo_;
  std::vector<ComPtr<IOleUndoUnit>> redo_;
};

}  // namespace

namespace yqcom_detail {
HRESULT MakeStepUnit(const YString& caption, std::vector<ComPtr<IOleUndoUnit>> units, IOleUndoUnit** out) {
  return MakeUnit<TStepUnit>(out, caption, std::move(units));
}
HRESULT MakeValueUnit(IPropertyObject* object, int32_t id, int32_t index, const yq_com::bin_value& old_value,
                      IOleUndoUnit** out) {
  return MakeUnit<TValueUnit>(out, object, id, index, old_value);
}
HRESULT MakeReferenceUnit(IPropertyObject* object, int32_t id, int32_t index, IPropertyObject* old_object,
                          IOleUndoUnit** out) {
  return MakeUnit<TReferenceUnit>(out, object, id, index, old_object);
}
HRESULT MakeMembershipUnit(IPropertyObjectSet* set, IPropertyObject* object, bool inserted, int32_t index,
                           IOleUndoUnit** out) {
  return MakeUnit<TMembershipUnit>(out, set, object, inserted, index);
}
HRESULT MakeDestroyedUnit(IPropertyObject* object, bool was_destroyed, IOleUndoUnit** out) {
  return MakeUnit<TDestroyedUnit>(out, object, was_destroyed);
}
}  // namespace yqcom_detail

HRESULT KVCoCreateUndoUnit(const YString& name, IOleUndoManager* manager, TUndoAction* action, IOleUndoUnit** out) {
  (void)manager;
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (action == nullptr) return E_INVALIDARG;
  return MakeUnit<TActionUnit>(out, name, action);
}

HRESULT KVCoCreateUndoManager(IOleUndoManager** out) {
  if (out == nullptr) return E_POINTER;
  TComObject<TUndoManager>* m = nullptr;
  HRESULT hr = TComObject<TUndoManager>::Create(&m);
  *out = m;
  return hr;
}
