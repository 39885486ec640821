// Choosing a job's objects by name on the command line: `--select
// [CLASS:]NAME` (what a command runs on) and `--only NAME` (an object filter
// of those objects, with what they own and refer to).
#pragma once

#include <string>
#include <vector>

#include "platform/framework/commands/object_filter.h"
#include "platform/framework/wrappers.h"
#include "tools/kvhost/command_context.h"

namespace kvhost {

// The objects among `members` (of the class `class_name`, any class when
// empty) that `name` names: those whose name is its very bytes, else those
// whose name is the same text in Unicode's composed form (a letter typed
// as one character against its base and a combining mark). None when two
// or more names of the job equal it only so; then `refusal` says which, to
// follow "the job holds no object named 'NAME'". A name the job holds is
// never changed: the job keeps its bytes.
std::vector<IPropertyObject*> ObjectsNamed(const std::vector<ComPtr<IPropertyObject>>& members,
                                           const std::string& name, const std::string& class_name,
                                           std::string* refusal);

// The job's objects that the `--select` values name (a name, or a class and
// a name, as ObjectsNamed finds them); the whole job when none is given. A
// value that names nothing is a failure said on standard error (`what`
// says what could not be done).
HRESULT SelectObjects(const CommandContext& context, const std::string& job_file, IPropertyObject* job,
                      const std::string& what, TComPropertyObjectSet* selection);

// What to add to the refusal of `name` when the job has objects (of the
// class `class_name`, any class when empty) whose names differ from it only
// in the case of their letters, of any script: "; names match exactly, and
// the job has 'T1'"; empty when it has none.
std::string OtherCaseHint(IPropertyObject* job, const std::string& name, const std::string& class_name = {});

// A filter that lets through the objects named by `names` (as ObjectsNamed
// finds them), with what they own and refer to; null (everything) for no
// names. A name that matches no object is a failure said on standard error.
HRESULT OnlyFilter(const CommandContext& context, const std::string& job_file, IPropertyObject* job,
                   const std::vector<std::string>& names, const std::string& what, IObjectFilter** filter);

}  // namespace kvhost
