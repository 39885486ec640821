// What `kvhost run`, `import` and `export` share: running an engine session
// in the host's runner until it ends, with its progress on standard error,
// and printing the host's log tree.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/framework/engine_session.h"
#include "platform/framework/log_stream.h"
#include "tools/kvhost/progress.h"

namespace kvhost {

// Runs the session in the environment's runner under a section `name` of
// the host's log and pumps until it has ended; answers how it ended. The
// session's progress and status text (else `title`) go to `progress`; with
// a `commit_title`, its commit (what an import adds to the job, and what
// the job's agents do then) shows under that title. A stop signal ends it
// with revert: E_ABORT.
HRESULT RunSessionToEnd(IEngineSession* session, IUnknown* environment, const YString& name,
                        ProgressDisplay& progress, const std::string& title, const std::string& commit_title = {});

// A command's menu text as a person reads it: without the ampersand that
// marks its access key ("&Omnisat PostProcessing"), "&&" as one "&".
std::string PlainMenuText(const std::string& text);

// A menu text as kvhost prints it: plain, each of its levels shown escaped
// and the levels joined by the backslash that nests them in the host's
// menus ("Show related objects\TS Occupations"), which is no part of a
// name.
std::string ShownMenuText(const std::string& text);

// The session's status text, else `name`.
std::string SessionStatus(IEngineSession* session, const std::string& name);

// The host's log as "kind TAB text" lines under "#"-headers, one "#" per
// level; a non-zero stream code in parentheses. A top section in which
// nothing was written is left out, but for the section of a session kvhost
// ran under its command's name.
void PrintHostLog(IUnknown* environment, std::ostream& out);

// Why the last session of the host's log ended as it did: the last error
// line (kind 4) of its section, else its last event line (kind 2, what a
// file reader reports), else its last report line (kind 50, a run's
// summary); empty when it has none.
std::string LastSessionReason(IUnknown* environment);

// The text the session closes with (the runner logs it last), empty when
// it has none.
std::string SessionFinalText(IEngineSession* session);

// How many sections the host's log holds at its top: a session run next
// gets the section of that index (sessions it hands to the host come
// after it).
size_t HostLogSectionCount(IUnknown* environment);

// How many lines the host's log holds at its top (outside its sections).
size_t HostLogTopLineCount(IUnknown* environment);
// The error lines (kind 4) at the host's log's top from line `from` on: what
// the stores of the modules' classes say of themselves.
std::vector<std::string> HostLogTopErrors(IUnknown* environment, size_t from);

// The error lines (kind 4) of the host's log section `index` (a session's),
// in the order the log prints them.
std::vector<std::string> SessionErrors(IUnknown* environment, size_t index);
// The error and warning lines (kinds 4 and 5) of that section, in the
// order the log prints them: what a session that ended well could not do
// or left out, each a warning of the run.
std::vector<std::string> SessionShortfalls(IUnknown* environment, size_t index);

}  // namespace kvhost
