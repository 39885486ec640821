#include "transport/message/refusal_log.h"

#include <arpa/inet.h>

namespace TSIP {

std::string AddressText(in_addr_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = address;
  inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

TRefusalLog::Admission TRefusalLog::Admit(in_addr_t address, uint64_t now) {
  std::lock_guard lock(mutex_);
  Admission admission;
  if (open_ && now >= periodStart_ + kPeriodMs) admission.summary = EndPeriod(now);
  if (!open_) {
    open_ = true;
    periodStart_ = now;
  }
  Counts* counts = nullptr;
  if (auto it = addresses_.find(address); it != addresses_.end()) {
    counts = &it->second;
  } else if (addresses_.size() < kMaxAddresses) {
    counts = &addresses_[address];
  }
  admission.log = logged_ < kPerPeriod && counts != nullptr && counts->logged < kPerAddress;
  if (admission.log) {
    ++logged_;
    ++counts->logged;
  } else {
    ++unlogged_;
    if (counts != nullptr) {
      ++counts->unlogged;
    } else {
      ++untrackedAddresses_;
    }
  }
  return admission;
}

std::string TRefusalLog::Tick(uint64_t now) {
  std::lock_guard lock(mutex_);
  if (!open_ || now < periodStart_ + kPeriodMs) return {};
  return EndPeriod(now);
}

std::string TRefusalLog::EndPeriod(uint64_t) {
  std::string line;
  if (unlogged_ > 0) {
    size_t sources = 0, most = 0;
    in_addr_t mostFrom = 0;
    for (const auto& [address, counts] : addresses_) {
      if (counts.unlogged == 0) continue;
      ++sources;
      if (counts.unlogged > most) {
        most = counts.unlogged;
        mostFrom = address;
      }
    }
    line = std::to_string(unlogged_) + (unlogged_ == 1 ? " more refusal" : " more refusals") + " within " +
           std::to_string(kPeriodMs / 1000) + " s not logged: ";
    if (sources == 1 && untrackedAddresses_ == 0) {
      line += "from " + AddressText(mostFrom);
    } else {
      line += "from " + std::to_string(sources) + (untrackedAddresses_ != 0 ? " addresses and more" : " addresses");
      if (most > 0) line += ", the most (" + std::to_string(most) + ") from " + AddressText(mostFrom);
    }
  }
  open_ = false;
  logged_ = unlogged_ = untrackedAddresses_ = 0;
  addresses_.clear();
  return line;
}

}  // namespace TSIP
