// The processing module's own string table (its res/ folder), read for
// tests: the texts the module will show, by id, as the file holds them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// id -> text, escapes resolved; empty when the file cannot be read.
std::map<uint32_t, std::string> ReadModuleStringTable();
