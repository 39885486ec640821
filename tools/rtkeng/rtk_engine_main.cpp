// rtk.eng: the RTK engine program an RTK session starts in its run folder.
#include <string>
#include <vector>

#include "platform/process/program_help.h"
#include "tools/rtkeng/engine_run.h"

namespace {

constexpr const char* kUsage =
    "usage: rtk.eng A N<run id>\n"
    "       rtk.eng --help | --version\n"
    "The RTK engine an RTK session starts in its run folder: reads the parameter block 'current'\n"
    "there, solves its base and rover files with rnx2rtkp and sends each solution to the\n"
    "session's channel Shell<run id>. Its log is rtk.log in the run folder.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = kvtools::AnswerHelpOrVersion(argc, argv, "rtk.eng", kUsage); answered >= 0) return answered;
  return kv::rtkeng::RunEngine(std::vector<std::string>(argv + 1, argv + argc));
}
