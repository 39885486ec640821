#pragma once
// The file in which a server keeps its users' usual addresses (the
// addresses each logged in from with the right password) across a
// restart, so that a restart does not treat them all as new: one line an
// address, its fields apart by a tab,
//
//   alice	192.0.2.10	3	2026-12-16T09:30:00Z
//
// the user, the address, the right logins from it and the time of the
// last (UTC); a line starting with "#" says what the file is. User names
// hold no control characters (a login with one is refused before any
// check), so a name never breaks a line. A line that does not read so is
// passed over. The file is written whole in place of the old one, private
// to its owner (0600), for it says where each user works from.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transport/message/login_limiter.h"

namespace TSIP {

using TUsualAddresses = std::vector<TLoginLimiter::UsualAddress>;

// The file's text, with `nowUtc` (seconds since 1970) the time the ages
// count back from.
std::string UsualAddressesText(const TUsualAddresses& usual, int64_t nowUtc);
// What a file's text holds, each age counted from `nowUtc`.
TUsualAddresses ReadUsualAddresses(std::string_view text, int64_t nowUtc);

// Writes the file at `path`, 0600 wherever a link under the name leads;
// false with the reason in `error` when it cannot be written.
bool KeepUsualAddresses(const std::string& path, const TUsualAddresses& usual, int64_t nowUtc, std::string* error);
// The addresses kept at `path`; none when there is no such file, and none
// when what is there is not read: a folder, a FIFO, a device or a socket, a
// file larger than a few thousand lines need (16 MiB) or one that cannot be
// read, with the reason in words in `refused` ("it is a folder"), which is
// empty otherwise.
TUsualAddresses LoadUsualAddresses(const std::string& path, int64_t nowUtc, std::string* refused);

}  // namespace TSIP
