#include "platform/objcore/edition.h"

#include <atomic>

namespace {
std::atomic<bool> g_korvel_tools{true};
}  // namespace

bool IsKorvelTools() { return g_korvel_tools.load(); }
void SetKorvelTools(bool korvel_tools) { g_korvel_tools.store(korvel_tools); }
