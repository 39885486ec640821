#pragma once
// Text crosses between the user interface (UTF-8) and the peer's code page
// at the connection's edge, before it enters the message model: the wire
// counts code-page bytes (Content-Length, the digest's MD5 input, the
// password buffer), so nothing is converted after a datagram is printed.
// The terminal writes one text in it itself, the name of a file it offers,
// which it takes from the file's path.
#include <string>

namespace TSIP {

constexpr const char* kDefaultPeerCodePage = "WINDOWS-1252";

class TCodePage {
 public:
  // An iconv name; an unknown name falls back to the default code page.
  explicit TCodePage(std::string name = kDefaultPeerCodePage);

  const std::string& Name() const { return name_; }
  // A character the code page cannot hold becomes "?", as the peer's own
  // conversion does, so a message is never dropped for one character.
  // Whoever must not send a changed text asks Holds first.
  std::string ToPeer(const std::string& utf8) const;
  // A byte with no character in the code page becomes U+FFFD.
  std::string FromPeer(const std::string& bytes) const;
  // Whether ToPeer takes every character of the text as it is.
  bool Holds(const std::string& utf8) const;
  // The characters of the text the code page cannot hold, each once, in
  // the order they come, joined by ", ": what a refusal names.
  std::string Lacking(const std::string& utf8) const;
  // The body of a MESSAGE of subtype "unicode": UTF-16 in the byte order
  // of the peers' own machines (little-endian), with no byte order mark.
  static std::string ToUtf16(const std::string& utf8);
  // And back; an odd last byte is dropped.
  static std::string FromUtf16(const std::string& bytes);

 private:
  std::string name_;
  // The code page writes ASCII as ASCII both ways: ASCII text passes
  // unconverted (most chat and every user name do).
  bool asciiAsIs_ = false;
};

}  // namespace TSIP
