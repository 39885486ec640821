// Observation files that share no time with any other of the job: a base
// and a rover logged at different hours. No vector can be made of two
// occupations whose spans do not overlap, so the import brings them in
// without one and processing later finds nothing to process; the import
// says so while the surveyor still knows which files were meant to pair.
#pragma once

#include <ostream>
#include <set>

#include "platform/framework/property_object.h"
#include "tools/kvhost/unplaced_points.h"

namespace kvhost {

// For each observation file whose GPS occupations are not in `before` (the
// files of this run) and whose spans overlap no span of another file's
// occupation while the job holds such others, a warning of the run (exit
// code 3) naming the file and the files it shares no time with, each with
// its span: "kvhost: warning: late/30400920.05o: no vector can be made with
// it: its observations (...) share no time with those of early/07590920.05o
// (...)".
// A file alone in the job, or one that overlaps another, is no warning; of
// two such files of this run only the first is named, the second with it.
// Each file is named as `given` names it, else by the name its record keeps.
void WarnOfFilesSharingNoTime(IPropertyObject* job, const std::set<IPropertyObject*>& before,
                              const FilesAsGiven& given, std::ostream& err);

}  // namespace kvhost
