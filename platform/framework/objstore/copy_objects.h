// Copying objects: between jobs (an export pours chosen objects into a new
// job) and between classes (a record takes the fields of a job).
#pragma once

#include <unordered_map>
#include <unordered_set>

#include "platform/framework/commands/object_filter.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/objstore/result_functor.h"
#include "platform/framework/property_object.h"

// Answers the object that stands for the copy of the given one (no
// reference passed), having filled it itself; null lets CopyObjects make it.
using TObjectCopier = yq_std::result_functor<IPropertyObject*, IPropertyObject*>;

// Copies the values of src that dest's class also has (elements of a
// multi-valued property included); with_references also its plain object
// references (never the owner, never sets). A value dest refuses is left
// out. Writes go without notice in ctx.
HRESULT CopyObjectFields(IPropertyObject* dest, IPropertyObject* src, BOOL with_references, POExecutionContext* ctx);

// What CopyObjects made: each object copied with its copy (the copier's
// answer where it gave one), and every object the source objects hold,
// copied or not, so that a caller can tell what was left out. Identities,
// no references: valid while the source and the copies live.
struct TCopiedObjects {
  std::unordered_map<IPropertyObject*, IPropertyObject*> copies;
  std::unordered_set<IPropertyObject*> held;
};

// Copies every object of src, with the objects each holds (owned through
// 50 or hung on it through another holding link, at any depth) that the
// filter accepts (no filter accepts all), and puts the copies of src's
// objects into dest. The source keeps every object it had. The copier is asked first for each
// object. Among the copies, references and set memberships are re-pointed
// at the copies. A link that holds only the name of an object nothing
// answered keeps that name. A reference to an object left out of the copy
// is:
//  - with deep, copied too when the filter accepts it;
//  - otherwise emptied when the object belongs to one of src's objects
//    (the copy must not reach back into the source), and kept when it
//    lies outside them (shared objects such as coordinate systems).
// With `copied`, what the copy made (see TCopiedObjects).
HRESULT CopyObjects(IPropertyObjectSet* dest, IPropertyObjectSet* src, BOOL deep, IObjectFilter* filter,
                    TObjectCopier* copier, TCopiedObjects* copied = nullptr);
