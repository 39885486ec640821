// The events connection point of a property object: a COM sink advised
// here hears every post the object sends (its own changes and those of its
// aggregate) while notices are on, as a TPOPostTarget attached to the
// object would. The point holds its sinks until they unadvise or the
// object lets go of its links (UnadviseAll, from its FinalRelease).
#pragma once

#include <memory>
#include <vector>

#include "platform/com/connection_point.h"
#include "platform/framework/map_object.h"
#include "platform/framework/posts.h"

// What a sink of a property object's events answers.
struct IPropertyObjectEvents : IUnknown {
  virtual HRESULT OnModifyPost(const TModifyPost& post) = 0;
};
KV_DEFINE_IID(IPropertyObjectEvents, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1013");

namespace yqcom_detail {

// One advised sink, listening to the object's posts.
class TEventsConnection final : public TPOPostTarget, public std::enable_shared_from_this<TEventsConnection> {
 public:
  TEventsConnection(IPropertyObjectEvents* sink, DWORD cookie) : sink_(sink), events_(this), cookie_(cookie) {}
  HRESULT Attach(IPropertyObject* source) { return events_.Attach(source); }
  void Drop() {
    events_.DetachAll();
    sink_.Reset();
  }
  DWORD Cookie() const { return cookie_; }

  // The sink may unadvise while it hears a post: the connection stays until
  // the delivery is over.
  HRESULT ReceivePost(const TModifyPost& post) override {
    std::shared_ptr<TEventsConnection> keep = shared_from_this();
    return TPOPostTarget::ReceivePost(post);
  }
  HRESULT ReceivePostC(const TModifyPost& post) override {
    ComPtr<IPropertyObjectEvents> sink(sink_);
    return sink ? sink->OnModifyPost(post) : S_OK;
  }

 private:
  ComPtr<IPropertyObjectEvents> sink_;
  TPropertyObjectEventsImpl events_;
  DWORD cookie_;
};

}  // namespace yqcom_detail

// A base of a property-object class T (derived from TMapPropertyObjectImp)
// that makes the object its own events connection point; T answers
// IConnectionPoint with it.
template <class T>
class IPropertyObjectEventsConnectionPointImpl : public IConnectionPoint {
 public:
  HRESULT GetConnectionInterface(IID* out) override {
    if (out == nullptr) return E_POINTER;
    *out = IID_OF(IPropertyObjectEvents);
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (sink == nullptr) return E_POINTER;
    ComPtr<IPropertyObjectEvents> events;
    if (FAILED(sink->QueryInterface(IID_OF(IPropertyObjectEvents), events.AsVoidOut())) || !events)
      return CONNECT_E_CANNOTCONNECT;
    auto connection = std::make_shared<yqcom_detail::TEventsConnection>(events.Get(), next_cookie_);
    HRESULT hr = connection->Attach(static_cast<IPropertyObject*>(static_cast<T*>(this)));
    if (FAILED(hr)) return hr;
    connections_.push_back(std::move(connection));
    *cookie = next_cookie_++;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if ((*it)->Cookie() != cookie) continue;
      std::shared_ptr<yqcom_detail::TEventsConnection> gone = std::move(*it);
      connections_.erase(it);
      gone->Drop();
      return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
  }
  HRESULT EnumConnections(IEnumConnections** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }

 protected:
  IPropertyObjectEventsConnectionPointImpl() = default;
  ~IPropertyObjectEventsConnectionPointImpl() { UnadviseAll(); }
  // Releases every sink; the object calls it while it is still whole.
  void UnadviseAll() {
    auto connections = std::move(connections_);
    for (auto& c : connections) c->Drop();
  }

 private:
  std::vector<std::shared_ptr<yqcom_detail::TEventsConnection>> connections_;
  DWORD next_cookie_ = 1;
};
