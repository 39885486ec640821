// Two GPS occupations of one station over the same time are one set-up
// brought twice: a renamed copy of an observation file, a copy with other
// line ends or another header comment (which the file guard does not take
// for the file it holds), an exchange or job file imported twice. Each
// vector made of them would weigh twice in an adjustment, so the import
// says so, naming both, while the surveyor still knows which file is the
// extra one.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "platform/framework/property_object.h"

namespace kvhost {

class DoubledOccupations {
 public:
  // Notes the GPS occupations the job holds before the import (a job that a
  // job file of the import becomes holds none before it).
  void NoteJob(IPropertyObject* job);

  // After `file` (the path as the user gave it) was imported: one warning
  // of the run (exit code 3) when occupations it brought stand on a point
  // of the same name as, and over the same time as, an occupation the job
  // held before the import or that an earlier file of the import brought;
  // both are kept. Spans overlap, or start at one moment when an end is
  // missing (an exchange file's base gives its start alone).
  void AfterFile(IPropertyObject* job, const std::string& file, std::ostream& err);

 private:
  // Notes the job's occupations not noted yet as brought by `file`.
  void Note(IPropertyObject* job, const std::string& file);

  // The occupations seen so far, each with the file of this import that
  // brought it ("" for the job's own).
  std::map<IPropertyObject*, std::string> known_;
};

}  // namespace kvhost
