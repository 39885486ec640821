#include "transport/terminal/kept_answers.h"

#include <strings.h>

namespace TSIP {
namespace {

std::string BranchOf(const TSIPMessage& m) { return m.via.Empty() ? std::string() : m.via[0].parameters.Get("branch").str(); }

std::string CSeqOf(const TSIPMessage& m) { return m.cseq.number.str() + ' ' + m.cseq.method.str(); }

}  // namespace

void TKeptAnswers::Keep(TSIPMessage* answer, uint64_t now, bool latestOnly) {
  if (answer == nullptr) return;
  std::string branch = BranchOf(*answer);
  // Without a branch a resend cannot be told from another request.
  if (branch.empty()) return;
  const char* text = nullptr;
  const size_t length = answer->Print(&text);
  if (text == nullptr) return;
  // Kept as it went: a resend goes out alike, and the message's fields,
  // many times larger, are let go.
  std::string printed(text, length);
  answer->ForgetPrinted();
  if (latestOnly) {
    kept_.clear();
    bytes_ = 0;
  }
  bytes_ += printed.size();
  kept_.push_back({std::move(branch), CSeqOf(*answer), std::move(printed), now});
  // The one just kept always stays: it answers the peer's latest request.
  while (kept_.size() > 1 && (kept_.size() > kMaxAnswers || bytes_ > kMaxBytes || Expired(kept_.front(), now)))
    DropOldest();
}

const std::string* TKeptAnswers::Find(const TSIPMessage& request, uint64_t now) {
  while (!kept_.empty() && Expired(kept_.front(), now)) DropOldest();
  const std::string branch = BranchOf(request);
  if (branch.empty()) return nullptr;
  const std::string cseq = CSeqOf(request);
  // The newest first: a peer that used a branch twice meant its latest.
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (strcasecmp(it->branch.c_str(), branch.c_str()) == 0 && strcasecmp(it->cseq.c_str(), cseq.c_str()) == 0)
      return &it->printed;
  }
  return nullptr;
}

bool TKeptAnswers::Expired(const Kept& kept, uint64_t now) {
  // Ticks stamped by another thread may be a little ahead of a pass's own.
  return now > kept.at && now - kept.at > kKeptMs;
}

void TKeptAnswers::DropOldest() {
  bytes_ -= kept_.front().printed.size();
  kept_.pop_front();
}

}  // namespace TSIP
