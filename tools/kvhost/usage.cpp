/*
 * Holds the table of kvhost's commands and prints the usage and help texts from it. FindCommand
 * turns the words of a command line into a table entry, and that entry is what PrintCommandHelp
 * and PrintCommandUsage take. PrintUsage and PrintGroupHelp walk the table themselves, so a
 * command added there shows up in both kinds of list. The group names are the exception:
 * GroupHasVerbs and IsGroup spell them out and have to be kept in step with the table by hand. The
 * printers write to the stream they are given and keep no state.
 */
#include "tools/kvhost/usage.h"

#include <vector>

#include "tools/kvhost/job_dump.h"

#ifndef KV_VERSION
#error "KV_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace kvhost {

namespace {

// The table is built at the first call and lives until the program's static objects are destroyed,
// so the entries FindCommand points to stay where they are. It is const and is never added to at
// run time. Its order is the order in which PrintUsage and PrintGroupHelp list the commands.
const std::vector<CommandSpec>& Commands() {
  // An entry gives the name, the synopsis, the operands, the options and the help text. An
  // option's second value is the word for its argument, or nullptr for a switch such as --force; a
  // third value true marks one that may be repeated, such as --param. The printers here use only
  // name, synopsis and help, so nothing in this file notices when the synopsis and the option list
  // differ: change both together. Neighbouring string literals join into one text, so a stray
  // comma inside a help text would start the next field.
  static const std::vector<CommandSpec> commands = {
      {"reg add", "MODULE.so", {"MODULE.so"}, {},
       "Registers the module's classes and categories in the registry."},
      {"reg remove", "MODULE.so", {"MODULE.so"}, {},
       "Removes the module's classes and categories from the registry."},
      {"reg list", "[--cat CATEGORY] [--all]", {}, {{"cat", "CATEGORY"}, {"all", nullptr}},
       "Lists the registered modules, their classes and the categories they implement.\n"
       "  --cat CATEGORY  only the classes of that category: its name (KorvelImportFilter)\n"
       "                  or its id ({6b1f0ca7-...})\n"
       "  --all           the test modules (kvtest_*.so) too"},
      {"run",
       "--command PROGID[:SUB] [--job JOB [--select [CLASS:]NAME]... [--save NEWFILE [--force]]]"
       " [--param NAME=VALUE]... [--answers FILE] [--out FILE]",
       {},
       {{"command", "PROGID[:SUB]"},
        {"job", "JOB"},
        {"select", "[CLASS:]NAME", true},
        {"save", "NEWFILE"},
        {"force", nullptr},
        {"param", "NAME=VALUE", true},
        {"answers", "FILE"},
        {"out", "FILE"}},
       "Runs a command of a registered module and prints the log. Without --job it runs on an\n"
       "empty selection; with --job, in the job's own environment (the modules' agents watch\n"
       "the job), and kvhost waits for every session the command and the agents start.\n"
       "  --command PROGID[:SUB]  the command's class and its sub-command number (0 to 65535)\n"
       "  --job JOB               the job file to run the command on\n"
       "  --select [CLASS:]NAME   run on the job's objects of that name (of that class, such as\n"
       "                          Point, as 'project dump' names it); without it the command\n"
       "                          runs on the whole job\n"
       "  --save NEWFILE          save the job as NEWFILE when the command has ended well\n"
       "  --force                 replace NEWFILE when it exists\n"
       "  --param NAME=VALUE      a text parameter of the run; one the command does not read\n"
       "                          is named in a warning\n"
       "  --answers FILE          answers for the prompts of the run (see tools/kvhost/README.md);\n"
       "                          a prompt without an answer is cancelled with a warning\n"
       "  --out FILE              keep the report the run made (the report configuration's\n"
       "                          Execute) as FILE, never over an existing file; without it\n"
       "                          the report goes when kvhost ends, which standard error says"},
      {"select",
       "--job FILE --command PROGID[:SUB] [--select [CLASS:]NAME]... [--view CLASS]... [--answers FILE]",
       {},
       {{"job", "FILE"}, {"command", "PROGID[:SUB]"}, {"select", "[CLASS:]NAME", true}, {"view", "CLASS", true},
        {"answers", "FILE"}},
       "Runs a selection command on the job as a table view runs it and prints the selection after:\n"
       "\"# PROGID on FILE\", then one \"CLASS TAB NAME\" line per selected object, then\n"
       "\"State TAB checked\" when the command shows a check mark.\n"
       "  --job FILE              the job file (read only: nothing is saved)\n"
       "  --command PROGID[:SUB]  the command's class and its sub-command number (0 to 65535)\n"
       "  --select [CLASS:]NAME   the selection before the command (and the command's selection);\n"
       "                          without it nothing is selected and the command runs on the job\n"
       "  --view CLASS            the view shows only objects of these classes (Point, TsOccupation, ...)\n"
       "  --answers FILE          answers for the command's dialog (see tools/kvhost/README.md)"},
      {"view",
       "--job JOB --command PROGID --select [CLASS:]NAME [--rows PANE=all|I,J]... [--menu PANE=COMMAND]..."
       " [--answers FILE] [--save NEWFILE [--force]]",
       {},
       {{"job", "JOB"},
        {"command", "PROGID"},
        {"select", "[CLASS:]NAME", true},
        {"rows", "PANE=all|I,J", true},
        {"menu", "PANE=COMMAND", true},
        {"answers", "FILE"},
        {"save", "NEWFILE"},
        {"force", nullptr}},
       "Opens the view of a view command (such as Korvel.EpochGrid.1) on objects of the job, as the\n"
       "host shows it, and prints each of its list panes: \"# \" and the pane's name, the shown\n"
       "column titles, then the rows, TAB between cells, in the shown column order.\n"
       "  --job JOB               the job file\n"
       "  --command PROGID        the view command\n"
       "  --select [CLASS:]NAME   the objects the view shows (a class and a name, such as\n"
       "                          HostGpsOccupation:0759)\n"
       "  --rows PANE=all|I,J     select rows of a pane (0 or left, 1 or right): all of them, or\n"
       "                          those numbers (from 0); the first one gets the focus\n"
       "  --menu PANE=COMMAND     choose COMMAND (its text, such as Disable, or its id) from the\n"
       "                          pane's context menu, after the rows are selected; in order\n"
       "  --answers FILE          answers for the prompts of the run (see tools/kvhost/README.md)\n"
       "  --save NEWFILE          save the job as NEWFILE afterwards (what the menu commands changed)\n"
       "  --force                 replace NEWFILE when it exists"},
      {"session",
       "--job JOB [--script FILE] [--failed-line stop|go-on] [--answers FILE] [--address ADDR] [--server-port PORT] "
       "[--client-port PORT] [--file-port PORT] [--file-tmp DIR]",
       {},
       {{"job", "JOB"},
        {"script", "FILE"},
        {"failed-line", "stop|go-on"},
        {"answers", "FILE"},
        {"address", "ADDR"},
        {"server-port", "PORT"},
        {"client-port", "PORT"},
        {"file-port", "PORT"},
        {"file-tmp", "DIR"}},
       "Keeps the job open in its project environment, as the host does, and runs a script of\n"
       "lines against it (standard input without --script), one at a time, while the modules'\n"
       "windows and timers run; every log line is printed as it is written (\"log KIND SECTION:\n"
       "TEXT\"). The lines are listed in tools/kvhost/README.md: place-in FILE, undo,\n"
       "expect-point NAME [TIMEOUT], expect-no-point NAME [TIMEOUT], save [FILE], dump FILE,\n"
       "sleep MS, quit; the remote collaboration's server on|off, user add|remove|password\n"
       "(each written to the users store at once), grant, connect,\n"
       "disconnect, say, send-file (what became of each file printed as it ends: sent, or not\n"
       "sent and why), history USER... (\"Read history\" of the message centre,\n"
       "its rows printed), reply ROW and forward ROW on that history (the conversation the\n"
       "session dialog then shows printed) and their expect- lines. A line that fails is said\n"
       "on standard error and in the log (\"SCRIPT:LINE: TEXT: why\"). A script file, or standard\n"
       "input redirected from one, stops there; lines that come as they come (a FIFO, a\n"
       "terminal, a pipe) go on with the next line, so that a mistyped line does not end a\n"
       "server. Exit 0 when every line held, else 2. The job is saved by a save line, and by a\n"
       "line that changes its rights (grant, user remove) where it holds no other unsaved\n"
       "change.\n"
       "  --job JOB               the job file (opened for writing)\n"
       "  --script FILE           the lines (default: standard input); a FIFO or a terminal is\n"
       "                          read as its lines come, the windows running meanwhile\n"
       "  --failed-line stop|go-on  at a line that fails, end the session (stop) or say it and\n"
       "                          run the next line (go-on); by default a script file stops and\n"
       "                          lines that come as they come go on. To write a line into the\n"
       "                          FIFO of a session that may have ended without waiting for it:\n"
       "                          echo LINE | dd of=FIFO oflag=nonblock status=none (which\n"
       "                          fails with \"No such device or address\" when nothing reads)\n"
       "  --answers FILE          answers for the prompts of the run (see tools/kvhost/README.md)\n"
       "  --address ADDR          the address the remote server and client bind and name (such\n"
       "                          as 127.0.0.1); without it all interfaces and the machine's name\n"
       "  --server-port PORT      the remote server's SIP port (default 5060; 0: any free port)\n"
       "  --client-port PORT      the remote client's SIP port (default 5061; 0: any free port)\n"
       "  --file-port PORT        the remote server's file port (default 5066; 0: any free port)\n"
       "  --file-tmp DIR          the folder received files grow in (default FileTmp beside kvhost)"},
      {"project new",
       "FILE [--comment TEXT] [--surveyor TEXT] [--layer NAME]... [--point NAME[,LAYER[,CODE]]]... [--force]",
       {"FILE"},
       {{"comment", "TEXT"},
        {"surveyor", "TEXT"},
        {"layer", "NAME", true},
        {"point", "NAME[,LAYER[,CODE]]", true},
        {"force", nullptr}},
       "Makes a new job and saves it as FILE. Every job has the layer \"0\"; the layers\n"
       "are made before the points, so a point may name any layer given.\n"
       "  --comment TEXT, --surveyor TEXT  the job's comment and surveyor\n"
       "  --layer NAME                     a layer (names must differ)\n"
       "  --point NAME[,LAYER[,CODE]]      a point, on a layer of the job, with a code\n"
       "  --force                          replace FILE when it exists"},
      {"project load", "FILE", {"FILE"}, {},
       "Loads the job and prints one line: FILE, a tab, its kind and its objects by class."},
      {"project dump", "FILE", {"FILE"}, {},
       "Loads the job and prints what it holds: its kind, comment and surveyor, its objects\n"
       "by class, then one line per object: class, name and what matters of it (a point's\n"
       "layer, codes, note and coordinates as stored; an observation's main values)."},
      {"project save", "FILE NEWFILE [--force]", {"FILE", "NEWFILE"}, {{"force", nullptr}},
       "Loads the job FILE and saves it as NEWFILE.\n"
       "  --force  replace NEWFILE when it exists"},
      {"project set",
       "FILE NEWFILE [--select [CLASS:]NAME]... [--value PROPERTY=VALUE]... [--number PROPERTY] [--add-reversed]"
       " [--force]",
       {"FILE", "NEWFILE"},
       {{"select", "[CLASS:]NAME", true},
        {"value", "PROPERTY=VALUE", true},
        {"number", "PROPERTY"},
        {"add-reversed", nullptr},
        {"force", nullptr}},
       "Loads the job FILE, changes the objects --select names (the job itself without it)\n"
       "and saves the job as NEWFILE.\n"
       "  --select [CLASS:]NAME  the objects of that name (of that class, such as Point)\n"
       "  --value PROPERTY=VALUE writes VALUE into the property: by a label of 'project dump'\n"
       "                         (below; a length in metres, an angle in degrees), else by its\n"
       "                         number or the name its class gives it (a text property takes the\n"
       "                         text, digits or not; elsewhere a whole number is written as an\n"
       "                         unsigned number, anything else as text); a layer or other object\n"
       "                         named by its name must be one the job has\n"
       "  --number PROPERTY      numbers the objects 1, 2, 3 ... in the job's order in the property\n"
       "  --add-reversed         adds for each chosen GNSS vector one measured the other way:\n"
       "                         its points swapped, dX, dY, dZ negated, its other values kept\n"
       "  --force                replace NEWFILE when it exists"},
      {"import",
       "--filter PROGID FILE... [--save NEWFILE [--force] | --into JOB [--force]] [--param NAME=VALUE]..."
       " [--answers FILE]"
       " [--dump]",
       {"FILE"},
       {{"filter", "PROGID"},
        {"dump", nullptr},
        {"save", "NEWFILE"},
        {"into", "JOB"},
        {"param", "NAME=VALUE", true},
        {"answers", "FILE"},
        {"force", nullptr}},
       "Runs the import filter's session for each FILE, in the order given, into one job (a new\n"
       "one, or JOB), in the job's own environment, so the modules' agents see the import; waits\n"
       "for the sessions they start, then prints the log, the objects added and the job's objects\n"
       "by class (\"JOB TAB KIND: counts\"). Exits 1 when nothing was added. A file named twice\n"
       "is read once, and a RINEX file the job holds already is not imported again (warnings).\n"
       "  --filter PROGID     the import filter (Korvel.ExchangeXMLImport,\n"
       "                      Korvel.KVProjectImportFilter, Korvel.RinexImport)\n"
       "  --save NEWFILE      save the new job as NEWFILE\n"
       "  --into JOB          merge what is imported into the job file JOB and save JOB when\n"
       "                      the import changed it\n"
       "  --param NAME=VALUE  a text parameter of every file's session; one the filter does not\n"
       "                      read is named in a warning. Korvel.RinexImport reads\n"
       "                      NavigationFiles=PATH[;PATH]...: the navigation files, relative to\n"
       "                      the observation file's folder, in place of those beside it\n"
       "  --answers FILE      answers for the prompts of the run, such as \"Override Job\n"
       "                      Configuration\"\n"
       "  --force             replace NEWFILE when it exists; merge a job file holding objects\n"
       "                      of classes this build does not know without them\n"
       "  --dump              print the whole job as 'project dump' does, in place of its counts",
       true},
      {"export", "--filter PROGID --job JOB FILE [--only NAME]... [--force]", {"FILE"},
       {{"filter", "PROGID"}, {"job", "JOB"}, {"only", "NAME", true}, {"force", nullptr}},
       "Loads the job JOB and runs the export filter's session writing FILE; prints the log.\n"
       "What the session writes (FILE, and a KML export's icons N.png, pointN.png, rayN.png beside\n"
       "it) is moved into FILE's folder when it ended well, replacing nothing without --force.\n"
       "  --filter PROGID  the export filter (Korvel.ExchangeXMLExport, Korvel.KVProjectExportFilter,\n"
       "                   Korvel.KmlExport, Korvel.KmlMapExport)\n"
       "  --only NAME      only the objects of that name, with what they own and refer to\n"
       "  --force          replace FILE, and files of the icons' names, when they exist; export a\n"
       "                   part of a job holding objects of classes this build does not know\n"
       "                   into a job file without them"},
      {"report", "--job JOB --report NAME [--out FILE] [--select [CLASS:]NAME]... [--only NAME]... [--show]", {},
       {{"job", "JOB"},
        {"report", "NAME"},
        {"out", "FILE"},
        {"select", "[CLASS:]NAME", true},
        {"only", "NAME", true},
        {"show", nullptr}},
       "Runs a user report of the report command (Korvel.Report.1) on the job and prints the log.\n"
       "The reports are those of reports.yff in the user folder ($KV_USER_DIR, else\n"
       "$XDG_DATA_HOME/korvel/, else ~/.local/share/korvel/), else in the application folder\n"
       "($KV_APP_DIR, else the folder laid out beside kvhost: app/ in a build, share/korvel/ in an\n"
       "installation). They are defined in the report command's configuration dialog: kvhost run\n"
       "--command Korvel.Report.1:0 --job JOB --answers FILE; the application folder's\n"
       "examples/reports.yff holds the demo's two survey reports, to copy into the user folder as\n"
       "reports.yff.\n"
       "  --job JOB             the job file to report on\n"
       "  --report NAME         the user report, by its name in any case of letters\n"
       "  --out FILE            copy the finished report to FILE (never over an existing file);\n"
       "                        without it the request to show the report is printed; its\n"
       "                        file goes when kvhost ends\n"
       "  --select [CLASS:]NAME report on the job's objects of that name (of that class only,\n"
       "                        such as Point:3040); without it on the whole job\n"
       "  --only NAME           the host's current filter: a report on the whole job covers\n"
       "                        these objects, with what they own and refer to\n"
       "  --show                start the report viewer and wait until it is closed"},
  };
  // A reference to the one table, not a copy: a copy would leave FindCommand returning a pointer
  // into a vector that is gone.
  return commands;
}

// The part of the help that is the same for every command, kept in one place for PrintCommandHelp
// and PrintHelp. The short texts, PrintGroupHelp and PrintCommandUsage, do without it.
void PrintGlobalOptions(std::ostream& out) {
  // The leading line break makes the blank line after whatever was printed before, so callers end
  // their own last line and add no more. Explanations start in column 19, the width of "
  // --registry FILE  ", and continued lines are indented by as many blanks. The usage tests quote
  // the lines on options.reg with their break and indent, so wrapping them anew means changing the
  // test.
  out << "\nOptions of every command:\n"
         "  --registry FILE  the registry to use; its folder must exist. Without it:\n"
         "                   $KV_REGISTRY, else $XDG_DATA_HOME/korvel/registry.reg, else\n"
         "                   ~/.local/share/korvel/registry.reg (its folder is made)\n"
         "  --options FILE   the settings the modules keep (dialog fields, layouts), read\n"
         "                   before the command and written back after it. Without it:\n"
         "                   options.reg in the user folder: $KV_USER_DIR, else\n"
         "                   $XDG_DATA_HOME/korvel/, else ~/.local/share/korvel/\n"
         "  --quiet          no progress on standard error\n"
         "  --help, -h       this help; --version: the version\n";
}

}  // namespace

