// rtk.eng: the RTK engine program an RTK session starts in its run folder.
#include <string>
#include <vector>

#include "tools/rtkeng/engine_run.h"

int main(int argc, char** argv) {
  return kv::rtkeng::RunEngine(std::vector<std::string>(argv + 1, argv + argc));
}
