// How kvhost says that something failed: what failed, on which file, why,
// then the code: "kvhost: x.kvp: cannot load the job: The file could not be
// found (0x80030002)". The why is the text of the code as the error
// reporter has it (a loaded module's reporter answers its own codes first);
// for a job file that does not load, the file itself is looked at, because
// the codes alone do not tell a missing file from a file of another kind.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "tools/kvhost/shown_text.h"

namespace kvhost {

std::string Hex(HRESULT hr);

// The error reporter's text of the code, without its closing full stop.
std::string ReasonOf(HRESULT hr);

// "kvhost: SUBJECT: WHAT: REASON (CODE)"; without a subject "kvhost: WHAT: ...".
void ReportFailure(std::ostream& err, const std::string& subject, const std::string& what, const std::string& reason,
                   HRESULT hr);
void ReportFailure(std::ostream& err, const std::string& subject, const std::string& what, HRESULT hr);
void Warn(std::ostream& err, const std::string& text);

// A warning about the input or the run that leaves its result usable but
// short of what was asked (a file that could not be read, a value that did
// not read as a number, a prompt cancelled for want of a fitting answer):
// said like Warn, and the run then ends with exit code 3, "done, with
// warnings", where it would have ended with 0. This is the one way a
// warning decides the exit code; main reads RunWasWarned at the end.
void WarnOfRun(std::ostream& err, const std::string& text);
bool RunWasWarned();

// Why a run or selection came to nothing when the host would not have
// offered its command on what was chosen (exit code 1).
inline constexpr const char* kNotOffered = "the command does not apply to what was chosen";

// Why the job file at `path` did not load with `hr`: a missing file (or a
// name that leads to none: a link that points nowhere, a missing folder, a
// name too long, a loop of links), a folder, an exchange file (naming the import that reads it), a file that is no
// compound file, a compound file without the job's objects ("damaged or not
// a job file"), or the code's own text.
std::string JobFileTrouble(const std::string& path, HRESULT hr);

// Why a filter did not import the file at `path` with `hr`: the code's own
// text when the reporter has one, else what the file is.
std::string ImportTrouble(const std::string& path, HRESULT hr);

}  // namespace kvhost
