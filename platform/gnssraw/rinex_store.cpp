#include "platform/gnssraw/rinex_store.h"

#include "platform/gnssraw/rinex_readers.h"

namespace kv::gnssraw {

char SystemOfCode(uint8_t code) {
  if ((code & 0xC0) == kGlonassCodeBit) return 'R';
  if ((code & 0xC0) == kSbasCodeBit) return 'S';
  return 'G';
}

int NumberOfCode(uint8_t code) { return code & 0x3F; }

const std::vector<std::string>& RinexStore::TypesOf(uint8_t code) const {
  static const std::vector<std::string> kNone;
  const auto found = header.observationTypes.find(SystemOfCode(code));
  return found == header.observationTypes.end() ? kNone : found->second;
}

std::optional<int> RinexStore::GlonassChannel(int slot) const {
  const auto found = glonassChannels.find(slot);
  if (found == glonassChannels.end()) return std::nullopt;
  return found->second;
}

StoreOutcome BuildRinexStore(const RinexSource& source) {
  StoreOutcome outcome;
  auto store = std::make_shared<RinexStore>();
  store->observationName = source.observation.name;
  const std::string refusal = detail::ReadObservationFile(source.observation, *store, outcome.messages);
  if (!refusal.empty()) {
    outcome.refusal = source.observation.name + ": " + refusal;
    outcome.messages.push_back({source.observation.name, 0, refusal});
    return outcome;
  }
  for (const NamedText& file : source.navigation) {
    NavigationFile navigation;
    const std::string navRefusal = detail::ReadNavigationFile(file, navigation, outcome.messages);
    if (!navRefusal.empty()) {
      outcome.messages.push_back({file.name, 0, "navigation file left out: " + navRefusal});
      continue;
    }
    // Channels the observation header does not give come from the
    // GLONASS ephemerides (their frequency number field).
    constexpr std::size_t kGlonassChannelField = 10;
    for (const Ephemeris& e : navigation.ephemerides) {
      if (SystemOfCode(e.code) != 'R' || e.values.size() <= kGlonassChannelField) continue;
      const double channel = e.values[kGlonassChannelField].value;
      if (channel >= -7 && channel <= 13) store->glonassChannels.try_emplace(NumberOfCode(e.code), static_cast<int>(channel));
    }
    store->navigation.push_back(std::move(navigation));
  }
  outcome.store = std::move(store);
  return outcome;
}

}  // namespace kv::gnssraw