// Looks a command up by its one or two words and returns the table's own entry, which the caller
// must not delete, or null when there is none. The match is exact, with no abbreviations and with
// upper and lower case distinct.
const CommandSpec* FindCommand(const std::string& group, const std::string& verb) {
  // An empty verb leaves the group's name without a trailing blank: "run" and "" give "run", which
  // the table has, while "project" and "save" give "project save". A verb after a one-word
  // command, such as "run" and "fast", gives "run fast" and finds nothing.
  const std::string name = verb.empty() ? group : group + " " + verb;
  // A plain walk through the table; should two entries ever share a name, the first would win and
  // the second could not be reached.
  for (const CommandSpec& command : Commands())
    if (name == command.name) return &command;
  // Null covers an unknown group, an unknown verb as in "project open", and a group that wants a
  // verb but has none, as "project" alone. GroupHasVerbs and IsGroup let a caller tell these apart
  // for its message.
  return nullptr;
}

// True for the groups whose commands have two words in the table. A new two-word command in
// another group has to be entered here as well; otherwise its group does not count as one that
// takes a verb.
bool GroupHasVerbs(const std::string& group) { return group == "reg" || group == "project"; }

// Whether the word can begin a command at all, with or without a verb. It is true for "project"
// even though FindCommand finds nothing under that word alone.
bool IsGroup(const std::string& group) {
  // The names after GroupHasVerbs are the one-word commands of the table. A new one that is
  // missing here would be listed by PrintUsage and found by FindCommand, and yet not count as a
  // group.
  return GroupHasVerbs(group) || group == "run" || group == "import" || group == "export" || group == "report" ||
         group == "select" || group == "view" || group == "session";
}

