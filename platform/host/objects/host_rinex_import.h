// What an imported RINEX observation file becomes in a job: its source
// record (keeping the texts of the file and of the navigation files found
// beside it), a point per marker name, the antenna by name and one GPS
// occupation per static or kinematic segment.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework/property_object.h"
#include "platform/gnssraw/rinex_store.h"

class POExecutionContext;

// The navigation files that belong to an observation file, found beside it
// by name: "ssssdddf.yyO" has "ssssdddf.yyN" (GPS) and "ssssdddf.yyG"
// (GLONASS), either case; a RINEX 3 "SSSSMRCCC_R_YYYYDDDHHMM_01D_30S_MO.rnx"
// has "SSSSMRCCC_R_YYYYDDDHHMM_01D_MN.rnx", "..._GN.rnx" and "..._RN.rnx"
// (the data interval is no part of a navigation file's name; where that
// name is missing, one that keeps it is taken). Only files that exist, one
// of each kind, in that order.
std::vector<std::filesystem::path> NavigationFilesBeside(const std::filesystem::path& observation);
// The names NavigationFilesBeside looks for first, one of each kind; none
// for a file whose name is no RINEX observation file's.
std::vector<std::string> NavigationNamesFor(const std::filesystem::path& observation);

// Reads the observation file and `navigation` into texts named by their
// file names (no folder). False with `error` set when a file cannot be read.
bool ReadRinexFiles(const std::filesystem::path& observation, const std::vector<std::filesystem::path>& navigation,
                    kv::gnssraw::RinexSource* out, std::string* error);

// The job's source record of this observation file, when an occupation of
// the job comes from it: a record of the same file name keeping the same
// observation text. Null when the job holds none: the file is new to it.
ComPtr<IPropertyObject> SourceRecordInJob(IPropertyObject* job, const kv::gnssraw::NamedText& observation);

struct RinexImportResult {
  ComPtr<IPropertyObject> source_record;
  std::vector<ComPtr<IPropertyObject>> occupations;
  std::vector<kv::gnssraw::ParseMessage> messages;  // the reader's lines
  std::string refusal;                              // why nothing was imported
};

// Writes the source's objects into `job` through `context` (owner links
// with notification, so agents see the new objects in that one context).
// E_FAIL with `refusal` set when the reader refuses the observation text.
HRESULT ImportRinexSource(IPropertyObject* job, IUnknown* environment, const kv::gnssraw::RinexSource& source,
                          POExecutionContext* context, RinexImportResult* result);
