#pragma once
// Nonces a server checks without keeping them. Each carries the time it was
// made and a keyed hash (HMAC-MD5, under a key drawn once per owner) of that
// time and of what it was made for: only the owner can make one that
// checks, and one made for one purpose (a dialog, an address) checks for no
// other. A challenge answered after its dialog was given up can so still be
// told from a made-up one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TSIP {

class TKeyedNonces {
 public:
  // A fresh key from the system's random source.
  TKeyedNonces();

  // 32 lowercase hexadecimal digits, like the protocol's random nonces:
  // the time (12 digits of milliseconds), a count that tells apart nonces
  // made in one millisecond (4) and the hash (16).
  std::string Make(uint64_t nowMs, std::string_view purpose);
  // True when this owner made `nonce` for `purpose` at most `maxAgeMs`
  // before `nowMs`; `madeMs` then holds when.
  bool Check(std::string_view nonce, std::string_view purpose, uint64_t nowMs, uint64_t maxAgeMs,
             uint64_t* madeMs = nullptr) const;

  // The parts of a purpose joined so that no two lists give the same text.
  static std::string Purpose(const std::vector<std::string_view>& parts);

 private:
  std::string Hash(std::string_view stamp, std::string_view purpose) const;

  uint8_t key_[64];
  uint16_t count_ = 0;
};

}  // namespace TSIP