// The list of all commands, one line each and without their help texts. PrintHelp prints it too,
// so it must read well both by itself and below a heading.
void PrintUsage(std::ostream& out) {
  // The usage texts of this file begin with the same words, "usage: kvhost", which the usage tests
  // look for on standard error after each wrong command line. The options stand before COMMAND
  // because they belong to kvhost and not to one command.
  out << "usage: kvhost [--registry FILE] [--options FILE] [--quiet] COMMAND ...\n"
         "       kvhost --help | --version | COMMAND --help\n"
         "commands:\n";
  // A synopsis is printed on one line however long it is, so it must hold no line break;
  // explanations belong in the help text.
  for (const CommandSpec& command : Commands()) out << "  " << command.name << " " << command.synopsis << "\n";
}

// Help for the commands of one group. It is meant for a group for which GroupHasVerbs is true: for
// a one-word command such as run it would print the heading and the closing line with no command
// between them.
void PrintGroupHelp(const std::string& group, std::ostream& out) {
  out << "usage: kvhost [--registry FILE] [--options FILE] [--quiet] " << group << " COMMAND ...\n"
      << "commands:\n";
  for (const CommandSpec& command : Commands()) {
    // Copied into a string for the prefix test and for printing below.
    const std::string name = command.name;
    // With position 0, rfind tests for a prefix. The added blank makes the group match as a whole
    // word: "project " fits "project new", "project load", "project dump", "project save" and
    // "project set", while a name that merely begins with the same letters stays out.
    if (name.rfind(group + " ", 0) == 0) out << "  " << name << " " << command.synopsis << "\n";
  }
  // COMMAND stands for the verb alone here, since the group is already written before it: "kvhost
  // project COMMAND --help" becomes "kvhost project save --help".
  out << "Run 'kvhost " << group << " COMMAND --help' for one of them.\n";
}

