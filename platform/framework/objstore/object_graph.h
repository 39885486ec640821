// Helpers the object writer, reader and copier share: an object's identity,
// its property ids (its class's and its aggregate's), a set's members.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/framework/yqcom.h"

namespace objstore {

// The object that stands for o: the outer object of an aggregate.
IPropertyObject* Identity(IPropertyObject* o);
// Every property id of the object's class, then those only its aggregate has.
std::vector<int32_t> PropertyIdsOf(IPropertyObject* o);
std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObjectSet* set);
// The members of o's property id (a held set, or the objects referring to
// o through id); empty when o has none.
std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* o, int32_t id);
// What o holds through holding links other than the owner (a point's
// codes hang on it through the code's 48), each with its link's id.
std::vector<std::pair<int32_t, ComPtr<IPropertyObject>>> HeldThroughLinks(IPropertyObject* o);
// A set whose membership is each member's own reference (a member view):
// inserting into it re-points the member.
bool IsMemberView(IPropertyObjectSet* set);
bool IsSetProperty(IPropertyObject* o, int32_t id);
bool IsReferenceProperty(IPropertyObject* o, int32_t id);
// A class that keeps the collection of its objects outside any job.
bool KeepsOwnCollection(IPropertyObject* o);

// The property ids of a class (with its aggregate's), and which of them are
// sets and references, asked of the class once rather than of every
// object: a job holds many objects of few classes.
struct ClassProperties {
  enum Kind : uint8_t { kValue, kReference, kSet };
  std::vector<int32_t> ids;
  std::vector<Kind> kinds;
};
class PropertyTable {
 public:
  const ClassProperties& Of(IPropertyObject* o);

 private:
  std::map<std::pair<IPropertyObjectFactory*, IPropertyObjectFactory*>, ClassProperties> classes_;
};
bool ClassIdOf(IPropertyObject* o, CLSID* clsid);

}  // namespace objstore
