// The built kvhost run as a child process, the way a user or a script runs
// it: in a scratch folder of its own (its working folder, HOME and
// XDG_DATA_HOME) with a registry of its own, standard input empty, standard
// output and standard error taken apart.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvhost_test {

// The bundled sample survey (exchange XML) that most kvhost tests import.
inline const std::string kSampleSurvey = std::string(KV_TEST_DATA_DIR) + "/../samples/survey-0759-3040.xml";

// The sample RINEX pair and its navigation files (GEONET 0759 and 3040).
inline const std::string kSampleGnss = std::string(KV_TEST_DATA_DIR) + "/../samples/gnss/";

struct Outcome {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A kvhost still running: its standard error can be read line by line
// while it works.
class Child {
 public:
  Child(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
  pid_t pid() const { return pid_; }
  // Reads standard error until a line holding `text` has come (true), the
  // child closes it or `seconds` pass (false). What was read is in err().
  bool WaitForError(const std::string& text, int seconds);
  // Reads both streams to their end and waits for the exit.
  Outcome Finish();
  const std::string& err() const { return err_; }

 private:
  pid_t pid_;
  int out_fd_;
  int err_fd_;
  std::string out_;
  std::string err_;
  bool finished_ = false;
};

// What a child is started with besides its arguments: more environment
// (NAME=VALUE, before kvhost starts) and a step run in the child process
// before the shell that starts kvhost (a resource limit, a seccomp filter:
// both pass to kvhost). The step runs between fork and exec: it makes
// system calls only, and answers false to end the child with 126.
struct ChildSetup {
  std::vector<std::string> environment;
  bool (*in_child)() = nullptr;
  std::string launcher = "";  // see Scratch::Run
};

class Scratch {
 public:
  Scratch();  // a new folder under the temporary folder
  // The same, running the kvhost and registering the modules of another
  // build (its bin/ and lib/) than this one's.
  explicit Scratch(std::string build_dir);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // `args` as a shell would split them, after "--registry REGISTRY".
  // With a `launcher` (a shell command line that ends by running the
  // arguments it is handed, as `unshare -rm sh -c '...; exec "$@"' sh`
  // does), kvhost is started through it.
  Outcome Run(const std::string& args, const std::string& launcher = {}) const;
  std::unique_ptr<Child> Start(const std::string& args, const std::string& launcher = {}) const;
  // The same with more environment or a step in the child.
  Outcome RunWith(const ChildSetup& setup, const std::string& args) const;
  std::unique_ptr<Child> StartWith(const ChildSetup& setup, const std::string& args) const;
  // Started with its standard output a pipe that is full already: kvhost
  // stops at its first write there until Finish reads it.
  std::unique_ptr<Child> StartWithOutputHeld(const std::string& args) const;
  // Registers lib/NAME.so of the build; false when that fails.
  bool Register(const std::string& module) const;
  // The modules of job files: VumoData, and KVProject that links it.
  bool RegisterJobModules() const { return Register("VumoData") && Register("KVProject"); }
  std::string WriteFile(const std::string& name, const std::string& bytes) const;

  // The same, by the kvhost of the build without sanitizers (PlainBuild()),
  // in this folder, with a registry and a user folder of its own beside it
  // (nothing of them lands in this folder): for a judge that reads what a
  // sanitized run wrote, and for a sweep of cases each of whose inputs a
  // sanitized run takes too. It costs a tenth of a sanitized run.
  Outcome RunPlain(const std::string& args) const;
  std::unique_ptr<Child> StartPlain(const std::string& args) const;
  // Registers lib/NAME.so of that build into its registry.
  bool RegisterPlain(const std::string& module) const;
  bool RegisterJobModulesPlain() const { return RegisterPlain("VumoData") && RegisterPlain("KVProject"); }

 private:
  struct Program;
  std::unique_ptr<Child> Spawn(const Program& program, const ChildSetup& setup, const std::string& args, int out[2],
                               int err[2]) const;
  std::unique_ptr<Child> StartProgram(const Program& program, const ChildSetup& setup, const std::string& args) const;
  std::string build_dir_;
  std::string dir_;
  std::string plain_dir_;  // the plain kvhost's registry and user folder
};

// The folder of the build without sanitizers whose kvhost RunPlain starts:
// this build's own when it has no sanitizers, else the one the test build
// was configured with (-DKV_PLAIN_BUILD_DIR; `make test` builds
// build/release first and names it). Empty, with why in `missing`, when
// there is none or its kvhost is not built: a test that needs it fails so.
std::string PlainBuild(std::string* missing = nullptr);

// The text as an exchange file stores it: a byte order mark and UTF-16LE.
std::string AsExchangeFile(const std::string& ascii_text);
std::string ReadWholeFile(const std::string& path);
// The names in a folder (hidden ones too, not those inside folders), sorted.
std::vector<std::string> EntryNames(const std::string& folder);
// The shell's quoting of a word: 'text', a quote inside as '\''.
std::string Quote(const std::string& text);
bool Has(const std::string& text, const std::string& part);
// The lines of a text, in order, without their line ends.
std::vector<std::string> LinesOf(const std::string& text);
// The "kvhost: warning: " lines of a standard error, in order.
std::vector<std::string> WarningLines(const std::string& err);
// The objects of a `project dump` counted by class: the first field of
// each object line ("Point<TAB>0759 ..."); the job's own lines (its kind,
// comment, surveyor and summary) are left out.
std::map<std::string, int> DumpedClasses(const std::string& dump);
// What a shell command (an outside judge) writes on standard output.
std::string CommandOutput(const std::string& command);

}  // namespace kvhost_test
