#include "collaboration/server/relayed_message_id.h"

#include "collaboration/messages/message_model.h"
#include "transport/connection/inter_connection.h"
#include "transport/message/md5.h"

namespace {

struct TDigest {
  std::string text;  // 32 lowercase hexadecimal digits
  uint64_t key = 0;  // its first eight bytes, which tell messages apart
};

// MD5 of the fields, each with its length before it.
TDigest DigestOfMessage(const MessageFields& fields) {
  TSIP::TSIPMD5 md5;
  const auto add = [&md5](const std::string& value) {
    const std::string length = std::to_string(value.size()) + ":";
    md5.Update(length.data(), length.size());
    md5.Update(value.data(), value.size());
  };
  add(fields.from);
  add(fields.to);
  add(std::to_string(fields.direction));
  add(std::to_string(fields.time.Seconds()));
  add(fields.text);
  TDigest digest;
  digest.text = md5.Finish();
  for (int i = 0; i < 8; ++i) digest.key = (digest.key << 8) | md5.Raw()[i];
  return digest;
}

// 32 hexadecimal digits, a dot and a count of at most 10 digits.
static_assert(32 + 1 + 10 <= TSIP::kRelayIdMaxBytes);

}  // namespace

void TRelayedMessageIds::ReadUpTo(IPropertyObjectSet* history) {
  const uint32_t count = history->count();
  // A message taken out of the history moved the others: read it anew.
  if (history != history_ || count < read_) {
    Clear();
    history_ = history;
  }
  for (; read_ < count; ++read_) {
    ComPtr<IPropertyObject> message;
    if (history->get_at(read_, &message) != S_OK || !message) continue;
    const uint32_t place = alike_[DigestOfMessage(ReadMessage(message.Get())).key]++;
    if (place != 0) places_[message.Get()] = place;
  }
}

std::string TRelayedMessageIds::Of(IPropertyObjectSet* history, IPropertyObject* message) {
  if (history != nullptr) ReadUpTo(history);
  auto place = places_.find(message);
  return DigestOfMessage(ReadMessage(message)).text + "." + std::to_string(place == places_.end() ? 0 : place->second);
}

void TRelayedMessageIds::Clear() {
  history_ = nullptr;
  read_ = 0;
  alike_.clear();
  places_.clear();
}
