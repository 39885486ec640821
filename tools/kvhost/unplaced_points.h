// Points that GPS occupations stand on but that have no position: a RINEX
// file whose header gives none (APPROX POSITION XYZ zero, as convbin
// writes it) and whose epochs no single-point solution came of (no
// navigation file, or no processing module to compute it). Nothing later
// can place them (the processed vector then has no frame, the map no
// point), so an import that leaves one so says it.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>

#include "platform/framework/property_object.h"

namespace kvhost {

// The GPS occupations the job holds now.
std::set<IPropertyObject*> GpsOccupationsOf(IPropertyObject* job);
// The records of the files the job's objects came from, held now.
std::set<IPropertyObject*> SourceRecordsOf(IPropertyObject* job);

// The path each file of this run was given as, by the record the job keeps
// of it (which keeps its name alone): two folders may hold files of one
// name, and a warning names the one the user gave.
using FilesAsGiven = std::map<IPropertyObject*, std::string>;
// The name a warning gives the file of `record`.
std::string FileNamed(IPropertyObject* record, const FilesAsGiven& given);

// For each GPS occupation of the job that is not in `before` and stands on
// a point without a position, a warning of the run (exit code 3) naming
// its file and the point, once a point: "kvhost: warning: day2/30400920.obs:
// the point 3040 has no position: ...".
void WarnOfPointsWithoutPosition(IPropertyObject* job, const std::set<IPropertyObject*>& before,
                                 const FilesAsGiven& given, std::ostream& err);

}  // namespace kvhost
