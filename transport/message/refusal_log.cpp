#include "transport/message/refusal_log.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace TSIP {

namespace {

std::string Plural(size_t count, const char* one, const char* more) {
  return std::to_string(count) + " " + (count == 1 ? one : more);
}

}  // namespace

std::string AddressText(in_addr_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = address;
  inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

TRefusalLog::Admission TRefusalLog::Admit(in_addr_t address, uint64_t now, bool checked) {
  std::lock_guard lock(mutex_);
  Admission admission;
  if (open_ && now >= periodStart_ + kPeriodMs) admission.summary = EndPeriod();
  if (!open_) {
    open_ = true;
    periodStart_ = now;
  }
  Counts* counts = nullptr;
  if (checked) {
    counts = CheckedCounts(address);
  } else if (auto it = unchecked_.addresses.find(address); it != unchecked_.addresses.end()) {
    counts = &it->second;
  } else if (unchecked_.addresses.size() < kMaxAddresses) {
    counts = &unchecked_.addresses[address];
  }
  admission.log = Admit(checked ? checked_ : unchecked_, counts);
  return admission;
}

bool TRefusalLog::Admit(Kind& kind, Counts* counts) {
  if (kind.logged < kPerPeriod && counts != nullptr && counts->logged < kPerAddress) {
    ++kind.logged;
    ++counts->logged;
    return true;
  }
  ++kind.unlogged;
  if (counts != nullptr) {
    ++counts->unlogged;
  } else {
    ++kind.untracked;
  }
  return false;
}

TRefusalLog::Counts* TRefusalLog::CheckedCounts(in_addr_t address) {
  auto& table = checked_.addresses;
  if (auto it = table.find(address); it != table.end()) return &it->second;
  while (table.size() >= kMaxAddresses && !checkedOnce_.empty()) {
    const in_addr_t oldest = checkedOnce_.front();
    checkedOnce_.pop_front();
    auto it = table.find(oldest);
    // One refused again since keeps its place for the period.
    if (it == table.end() || it->second.logged + it->second.unlogged != 1) continue;
    checked_.untracked += it->second.unlogged;
    table.erase(it);
  }
  if (table.size() >= kMaxAddresses) return nullptr;
  checkedOnce_.push_back(address);
  return &table[address];
}

std::string TRefusalLog::Tick(uint64_t now) {
  std::lock_guard lock(mutex_);
  if (!open_ || now < periodStart_ + kPeriodMs) return {};
  return EndPeriod();
}

std::string TRefusalLog::EndPeriod() {
  std::string line;
  const size_t unlogged = unchecked_.unlogged + checked_.unlogged;
  if (unlogged > 0) {
    line = Plural(unlogged, "more refusal", "more refusals") + " within " + std::to_string(kPeriodMs / 1000) +
           " s not logged: ";
  }
  if (checked_.unlogged > 0) {
    // Every address that kept failing, the most first, each with its count.
    std::vector<std::pair<size_t, in_addr_t>> named;
    for (const auto& [address, counts] : checked_.addresses)
      if (counts.unlogged > 0) named.emplace_back(counts.unlogged, address);
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : ntohl(a.second) < ntohl(b.second);
    });
    line += "after a password check";
    const size_t shown = std::min(named.size(), kNamedChecked);
    size_t told = 0;
    for (size_t i = 0; i < shown; ++i) {
      line += ", " + std::to_string(named[i].first) + " from " + AddressText(named[i].second);
      told += named[i].first;
    }
    if (const size_t rest = checked_.unlogged - told; rest > 0) {
      line += " and " + std::to_string(rest) + " from ";
      line += checked_.untracked != 0 ? std::string("more addresses")
                                      : Plural(named.size() - shown, "more address", "more addresses");
    }
    if (unchecked_.unlogged > 0) line += "; the others ";
  }
  if (unchecked_.unlogged > 0) {
    size_t sources = 0, most = 0;
    in_addr_t mostFrom = 0;
    for (const auto& [address, counts] : unchecked_.addresses) {
      if (counts.unlogged == 0) continue;
      ++sources;
      if (counts.unlogged > most) {
        most = counts.unlogged;
        mostFrom = address;
      }
    }
    if (sources == 1 && unchecked_.untracked == 0) {
      line += "from " + AddressText(mostFrom);
    } else {
      line += "from " + std::to_string(sources) + (unchecked_.untracked != 0 ? " addresses and more" : " addresses");
      if (most > 0) line += ", the most (" + std::to_string(most) + ") from " + AddressText(mostFrom);
    }
  }
  open_ = false;
  unchecked_ = Kind{};
  checked_ = Kind{};
  checkedOnce_.clear();
  return line;
}

}  // namespace TSIP
