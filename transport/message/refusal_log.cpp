/*
 * Decides for each refusal whether it is logged or only counted, and turns the counts into summary
 * lines when a period ends. The public Admit and Tick take the mutex, and the private methods rely
 * on it being held. A period opens with the first refusal after the last one closed, and is closed
 * by whichever of the two first sees its time run out. In each kind, the unlogged total equals the
 * addresses' unlogged counts plus untracked, which EndPeriod uses for its remainders.
 */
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

TRefusalLog::Admission TRefusalLog::Admit(in_addr_t address, uint64_t now, Source source) {
  std::lock_guard lock(mutex_);
  Admission admission;
  // Must come before this refusal is counted, so that it falls into the new period. A period
  // opened at 1000 still takes a refusal at 60999; one at 61000 closes it.
  if (open_ && now >= periodStart_ + kPeriodMs) admission.summary = EndPeriod();
  if (!open_) {
    open_ = true;
    periodStart_ = now;
  }
  const bool checked = source != kUnchecked;
  Counts* counts = nullptr;
  if (checked) {
    counts = CheckedCounts(address);
    // Set even if this refusal gets logged, as the mark affects both who gives way in the table
    // and the order of the summary.
    if (counts != nullptr && source == kWrongPassword) counts->wrongPassword = true;
  } else if (auto it = unchecked_.addresses.find(address); it != unchecked_.addresses.end()) {
    counts = &it->second;
  } else if (unchecked_.addresses.size() < kMaxAddresses) {
    counts = &unchecked_.addresses[address];
  }
  admission.log = Admit(checked ? checked_ : unchecked_, counts);
  return admission;
}

// Both bounds must have room. One address refused 8 times gets 5 lines and 3 counted; once four
// addresses have used 5 each, the 20 are gone and a fifth gets none. Null counts means the address
// has no table entry, and such a refusal is never logged.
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
  // Each queued address is looked at once, oldest first. One that keeps its place leaves the queue
  // but not the table, so it is not considered again this period.
  while (table.size() >= kMaxAddresses && !checkedOnce_.empty()) {
    const in_addr_t oldest = checkedOnce_.front();
    checkedOnce_.pop_front();
    auto it = table.find(oldest);
    // One refused again since keeps its place for the period, and so does
    // a guesser, refused once for a wrong password.
    if (it == table.end() || it->second.logged + it->second.unlogged != 1 || it->second.wrongPassword) continue;
    // The kind's unlogged total already includes this refusal; only its link to an address is
    // lost.
    checked_.untracked += it->second.unlogged;
    table.erase(it);
  }
  if (table.size() >= kMaxAddresses) return nullptr;
  checkedOnce_.push_back(address);
  return &table[address];
}

std::vector<std::string> TRefusalLog::Tick(uint64_t now) {
  std::lock_guard lock(mutex_);
  if (!open_ || now < periodStart_ + kPeriodMs) return {};
  return EndPeriod();
}

std::vector<std::string> TRefusalLog::EndPeriod() {
  std::string line;
  std::vector<std::string> guessers;  // lines naming the wrong passwords the period's line has no room for
  const size_t unlogged = unchecked_.unlogged + checked_.unlogged;
  if (unlogged > 0) {
    line = Plural(unlogged, "more refusal", "more refusals") + " within " + std::to_string(kPeriodMs / 1000) +
           " s not logged: ";
  }
  if (checked_.unlogged > 0) {
    // Every address that kept failing, each with its count: those that
    // gave wrong passwords first, then those that named users nobody
    // knows; in each, the most first.
    struct Named {
      bool wrongPassword;
      size_t count;
      in_addr_t address;
    };
    std::vector<Named> named;
    for (const auto& [address, counts] : checked_.addresses)
      if (counts.unlogged > 0) named.push_back({counts.wrongPassword, counts.unlogged, address});
    // The map has no fixed order, so ties are settled by address, in host order to sort as the
    // dotted form reads.
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
      if (a.wrongPassword != b.wrongPassword) return a.wrongPassword;
      return a.count != b.count ? a.count > b.count : ntohl(a.address) < ntohl(b.address);
    });
    auto name = [](const Named& one) { return std::to_string(one.count) + " from " + AddressText(one.address); };
    line += "after a password check";
    const size_t shown = std::min(named.size(), kNamedChecked);
    size_t told = 0;
    for (size_t i = 0; i < shown; ++i) {
      line += ", " + name(named[i]);
      told += named[i].count;
    }
    // If 100 were unlogged and the named ones account for 90, this says 10 more. The number of
    // further addresses is exact only if none went untracked.
    if (const size_t rest = checked_.unlogged - told; rest > 0) {
      line += " and " + std::to_string(rest) + " from ";
      line += checked_.untracked != 0 ? std::string("more addresses")
                                      : Plural(named.size() - shown, "more address", "more addresses");
    }
    if (unchecked_.unlogged > 0) line += "; the others ";
    // The guessers the line had no room for, in lines of their own.
    for (size_t i = shown; i < named.size() && named[i].wrongPassword; i += kNamedChecked) {
      std::string more = "Wrong passwords within " + std::to_string(kPeriodMs / 1000) + " s not logged, further";
      for (size_t j = i; j < std::min(named.size(), i + kNamedChecked) && named[j].wrongPassword; ++j)
        more += ", " + name(named[j]);
      guessers.push_back(std::move(more));
    }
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
    // Only then did every unlogged refusal of this kind come from one known address.
    if (sources == 1 && unchecked_.untracked == 0) {
      line += "from " + AddressText(mostFrom);
    } else {
      line += "from " + std::to_string(sources) + (unchecked_.untracked != 0 ? " addresses and more" : " addresses");
      if (most > 0) line += ", the most (" + std::to_string(most) + ") from " + AddressText(mostFrom);
    }
  }
  // The queue must be emptied along with the tables it refers to. The next refusal opens a new
  // period at its own time.
  open_ = false;
  unchecked_ = Kind{};
  checked_ = Kind{};
  checkedOnce_.clear();
  std::vector<std::string> lines;
  if (!line.empty()) lines.push_back(std::move(line));
  for (auto& more : guessers) lines.push_back(std::move(more));
  return lines;
}

}  // namespace TSIP
