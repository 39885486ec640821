// The raw-filter task of one raw-data file group: the processing core only
// filters the file's raw data and gives a position with its accuracy for
// each occupation. Same text conventions as the processing tasks.
#pragma once

#include <vector>

#include "platform/framework/wrappers.h"

struct TRawFilterTask {
  YString text;
  // The group's occupations by task number (number 1 first), so the
  // filter's result records find their occupation.
  std::vector<TComPropertyObject> occupations;
};

// Occupations are numbered in the group's order, their points (by name, as
// the job's point map knows them) in the order first met; the point
// sections are written in name order and the occupation sections in order
// of name, duration (8) and start (6).
TRawFilterTask WriteRawFilterTask(IPropertyObject* project, IPropertyObjectSet* group, const YString& run_folder);
// "RawSieve.ini" in the run folder; false when it cannot be written.
bool SaveRawFilterTask(const YString& run_folder, const YString& text);
