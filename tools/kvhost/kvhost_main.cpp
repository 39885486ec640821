// kvhost: the command-line host. `kvhost --help` lists the commands,
// tools/kvhost/README.md describes them. Exit codes: 0 done, 1 done with
// nothing to show for it (S_FALSE), 2 a failure (memory that ran out among
// them, memory_refusal.h) or a wrong command line, 3 done with warnings
// (WarnOfRun, failure.h), 130 stopped by SIGINT or SIGTERM (nothing was
// published). Whatever the command answered, a write
// to standard output that failed makes it 2.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/com/registry.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_environment.h"
#include "platform/host/trash.h"
#include "platform/objcore/app_folders.h"
#include "tools/kvhost/clock_seam.h"
#include "tools/kvhost/command_context.h"
#include "tools/kvhost/disk_waits.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/line_writer.h"
#include "tools/kvhost/memory_refusal.h"
#include "tools/kvhost/project_commands.h"
#include "tools/kvhost/registry_commands.h"
#include "tools/kvhost/report_run.h"
#include "tools/kvhost/run_command.h"
#include "tools/kvhost/run_temp_folder.h"
#include "tools/kvhost/select_command.h"
#include "tools/kvhost/session_command.h"
#include "tools/kvhost/session_output.h"
#include "tools/kvhost/stop_signals.h"
#include "tools/kvhost/transfer_commands.h"
#include "tools/kvhost/view_command.h"
#include "tools/kvhost/write_checks.h"

namespace {

using namespace kvhost;

constexpr int kExitDone = 0;
constexpr int kExitNothing = 1;
constexpr int kExitFailed = 2;
constexpr int kExitWarned = 3;

int WrongCommandLine(const std::string& text) {
  std::cerr << "kvhost: " << Shown(text) << "\n";
  PrintUsage(std::cerr);
  return kExitFailed;
}

int WrongCommandLine(const CommandSpec& command, const std::string& text) {
  std::cerr << "kvhost: " << command.name << ": " << Shown(text) << "\n";
  PrintCommandUsage(command, std::cerr);
  return kExitFailed;
}

int ExitCode(HRESULT hr) {
  // 130 says that nothing was published; a signal that came after the
  // output was in place was told it came too late.
  if (StopRequested() && !OutputPublished()) {
    std::cerr << "kvhost: stopped by " << StopSignalName() << "\n";
    return kExitStopped;
  }
  if (hr == S_OK) return RunWasWarned() ? kExitWarned : kExitDone;
  return hr == S_FALSE ? kExitNothing : kExitFailed;
}

// A registry named by --registry or KV_REGISTRY must be where it says: other
// programs read the variable too, and a folder made for a mistyped name
// would hide the mistake. Only the default registry's folder is made, and
// only when something is written to it.
bool UseRegistry(const GlobalOptions& globals, bool writes) {
  std::string file = globals.registry;
  const char* named_by = "--registry";
  if (file.empty()) {
    if (const char* variable = std::getenv("KV_REGISTRY"); variable != nullptr && *variable != '\0') {
      file = variable;
      named_by = "KV_REGISTRY";
    }
  }
  if (!file.empty()) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      ReportFailure(std::cerr, file, "cannot use the registry",
                    std::string("it is a folder; ") + named_by + " names the registry's file", STG_E_ACCESSDENIED);
      return false;
    }
    if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      ReportFailure(std::cerr, file, "cannot use the registry", "the folder " + folder.string() + " does not exist",
                    STG_E_PATHNOTFOUND);
      return false;
    }
  } else {
    file = DefaultRegistryFile();
    if (writes) {
      std::error_code ec;  // a folder that cannot be made shows up as the save's own error
      std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    }
  }
  kv::SetRegistryFile(file);
  return true;
}

HRESULT Dispatch(const std::string& group, const std::string& verb, const CommandContext& context) {
  if (group == "reg" && verb == "list") return ListRegistryCommand(context);
  if (group == "reg") return RegisterModuleCommand(context, verb == "add");
  if (group == "run") return RunCommand(context);
  if (group == "project") return ProjectCommand(verb, context);
  if (group == "import") return ImportCommand(context);
  if (group == "report") return ReportCommand(context);
  if (group == "select") return SelectCommand(context);
  if (group == "view") return ViewCommand(context);
  if (group == "session") return SessionCommand(context);
  return ExportCommand(context);
}

