// Outside tools judge the wire: SIPp, which cannot log in (its digest is
// RFC 2617's), checks what our server answers a stranger; tshark decodes a
// login and a chat of our terminals, written as a capture with text2pcap.
// Each test is skipped, with the reason, when its tool is not installed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "transport/message/md5.h"
#include "transport/terminal/tests/terminal_pair.h"

namespace TSIP::testing {
namespace {

bool Installed(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("kv-" + std::to_string(::getpid()) + "-" + name)).string();
}

uint16_t FreeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string RunTool(const std::string& command, int* status) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    *status = ::pclose(pipe);
  }
  return out;
}

// A server terminal on its own loop thread, as SIPp meets it.
class SippAgainstServer : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!Installed("sipp")) GTEST_SKIP() << "sipp (Debian package sip-tester) is not installed";
    notify_.passwords["alice"] = "secret";
    TSIPTerminalCreation creation;
    creation.localUri = "sip:job@127.0.0.1:0";
    creation.bindAddress = "127.0.0.1";
    server_ = CreateSIPTerminal(creation);
    ASSERT_TRUE(server_);
    server_->SetNotify(&notify_);
  }
  void TearDown() override {
    if (!server_) return;
    server_->SetNotify(nullptr);
    server_->GetCounts(nullptr, nullptr);
    server_->Release();
  }
  RecordingNotify notify_;
  ISIPTerminal* server_ = nullptr;
};

TEST_P(SippAgainstServer, ScenarioPasses) {
  const std::string errors = TempPath("sipp-errors.log");
  const std::string command = "sipp 127.0.0.1:" + std::to_string(server_->LocalPort()) + " -sf " KV_SOURCE_DIR
                              "/transport/tests/sipp/" + GetParam() + " -m 1 -i 127.0.0.1 -p " +
                              std::to_string(FreeUdpPort()) + " -timeout 20s -timeout_error -nostdin" +
                              " -trace_err -error_file " + errors + " </dev/null >/dev/null";
  int status = -1;
  const std::string out = RunTool(command, &status);
  std::ifstream log(errors);
  std::stringstream why;
  why << out << log.rdbuf();
  std::filesystem::remove(errors);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << why.str();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SippAgainstServer,
                         ::testing::Values("challenge_and_refusal.xml", "unknown_user.xml"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

// Our terminals' datagrams of a login and a chat, each with its ports.
struct Datagram {
  std::string text;
  bool fromClient;
};

class CapturedPair : public TerminalPair {
 protected:
  void SetUp() override {
    if (!Installed("tshark") || !Installed("text2pcap"))
      GTEST_SKIP() << "tshark and text2pcap (Debian packages tshark, wireshark-common) are not installed";
    TerminalPair::SetUp();
  }
};

std::string HexDump(const std::vector<Datagram>& datagrams, uint16_t clientPort, uint16_t serverPort) {
  // text2pcap's input: an offset, then hex bytes; each datagram is given
  // its own UDP header so both directions decode.
  std::ostringstream out;
  char line[8];
  for (const Datagram& d : datagrams) {
    const uint16_t from = d.fromClient ? clientPort : serverPort;
    const uint16_t to = d.fromClient ? serverPort : clientPort;
    const size_t length = d.text.size() + 8;
    std::string udp;
    for (uint16_t v : {from, to, static_cast<uint16_t>(length), uint16_t{0}}) {
      udp += static_cast<char>(v >> 8);
      udp += static_cast<char>(v & 0xFF);
    }
    const std::string bytes = udp + d.text;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i % 16 == 0) out << (i ? "\n" : "") << std::hex << std::setw(6) << std::setfill('0') << i << " ";
      std::snprintf(line, sizeof line, "%02x ", static_cast<unsigned char>(bytes[i]));
      out << line;
    }
    out << "\n";
  }
  return out.str();
}

TEST_F(CapturedPair, TsharkDecodesALoginAndAChatWithTheProtocolsValues) {
  // Captured by a second pair whose filters record instead of dropping.
  std::vector<Datagram> captured;
  std::mutex mutex;
  auto make = [&](const std::string& uri, uint32_t mode, bool client) {
    TSIPTerminalCreation c;
    c.localUri = uri;
    c.mode = mode;
    c.bindAddress = "127.0.0.1";
    c.loopThread = false;
    c.sendFilter = [&, client](const char* text, size_t length) {
      std::lock_guard lock(mutex);
      captured.push_back({std::string(text, length), client});
      return true;
    };
    return CreateSIPTerminal(c);
  };
  server_->Release();
  client_->Release();
  server_ = make("sip:job@127.0.0.1:0", 0, false);
  client_ = make("sip:alice@127.0.0.1:0", kModeClient, true);
  server_->SetNotify(&serverNotify_);
  client_->SetNotify(&clientNotify_);
  ASSERT_TRUE(Login());
  dialog_->SendTextTo("bob", "hello");
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessageAck) > 0; }));

  const std::string dump = TempPath("login.txt"), pcap = TempPath("login.pcap");
  {
    std::lock_guard lock(mutex);
    std::ofstream(dump) << HexDump(captured, client_->LocalPort(), server_->LocalPort());
  }
  int status = -1;
  std::string out = RunTool("text2pcap -q -l 147 " + dump + " " + pcap, &status);
  ASSERT_EQ(status, 0) << out;
  // Link type 147 (user 0) carries bare UDP; tshark is told to read it so.
  const std::string fields =
      RunTool("tshark -r " + pcap + " -o 'uat:user_dlts:\"User 0 (DLT=147)\",\"udp\",\"0\",\"\",\"0\",\"\"' -d udp.port==" +
              std::to_string(server_->LocalPort()) +
              ",sip -T fields -E separator='|' -e sip.Method -e sip.Status-Code -e sip.CSeq.method "
              "-e sip.auth.nonce -e sip.auth.digest.response -e sip.Content-Type",
          &status);
  std::filesystem::remove(dump);
  std::filesystem::remove(pcap);
  ASSERT_EQ(status, 0) << fields;
  std::istringstream lines(fields);
  std::vector<std::string> rows;
  for (std::string row; std::getline(lines, row);) {
    if (row.rfind("Running as user", 0) != 0) rows.push_back(row);  // tshark's note to root
  }
  ASSERT_GE(rows.size(), 7u) << fields;
  EXPECT_EQ(rows[0].substr(0, 7), "INVITE|") << fields;
  EXPECT_NE(rows[1].find("|401|INVITE|"), std::string::npos) << fields;
  EXPECT_EQ(rows[2].substr(0, 7), "INVITE|") << fields;
  EXPECT_NE(rows[2].find("|INVITE|"), std::string::npos) << fields;
  EXPECT_NE(rows[3].find("|200|INVITE|"), std::string::npos) << fields;
  // The credentials tshark read: MD5 of the password, a colon and the nonce.
  const size_t quote = rows[1].find('"');
  ASSERT_NE(quote, std::string::npos) << fields;
  const std::string nonce = rows[1].substr(quote + 1, 32);
  EXPECT_NE(rows[2].find("\"" + nonce + "\"|\"" + DigestOf("secret", nonce.c_str()).str() + "\""), std::string::npos)
      << fields;
  EXPECT_EQ(rows[4].substr(0, 4), "ACK|") << fields;
  EXPECT_EQ(rows[5].substr(0, 8), "MESSAGE|") << fields;
  EXPECT_NE(rows[5].find("text/ascii"), std::string::npos) << fields;
  EXPECT_NE(rows[6].find("|200|MESSAGE|"), std::string::npos) << fields;
}

}  // namespace
}  // namespace TSIP::testing
