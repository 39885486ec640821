/*
 * Keeps, under one lock, a count of offers and bytes for each pair of file port and user; every
 * successful take needs one return with the same bytes.
 */
#include "transport/files/receive_budget.h"

#include <map>
#include <mutex>
#include <utility>

namespace TSIP {

namespace {

struct InFlight {
  size_t offers = 0;
  int64_t bytes = 0;
};

std::mutex g_budgetLock;
// Only users with something in flight have an entry.
std::map<std::pair<const void*, std::string>, InFlight>& Budgets() {
  static std::map<std::pair<const void*, std::string>, InFlight> budgets;
  return budgets;
}

}  // namespace

bool TakeReceiveBudget(const void* owner, const std::string& user, int64_t bytes) {
  std::lock_guard lock(g_budgetLock);
  InFlight& inFlight = Budgets()[{owner, user}];
  // Subtracting from the bound avoids an overflow in the sum. Two offers of 2147483647 bytes leave
  // 2 of the 4294967296, so a third of 3 bytes is refused.
  if (inFlight.offers >= kMaxOffersInFlightPerUser || bytes > kMaxBytesInFlightPerUser - inFlight.bytes) {
    // The lookup above made an entry for a new user; a refusal must not leave it behind.
    if (inFlight.offers == 0) Budgets().erase({owner, user});
    return false;
  }
  ++inFlight.offers;
  inFlight.bytes += bytes;
  return true;
}

void ReturnReceiveBudget(const void* owner, const std::string& user, int64_t bytes) {
  std::lock_guard lock(g_budgetLock);
  auto it = Budgets().find({owner, user});
  if (it == Budgets().end()) return;
  it->second.bytes -= bytes;
  if (--it->second.offers == 0) Budgets().erase(it);
}

}  // namespace TSIP