// Without $KV_APP_DIR the application folder is the one laid out beside
// kvhost's own program: "app" in a build (bin/kvhost, app/), else an
// installation's share/korvel/ wherever it was installed. It is handed on
// in the environment, so the programs kvhost starts (the report viewer)
// read the same folder.
void UseApplicationFolderBesideTheProgram() {
  if (const char* set = std::getenv("KV_APP_DIR"); set != nullptr && *set != '\0') return;
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  const std::filesystem::path prefix = program.parent_path().parent_path();
  for (const char* folder : {"app", "share/korvel"}) {
    if (std::filesystem::is_directory(prefix / folder, ec)) {
      setenv("KV_APP_DIR", (prefix / folder).c_str(), 1);
      return;
    }
  }
}

// The settings the modules keep (dialog fields, column layouts) live in
// one options file per user; --options names another, so that runs side by
// side (tests, the demo) never share one.
std::string OptionsFile(const GlobalOptions& globals) {
  return globals.options.empty() ? GetUserDir() + "options.reg" : globals.options;
}

bool LoadOptions(IUnknown* root, const std::string& file, std::ostream& err) {
  THostEnvironment* host = THostEnvironment::From(root);
  struct stat st;
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ReportFailure(err, file, "cannot read the options", "it is a folder; --options names the options' file",
                  STG_E_ACCESSDENIED);
    return false;
  }
  std::string error;
  if (host != nullptr && LoadOptionsStoreFile(host->Options(), file, &error)) return true;
  ReportFailure(err, file, "cannot read the options", error, STG_E_READFAULT);
  return false;
}

// The whole store is written back once the command is done, through a
// temporary file renamed over the old one under the file's lock. Only the
// user folder is made when missing; a file --options names is in a folder
// that is there (MayKeepFileAt).
void SaveOptions(IUnknown* root, const std::string& file, bool named, std::ostream& err) {
  THostEnvironment* host = THostEnvironment::From(root);
  if (host == nullptr) return;
  std::error_code ec;  // a folder that cannot be made shows up as the save's own error
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (!named && !folder.empty()) std::filesystem::create_directories(folder, ec);
  std::string error;
  // The run's settings are lost: a warning of the run.
  if (!SaveOptionsStoreFile(host->Options(), file, &error))
    WarnOfRun(err, "the options were not saved to " + file + ": " + error);
}

HRESULT RunInHost(const std::string& group, const std::string& verb, const CommandContext& context,
                  const GlobalOptions& globals) {
  const std::string options_file = OptionsFile(globals);
  // A named options file is where it says, as a named registry is: its
  // folder is never made, and what is no file is refused before any work.
  if (group != "reg" && !globals.options.empty() &&
      !MayKeepFileAt(options_file, "cannot use the options", context.err))
    return STG_E_PATHNOTFOUND;
  // Made before the host starts, so every module sees it from the first
  // call; removed when the trash is empty (the viewer --show started has
  // exited by then).
  RunTempFolder temp_folder;
  if (group != "reg")
    if (const HRESULT made = temp_folder.Make(context.err); FAILED(made)) return made;
  ComPtr<IUnknown> root;
  HRESULT hr = group == "reg" ? S_OK : KVCoGetRootEnvironment(&root);
  if (FAILED(hr)) {
    ReportFailure(context.err, "", "cannot start the host", hr);
    return hr;
  }
  if (group != "reg" && !LoadOptions(root.Get(), options_file, context.err)) return STG_E_READFAULT;
  const CommandContext with_host{context.spec, context.args, root.Get(), context.progress, context.out, context.err};
  hr = Dispatch(group, verb, with_host);
  if (group == "reg") return hr;
  // Classes that keep a store of their own save it now; a store that could
  // not be saved says which it is, and why, in the host's log.
  const size_t logged = HostLogTopLineCount(root.Get());
  if (const HRESULT cleanup = KVCleanupPropertyObjectFactories(); FAILED(cleanup)) {
    const std::vector<std::string> said = HostLogTopErrors(root.Get(), logged);
    if (said.empty()) Warn(context.err, "a class could not save its data: " + ReasonOf(cleanup) + " (" + Hex(cleanup) + ")");
    for (const std::string& line : said) Warn(context.err, "a class could not save its data: " + line);
  }
  if (const size_t left = kv::EmptyTrash(); left != 0)
    Warn(context.err, std::to_string(left) + " trashed file(s) could not be deleted");
  SaveOptions(root.Get(), options_file, !globals.options.empty(), context.err);
  return hr;
}

