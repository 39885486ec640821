// No datagram a server writes is longer than 1,200 bytes, which every path
// carries, whatever it writes: judged by the Python peer of tools/sip-peer,
// a client written apart from this code, which reports the length of each
// datagram it is sent ("show-wire"). A user list of fifty users goes in
// several notifications of whole entries; a peer's message of up to a
// receiver's 4,096 bytes is taken whole and relayed in pieces, each named by
// its message's relay id and its number, cut between letters as a reader
// sees them; a file offer's description is cut, with a warning; an answer
// keeps the headers it copies whole.
#include <set>
#include <sstream>

#include "transport/connection/tests/outside_client_fixture.h"

namespace TSIP::testing {
namespace {

// What every path carries, and so the most a datagram of ours may hold.
constexpr size_t kPathCarries = 1200;

std::vector<std::string> LinesStarting(const std::string& report, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) lines.push_back(line.substr(start.size()));
  return lines;
}

// The lengths of the datagrams of a kind the peer was sent.
std::vector<size_t> Datagrams(const std::string& report, const std::string& method) {
  std::vector<size_t> sizes;
  for (const std::string& line : LinesStarting(report, "datagram " + method + " ")) sizes.push_back(std::stoul(line));
  return sizes;
}

// UTF-8 of one code point.
std::string Utf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

TEST_F(OutsideClient, FiftyUsersGoInSeveralNotificationsOfWholeEntries) {
  std::set<std::string> users = {"bob"};
  for (int i = 1; i <= 50; ++i) {
    const std::string name = "vermesser" + std::to_string(i);
    server_->AddUser(name, "pw");
    users.insert(name);
  }
  StartPeer("alice", "secret", {"show-wire", "login", "await-users 51 30", "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  const std::vector<size_t> sizes = Datagrams(Report(), "NOTIFY");
  ASSERT_GE(sizes.size(), 2u) << Report();
  for (size_t size : sizes) EXPECT_LE(size, kPathCarries) << Report();
  std::multiset<std::string> listed;
  for (const std::string& line : LinesStarting(Report(), "users ")) {
    std::istringstream entries(line);
    for (std::string entry; entries >> entry;) {
      // Whole: a name, a comma and a status.
      EXPECT_EQ(entry.size() - entry.find(','), 2u) << entry;
      listed.insert(entry.substr(0, entry.find(',')));
    }
  }
  EXPECT_EQ(listed, std::multiset<std::string>(users.begin(), users.end())) << Report();
}

// A message as long as a receiver takes, in Hebrew with its marks, Thai
// with its tone marks and an emoji beyond the basic plane: answered 200 and
// relayed to bob in pieces of at most 1,200 bytes, none of which begins
// with a mark or half a surrogate pair, each named by its own relay id;
// once the last is answered the message is delivered, once.
TEST_F(OutsideClient, APeersLongMessageIsTakenWholeAndRelayedInPieces) {
  // shin with its dot and qamats, lamed with holam; Thai ko kai with mai ek,
  // sara i with mai tho; a smiling face.
  const std::vector<std::vector<char32_t>> letters = {
      {0x05E9, 0x05C1, 0x05B8}, {0x05DC, 0x05B9}, {0x0E01, 0x0E48}, {0x0E34, 0x0E49}, {0x1F642}, {' '}};
  const std::set<char32_t> marks = {0x05C1, 0x05B8, 0x05B9, 0x0E48, 0x0E49};
  std::string text;
  size_t utf16 = 0;
  for (int i = 0; utf16 + 16 < 3000; ++i) {
    for (char32_t code : letters[static_cast<size_t>(i) % letters.size()]) {
      text += Utf8(code);
      utf16 += code > 0xFFFF ? 4 : 2;
    }
  }
  StartPeer("alice", "secret", {"login", "unicode-message bob - " + text, "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("text").empty(); }));
  EXPECT_EQ(server_->Of("text")[0]->c, text) << "taken whole";
  const int32_t id = server_->QueueTextMessage("bob", "alice", text, "0123456789abcdef0123456789abcdef.0");
  StartPeer("bob", "pw", {"show-wire", "login", "await-message 30", "idle 1", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("delivered").empty(); })) << Report();
  ASSERT_EQ(FinishPeer(), 0) << Report();
  const std::vector<std::string> pieces = LinesStarting(Report(), "message alice bob ");
  ASSERT_GE(pieces.size(), 3u) << Report();
  std::string joined;
  for (const std::string& piece : pieces) {
    joined += piece;
    // The peer reads UTF-16 with a replacement for half a pair.
    EXPECT_EQ(piece.find("\xEF\xBF\xBD"), std::string::npos) << "half a surrogate pair: " << piece;
    char32_t first = 0;
    const auto byte = static_cast<unsigned char>(piece[0]);
    if (byte >= 0xE0 && byte < 0xF0)
      first = ((byte & 0x0Fu) << 12) | ((static_cast<unsigned char>(piece[1]) & 0x3Fu) << 6) |
              (static_cast<unsigned char>(piece[2]) & 0x3Fu);
    else if (byte >= 0xC0 && byte < 0xE0)
      first = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(piece[1]) & 0x3Fu);
    EXPECT_EQ(marks.count(first), 0u) << "a piece begins with a mark torn from its letter: " << piece.substr(0, 12);
  }
  EXPECT_EQ(joined, text);
  for (size_t size : Datagrams(Report(), "MESSAGE")) EXPECT_LE(size, kPathCarries) << Report();
  std::vector<std::string> expected;
  for (size_t k = 1; k <= pieces.size(); ++k)
    expected.push_back("0123456789abcdef0123456789abcdef.0-" + std::to_string(k) + "-" +
                       std::to_string(pieces.size()));
  EXPECT_EQ(LinesStarting(Report(), "relay-id "), expected) << Report();
  ASSERT_EQ(server_->Of("delivered").size(), 1u);
  EXPECT_EQ(server_->Of("delivered")[0]->code, id);
  EXPECT_TRUE(server_->Of("notsent").empty());
}

// A description of 3,000 characters goes cut so that the offer fits, and
// the server's log warns of it; what goes is the description's start.
TEST_F(OutsideClient, AFileOffersLongDescriptionIsCutWithAWarning) {
  // Its user list comes first, then the offer.
  StartPeer("alice", "secret", {"show-wire", "login", "await-notify 20", "await-notify 20", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const fs::path file = fs::temp_directory_path() / ("kv-small-offer-" + std::to_string(::getpid()));
  std::ofstream(file) << "survey";
  std::string comment;
  for (int i = 0; comment.size() < 3000; ++i) comment += "Messung " + std::to_string(i) + "; ";
  ASSERT_NE(server_->SendFileTo("alice", file.string(), comment), GUID_NULL);
  ASSERT_EQ(FinishPeer(), 0) << Report();
  fs::remove(file);
  const std::vector<size_t> sizes = Datagrams(Report(), "NOTIFY");
  ASSERT_EQ(sizes.size(), 2u) << Report();
  for (size_t size : sizes) EXPECT_LE(size, kPathCarries) << Report();
  const std::vector<std::string> offers = LinesStarting(Report(), "notify SendFile ");
  ASSERT_EQ(offers.size(), 1u) << Report();
  const size_t at = offers[0].find(" comments=");
  const std::string went = offers[0].substr(at + 10, offers[0].find(" port=") - at - 10);
  EXPECT_GT(went.size(), 100u) << offers[0];
  EXPECT_LT(went.size(), comment.size());
  EXPECT_EQ(comment.rfind(went, 0), 0u) << "not the description's start: " << went;
  bool warned = false;
  for (const Call* log : server_->Of("log"))
    warned |= log->code == kLogTextCut && log->a.find("description") != std::string::npos &&
              log->a.find(std::to_string(went.size())) != std::string::npos;
  EXPECT_TRUE(warned) << "no warning of the description cut to " << went.size() << " characters";
}

// A peer's From of 3,000 bytes: its message is answered 200, the answer
// carrying that From (as its To), its Via, Call-ID and CSeq as they came,
// though that makes it longer than any datagram the server writes itself.
TEST_F(OutsideClient, AnAnswerKeepsTheHeadersItCopiesWhole) {
  peer_ = std::make_unique<PythonPeerRun>(PythonPeerOptions{server_->ServerTerminal()->LocalPort(), "alice", "secret",
                                                            JobName(),
                                                            {"login", "show-wire", "message bob - grüß dich", "bye"},
                                                            {"--from-pad", "3000"}});
  ASSERT_TRUE(peer_->Started());
  ASSERT_EQ(FinishPeer(), 0) << Report();
  const std::vector<std::string> answers = LinesStarting(Report(), "answer MESSAGE 200 ");
  ASSERT_EQ(answers.size(), 1u) << Report();
  EXPECT_NE(answers[0].find(" kept"), std::string::npos) << answers[0];
  EXPECT_GT(std::stoul(answers[0]), 3000u) << answers[0];
}

}  // namespace
}  // namespace TSIP::testing
