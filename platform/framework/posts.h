// Posts: synchronous change notices from an object or a set to the
// listeners attached to it, in attach order, on the sender's thread.
#pragma once

#include <memory>
#include <vector>

#include "platform/framework/property_object.h"

class TPropertyObjectEventsImpl;

// One notice. The action is a property id or one of the kAction codes; the
// object is the sender (for set notices the member inserted or erased), the
// second object what the sender names (for set notices the set's owner).
class TModifyPost {
 public:
  TModifyPost(int32_t action, IUnknown* object, IUnknown* second, IUnknown* source)
      : action_(action), object_(object), second_(second), source_(source) {}
  int32_t GetAction() const { return action_; }
  bool IsAction(int32_t action) const { return action_ == action; }
  IUnknown* GetObject() const { return object_; }
  IUnknown* GetSecondObject() const { return second_; }
  // The object or set the listener is attached to.
  IUnknown* GetSource() const { return source_; }

 private:
  int32_t action_;
  IUnknown* object_;
  IUnknown* second_;
  IUnknown* source_;
};

// A receiver of posts. ReceivePost hands a notice to ReceivePostF while
// first-time changes are notified and to ReceivePostC whenever notices are
// on (see CurrentNotifyF and CurrentNotify).
class TPOPostTarget {
 public:
  virtual HRESULT ReceivePost(const TModifyPost& post);
  // Told when a source it listens to goes away.
  virtual void Detach(IUnknown* source) { (void)source; }
  virtual HRESULT ReceivePostF(const TModifyPost&) { return S_OK; }
  virtual HRESULT ReceivePostC(const TModifyPost&) { return S_OK; }
  // The COM object the target lives in, held while a post is delivered.
  virtual IUnknown* GetPostTargetUnknown() { return nullptr; }
  virtual ~TPOPostTarget() = default;
};

// The listener list of one object or set.
class TPostHub {
 public:
  explicit TPostHub(IUnknown* owner) : owner_(owner) {}
  TPostHub(const TPostHub&) = delete;
  TPostHub& operator=(const TPostHub&) = delete;
  ~TPostHub();

  void Add(TPropertyObjectEventsImpl* listener);
  bool Remove(TPropertyObjectEventsImpl* listener);  // one attachment
  void RemoveAll(TPropertyObjectEventsImpl* listener);
  bool Empty() const;
  // Delivers to every listener attached when the delivery starts and still
  // attached when its turn comes.
  void Deliver(const TModifyPost& post);
  IUnknown* Owner() const { return owner_; }

 private:
  struct Entry {
    TPropertyObjectEventsImpl* listener;
    int count;
    bool live;
  };
  IUnknown* owner_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

// Binds a post target to the objects and sets it listens to. Attachments
// are counted: each Attach needs its Detach. Dropping it detaches it.
class TPropertyObjectEventsImpl {
 public:
  explicit TPropertyObjectEventsImpl(TPOPostTarget* target) : target_(target) {}
  TPropertyObjectEventsImpl(const TPropertyObjectEventsImpl&) = delete;
  TPropertyObjectEventsImpl& operator=(const TPropertyObjectEventsImpl&) = delete;
  ~TPropertyObjectEventsImpl();

  HRESULT Attach(IPropertyObject* object);
  HRESULT Attach(IPropertyObjectSet* set);
  HRESULT Detach(IPropertyObject* object);
  HRESULT Detach(IPropertyObjectSet* set);
  void DetachAll();
  bool IsAttached() const { return !hubs_.empty(); }

  // Framework side.
  void Deliver(const TModifyPost& post);
  void HubGone(TPostHub* hub);

 private:
  HRESULT AttachHub(TPostHub* hub);
  HRESULT DetachHub(TPostHub* hub);
  TPOPostTarget* target_;
  std::vector<TPostHub*> hubs_;  // one entry per attachment
};
