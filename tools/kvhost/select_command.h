// `kvhost select`: runs a selection command on a job the way a table view
// of the office application runs it, and prints what is selected after.
//
//   kvhost select --job FILE --command ProgID[:SUB] [--select [CLASS:]NAME]...
//                 [--view CLASS]... [--answers FILE]
//
// The job is opened in an environment of its own, whose selection source
// is the job's. The objects --select names become the source's selection
// and the command's selection (the whole job without --select); --view
// narrows the source's candidates to objects of those classes, as a table
// of one kind of object does. Standard output: "# PROGID[:SUB] on FILE", one
// "CLASS TAB NAME" line per selected object in selection order, then
// "State TAB checked" when the command shows a check mark.
#pragma once

#include "tools/kvhost/command_context.h"

namespace kvhost {

HRESULT SelectCommand(const CommandContext& context);

}  // namespace kvhost
