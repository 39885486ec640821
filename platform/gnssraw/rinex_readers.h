// The two readers behind BuildRinexStore, and what they share.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gnssraw/rinex_fields.h"
#include "platform/gnssraw/rinex_store.h"

namespace kv::gnssraw::detail {

class MessageLog {
 public:
  MessageLog(std::string file, std::vector<ParseMessage>& out) : file_(std::move(file)), out_(out) {}
  void Add(uint32_t line, std::string text) { out_.push_back({file_, line, std::move(text)}); }
  // One line per dropped system and file.
  void DroppedSystem(uint32_t line, char system);
  const std::string& File() const { return file_; }

 private:
  std::string file_;
  std::vector<ParseMessage>& out_;
  std::set<char> droppedSystems_;
};

// The refusal of a file that is not plain RINEX text (compressed, too big,
// overlong lines); empty when the text can be read. Fills `lines`.
std::string CheckText(std::string_view text, std::vector<TextLine>& lines);

// Versions read: 2.10, 2.11, 3.00 to 3.05. Empty when accepted.
std::string CheckVersion(std::string_view firstLine, int& major, int& minor);

// The code of a RINEX satellite ("G05", " 5", "R03", "S20"); none for the
// systems the library does not keep (logged once per system).
std::optional<uint8_t> SatelliteCode(char system, std::string_view number, uint32_t line, MessageLog& log, bool& readable);

// Both fill `store` or answer the refusal. Navigation files that are refused
// leave the store as it was.
std::string ReadObservationFile(const NamedText& file, RinexStore& store, std::vector<ParseMessage>& messages);
std::string ReadNavigationFile(const NamedText& file, NavigationFile& out, std::vector<ParseMessage>& messages);

}  // namespace kv::gnssraw::detail
