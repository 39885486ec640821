// What a target of object insertion answers besides IPropertyObject: a job
// document merges a whole inserted job itself, and the host's object
// libraries ask it before they move an object in, so it can refuse a class
// or adjust the object first.
#pragma once

#include "platform/framework/property_object.h"

class POExecutionContext;

struct IPropertyObjectInsertion : IUnknown {
  // S_OK when objects of the factory's class may join the target.
  virtual HRESULT CanInsertObjectOfClass(IPropertyObjectFactory* factory, int32_t arg) = 0;
  // Called with each object just before it becomes the target's member.
  virtual HRESULT BeforeInsertObject(IPropertyObject* object) = 0;
  // Brings an inserted object (a whole job, or one object) into the target.
  virtual HRESULT Insert(IPropertyObject* inserted, uint32_t flags, POExecutionContext* ctx) = 0;
};
KV_DEFINE_IID(IPropertyObjectInsertion, "5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8140");