// The exit code once everything is written: standard output that could
// not take it all (a full disk, /dev/full) is a failure, said once; a
// reader that went away ends the process by SIGPIPE. Either way the run
// went on without its output, and the files it wrote are named, as they
// are what a user would otherwise take for lost. A stopped run stays 130.
int WithOutputWritten(int code) {
  const int error = FlushStandardOutput();
  const bool reader_gone = error == EPIPE || StandardErrorReaderWentAway();
  if (code == kExitStopped) return code;
  if (error != 0 && error != EPIPE) {
    ReportFailure(std::cerr, "", "cannot write to standard output", HResultOfErrno(error));
    code = kExitFailed;
  }
  if (error != 0 || reader_gone)
    for (const std::string& file : FilesWritten()) std::cerr << "kvhost: " << Shown(file) << " was written all the same\n";
  if (reader_gone) {
    std::cerr.flush();
    EndAsBrokenPipe();
  }
  return code;
}

int RunCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  GlobalOptions globals;
  if (auto error = TakeGlobalOptions(args, globals)) return WrongCommandLine(*error);
  if (globals.version) {
    std::cout << "kvhost " << Version() << "\n";
    return kExitDone;
  }
  if (args.empty()) {
    if (globals.help) {
      PrintHelp(std::cout);
      return kExitDone;
    }
    return WrongCommandLine("no command given");
  }
  const std::string group = args[0];
  if (!IsGroup(group)) return WrongCommandLine("unknown command '" + group + "'");
  std::string verb;
  size_t taken = 1;
  if (GroupHasVerbs(group)) {
    const bool has_verb = args.size() > 1 && !args[1].empty() && args[1][0] != '-';
    if (!has_verb) {
      if (globals.help || (args.size() > 1 && (args[1] == "--help" || args[1] == "-h"))) {
        PrintGroupHelp(group, std::cout);
        return kExitDone;
      }
      std::cerr << "kvhost: " << group << ": missing command\n";
      PrintGroupHelp(group, std::cerr);
      return kExitFailed;
    }
    verb = args[1];
    taken = 2;
  }
  const CommandSpec* spec = FindCommand(group, verb);
  if (spec == nullptr) {
    std::cerr << "kvhost: unknown command '" << Shown(group + " " + verb) << "'\n";
    PrintGroupHelp(group, std::cerr);
    return kExitFailed;
  }
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(taken), args.end());
  ParseResult parsed = ParseCommand(*spec, rest, globals);
  if (!parsed.command) return WrongCommandLine(*spec, parsed.error);
  if (globals.help) {
    PrintCommandHelp(*spec, std::cout);
    return kExitDone;
  }
  if (globals.version) {
    std::cout << "kvhost " << Version() << "\n";
    return kExitDone;
  }
  UseApplicationFolderBesideTheProgram();
  const bool writes_registry = group == "reg" && verb != "list";
  if (!UseRegistry(globals, writes_registry)) return kExitFailed;

  const ProgressDisplay::Mode mode = globals.quiet                ? ProgressDisplay::Mode::kQuiet
                                     : isatty(STDERR_FILENO) != 0 ? ProgressDisplay::Mode::kTerminal
                                                                  : ProgressDisplay::Mode::kPlain;
  NameCommandForMemoryRefusal(verb.empty() ? group : group + " " + verb);
  ProgressDisplay progress(std::cerr, mode, StandardErrorColumns);
  const CommandContext context{*spec, *parsed.command, nullptr, progress, std::cout, std::cerr};
  const HRESULT hr = RunInHost(group, verb, context, globals);
  progress.Done();
  return ExitCode(hr);
}

}  // namespace

int main(int argc, char** argv) {
  WriteStandardStreamsByLines();
  // First: the stop signals' thread is the first thread made, and one that
  // cannot be made for want of memory is refused in words too.
  RefuseWhenMemoryRunsOut();
  WatchStopSignals();
  StartClockSeam();
  LetFileSizeLimitsFailWrites();
  LetBrokenPipesFailWrites();
  WatchDiskWaits();
  return WithOutputWritten(RunCommandLine(argc, argv));
}
