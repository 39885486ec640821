// The factory of a host class, built from its row: it registers the row's
// proxies, inherits its bases' and joins the framework's factory table, so
// KVCoGetNewObj, KVCoGetClassObject and KVCoGetClassCollection reach it.
#pragma once

#include <mutex>

#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/map_factory.h"
#include "platform/host/objects/host_schema.h"

class THostClassFactory : public TComObjectRoot, public TMapPropertyObjectFactory, public IPropertyObjectSetHolder {
 public:
  explicit THostClassFactory(const HostClassRow* row) : row_(row) {}
  // A library class answers its collection, so that the object storage
  // refers to its objects by name.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT GetObjectSet(IPropertyObjectSet** out) override;
  const CLSID& GetClassId() const override { return row_->clsid; }
  HRESULT CreateObject(IPropertyObject** out, IUnknown* owner) override;

  // Registers the class under its id with its bases (host factories).
  HRESULT Build(const std::vector<THostClassFactory*>& bases);

  const HostClassRow& Row() const { return *row_; }
  // Every property row of the class, its own first, then the bases'.
  const std::vector<const HostPropRow*>& Rows() const { return rows_; }
  // Inline: every property access of a host object asks it.
  int32_t SlotIndex(int32_t id) const {
    return id >= 0 && static_cast<size_t>(id) < index_.size() ? index_[static_cast<size_t>(id)] : -1;
  }
  // The store entries a new object starts with, its starting values
  // (links to a standard object apart), made once for the class; and the
  // links it starts with. Few classes have any.
  const std::vector<uint8_t>& InitialStore() const { return initial_store_; }
  const std::vector<uint8_t>& InitialLinkRows() const { return initial_links_; }
  uint32_t Traits() const { return traits_; }
  const CLSID* AggregateClass() const { return aggregate_; }

 private:
  const HostClassRow* row_;
  std::vector<const HostPropRow*> rows_;
  // Row places by property id: ids are small numbers, so a plain array
  // answers the lookup every property access makes; -1 for none.
  std::vector<int16_t> index_;
  std::vector<uint8_t> initial_store_;
  std::vector<uint8_t> initial_links_;
  uint32_t traits_ = 0;
  const CLSID* aggregate_ = nullptr;
  std::vector<const CLSID*> collections_;  // the class collections a new object joins
  std::mutex collection_mutex_;
  ComPtr<IPropertyObjectSet> collection_;  // a library class's own collection
};

// Makes every class of the schema known to the framework and creates the
// standard objects ("WGS84", "Meters") in their class collections. Safe to
// call more than once; the host environment or a test calls it at start.
void RegisterHostObjectModel();
// The factory of a host class by its fixture name (null when none).
THostClassFactory* FindHostFactory(const char* name);