// The full help of one command, in the order usage line, help text, labels where there are any,
// options of every command. The entry is taken by reference, so a caller has to check
// FindCommand's result for null before passing it on.
void PrintCommandHelp(const CommandSpec& command, std::ostream& out) {
  // The help texts in the table end without a line break, and the one added here closes their last
  // line. A text that ended with its own would leave two blank lines before the next part.
  out << "usage: kvhost [--registry FILE] [--options FILE] [--quiet] " << command.name << " " << command.synopsis << "\n\n"
      << command.help << "\n";
  // The std::string makes this a comparison of the text, not of addresses, even where the name is
  // held as a character pointer. Renaming the command in the table without changing this line
  // would silently drop the labels from its help.
  if (command.name == std::string("project set")) {
    out << "\nProperties by the labels of 'project dump', for each class:\n";
    // The labels come from the job dump's code and are not copied into the table. The help text of
    // project set says "below" for them, so they have to follow it.
    PrintWritableLabels(out);
  }
  PrintGlobalOptions(out);
}

// The short form, for use beneath an error message: the synopsis and where to read more. Leaving
// out the help text keeps the message above it in sight.
void PrintCommandUsage(const CommandSpec& command, std::ostream& out) {
  // The name is printed whole, so for a two-word command the hint is a line that can be typed as
  // it stands, such as 'kvhost project save --help'.
  out << "usage: kvhost [--registry FILE] [--options FILE] [--quiet] " << command.name << " " << command.synopsis << "\n"
      << "Run 'kvhost " << command.name << " --help' for more.\n";
}

