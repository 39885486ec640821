#include "processing/engine/command/tests/module_strings.h"

#include <fstream>
#include <sstream>

#include "framework/module/module_instance.h"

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
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char n = line[++i];
        text += n == 'n' ? '\n' : n == 't' ? '\t' : n;
      } else {
        text += line[i];
      }
    }
    table[static_cast<uint32_t>(std::stoul(line.substr(0, tab)))] = text;
  }
  return table;
}

TModuleStringsScope::TModuleStringsScope() : texts_(ReadModuleStringTable()) {
  for (const auto& [id, text] : texts_)
    entries_.push_back(
        {"STRING", id, LANG_NEUTRAL_ID, reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  table_ = {entries_.data(), entries_.size()};
  RegisterModuleResources(GetModuleInstance(), &table_);
}

TModuleStringsScope::~TModuleStringsScope() { UnregisterModuleResources(GetModuleInstance()); }
