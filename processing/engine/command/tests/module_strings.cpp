/*
 * Parses the tab-separated table into a map, skipping blank lines, # lines and lines without a
 * tab.
 */
#include "processing/engine/command/tests/module_strings.h"

#include <fstream>
#include <sstream>

std::map<uint32_t, std::string> ReadModuleStringTable() {
  std::map<uint32_t, std::string> table;
  std::ifstream in(std::string(KV_PROCESSING_MODULE_RES) + "/strings.neutral.tsv", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string text;
    for (size_t i = tab + 1; i < line.size(); ++i) {
      // A backslash takes the next character with it, so two backslashes give one; a lone one at
      // the line's end stays.
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char n = line[++i];
        text += n == 'n' ? '\n' : n == 't' ? '\t' : n;
      } else {
        text += line[i];
      }
    }
    // A repeated id keeps its last text; a key with no leading number makes stoul throw.
    table[static_cast<uint32_t>(std::stoul(line.substr(0, tab)))] = text;
  }
  return table;
}