// KV_VERSION has to be a string literal, as its pointer is returned without a copy. The build sets
// it, and the #error above stops a build that does not, so no default version can slip in.
const char* Version() { return KV_VERSION; }

// The help of kvhost as a whole: the version, the commands, the options of every command, then
// folders and exit codes. The single commands' help texts are left to PrintCommandHelp.
void PrintHelp(std::ostream& out) {
  out << "kvhost " << Version() << ": the command-line host of the Korvel modules.\n\n";
  PrintUsage(out);
  // Comes before the folders because the entry for KV_REGISTRY refers back to --registry, which is
  // explained here.
  PrintGlobalOptions(out);
  // "All five" counts the variables listed below it, so a sixth means changing the sentence too.
  // The usage tests look for the start of each variable's line with its exact blanks. The exit
  // codes are what scripts rely on: 130 is 128 + 2, the shell's number for SIGINT, used for
  // SIGTERM as well, and 141 is 128 + 13, which a shell reports for a process that SIGPIPE ended.
  out << "\nFolders, each named by a variable (with all five set, nothing goes into the home\n"
         "folder; $XDG_DATA_HOME counts when it is an absolute path):\n"
         "  KV_REGISTRY  the registry file (see --registry)\n"
         "  KV_USER_DIR  the user folder: options.reg, the user reports reports.yff, the remote\n"
         "               users and message history. Else $XDG_DATA_HOME/korvel/, else\n"
         "               ~/.local/share/korvel/\n"
         "  KV_APP_DIR   the application folder, read only: report resources, the viewer,\n"
         "               examples/reports.yff. Else the folder laid out beside kvhost: app/ in a\n"
         "               build, share/korvel/ in an installation\n"
         "  KV_RUN_DIR   the run folder, where a remote server's window listens for KVSendTo.\n"
         "               Else $XDG_RUNTIME_DIR/korvel, else /tmp/korvel-UID\n"
         "  TMPDIR       where each run makes its temporary folder kvhost-XXXXXX, removed when\n"
         "               it ends (a killed run's by the user's next run). Else /tmp\n"
         "\nExit codes:\n"
         "  0    done\n"
         "  1    done, but nothing came of it (the command stopped, the import added nothing,\n"
         "       a prompt was cancelled)\n"
         "  2    failed (memory that ran out among it), a wrong command line, or standard\n"
         "       output did not take what kvhost printed (the message says which)\n"
         "  3    done, with warnings (each said on standard error)\n"
         "  130  stopped by SIGINT or SIGTERM; a save in progress leaves the old file as it was\n"
         "  141  (in a shell) ended by SIGPIPE: the reader of standard output went away\n\n"
         "Run 'kvhost COMMAND --help' for one command; tools/kvhost/README.md has it all.\n";
}

}  // namespace kvhost
