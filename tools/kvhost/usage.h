// kvhost's commands as a table: what each accepts and the texts of its
// usage and help. The whole usage goes to standard error after a wrong
// command line, the help of one command to standard output.
#pragma once

#include <ostream>
#include <string>

#include "tools/kvhost/command_line.h"

namespace kvhost {

// The command named by its group and verb ("project", "new"; "import", "");
// null when there is none.
const CommandSpec* FindCommand(const std::string& group, const std::string& verb);
// Whether the group's commands have a verb ("reg", "project").
bool GroupHasVerbs(const std::string& group);
bool IsGroup(const std::string& group);

void PrintUsage(std::ostream& out);
// The usage, the options of every command and the exit codes.
void PrintHelp(std::ostream& out);
// The commands of one group ("project"), with the options every command takes.
void PrintGroupHelp(const std::string& group, std::ostream& out);
void PrintCommandHelp(const CommandSpec& command, std::ostream& out);
// The one line of a command's synopsis, for a usage error.
void PrintCommandUsage(const CommandSpec& command, std::ostream& out);

const char* Version();

}  // namespace kvhost
