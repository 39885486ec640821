// Messages parsed and printed per second on well-formed messages of the
// protocol, beside libosip2's parser on the same messages; MD5 throughput at
// 64 B and 8 KiB beside OpenSSL's MD5. Both sides run in the same process,
// so the figures compare on the same machine and load.
#define OPENSSL_SUPPRESS_DEPRECATED  // the one-shot MD5 calls are what we compare with
#include <benchmark/benchmark.h>
#include <openssl/md5.h>
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>

#include <string>
#include <vector>

#include "transport/message/md5.h"
#include "transport/message/sip_message.h"

namespace {

// A login, a chat message and a user list, as the terminals exchange them.
const std::vector<std::string>& Messages() {
  // The first three texts are one login: an INVITE, the 401 that answers it with a nonce, and the
  // INVITE again with CSeq 2 and a digest response to that nonce. The list is built on the first
  // call and kept, so later passes read the same strings without copying them. All the parsing
  // benchmarks walk this list, so changing a text shifts their figures together.
  static const std::vector<std::string> messages = {
      "INVITE sip:job@10.0.0.1:5060 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 10.0.0.2:5061;branch=z9hG4bKa41c0f8e2d\r\n"
      "From: <sip:alice@10.0.0.2:5061>;tag=3f9a1c\r\n"
      "To: <sip:job@10.0.0.1:5060>\r\n"
      "Call-ID: 9b1e5f0c7d2a4e6b8c3f1a2d4e6b8c0a@10.0.0.2\r\n"
      "CSeq: 1 INVITE\r\n"
      "Content-Length: 0\r\n\r\n",
      "SIP/2.0 401 Unauthorized\r\n"
      "Via: SIP/2.0/UDP 10.0.0.2:5061;branch=z9hG4bKa41c0f8e2d\r\n"
      "From: <sip:job@10.0.0.1:5060>;tag=77ab01\r\n"
      "To: <sip:alice@10.0.0.2:5061>;tag=3f9a1c\r\n"
      "Call-ID: 9b1e5f0c7d2a4e6b8c3f1a2d4e6b8c0a@10.0.0.2\r\n"
      "CSeq: 1 INVITE\r\n"
      "WWW-Authenticate: Digest realm=\"Korvel Tools\", nonce=\"0cc175b9c0f1b6a831c399e269772661\", algorithm=MD5\r\n"
      "Content-Length: 0\r\n\r\n",
      "INVITE sip:job@10.0.0.1:5060 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 10.0.0.2:5061;branch=z9hG4bK5d2e9a0b1c\r\n"
      "From: <sip:alice@10.0.0.2:5061>;tag=3f9a1c\r\n"
      "To: <sip:job@10.0.0.1:5060>;tag=77ab01\r\n"
      "Call-ID: 9b1e5f0c7d2a4e6b8c3f1a2d4e6b8c0a@10.0.0.2\r\n"
      "CSeq: 2 INVITE\r\n"
      "Authorization: Digest username=\"alice\", realm=\"Korvel Tools\", nonce=\"0cc175b9c0f1b6a831c399e269772661\", "
      "response=\"92eb5ffee6ae2fec3ad71c777531578f\", algorithm=MD5\r\n"
      "Content-Length: 0\r\n\r\n",
      "MESSAGE sip:job@10.0.0.1:5060 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 10.0.0.2:5061;branch=z9hG4bK0e4f6a8b2c\r\n"
      "From: <sip:alice@10.0.0.2:5061>;tag=3f9a1c\r\n"
      "To: <sip:bob@10.0.0.1:5060>;tag=77ab01\r\n"
      "Call-ID: 9b1e5f0c7d2a4e6b8c3f1a2d4e6b8c0a@10.0.0.2\r\n"
      "CSeq: 4 MESSAGE\r\n"
      "Content-Type: text/ascii \r\n"
      "Content-Length: 38\r\n\r\n"
      "The control points are staked; see you",
      "NOTIFY sip:alice@10.0.0.2:5061 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK7c1d3e5f9a\r\n"
      "From: <sip:job@10.0.0.1:5060>;tag=77ab01\r\n"
      "To: <sip:alice@10.0.0.2:5061>;tag=3f9a1c\r\n"
      "Call-ID: 9b1e5f0c7d2a4e6b8c3f1a2d4e6b8c0a@10.0.0.2\r\n"
      "CSeq: 7 NOTIFY\r\n"
      "Content-Type: text/xml\r\n"
      "Content-Length: 82\r\n\r\n"
      "<method>UserList</method>\n<parameters>\n<user>bob,1</user>\n<user>carol,0</user>\n</parameters>\n",
  };
  return messages;
}

// One iteration parses the whole list, so the time shown is for five messages, and the items rate
// gives messages per second. Each text gets a new message object, whose creation and release are
// timed, just as ParseOsip times its init and free.
void ParseOurs(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : Messages()) {
      auto message = ComPtr<TSIP::TSIPMessage>::Adopt(new TSIP::TSIPMessage());
      benchmark::DoNotOptimize(message->Parse(text.data(), text.size()));
    }
  }
  // Items are iterations times the list's size: 1,000 iterations over five messages count as
  // 5,000.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Messages().size()));
}
BENCHMARK(ParseOurs);

// Does the work of ParseOurs and then prints each message, so the difference between the two
// figures is the cost of printing. The parse has to come first, since it fills the object that is
// printed.
void ParseAndPrintOurs(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : Messages()) {
      auto message = ComPtr<TSIP::TSIPMessage>::Adopt(new TSIP::TSIPMessage());
      message->Parse(text.data(), text.size());
      const char* printed = nullptr;
      benchmark::DoNotOptimize(message->Print(&printed));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Messages().size()));
}
BENCHMARK(ParseAndPrintOurs);

void ParseOsip(benchmark::State& state) {
  // The library may call this function several times while it looks for an iteration count. The
  // static runs parser_init once per process, before the timed loop, and the comma operator makes
  // its value true.
  static const bool ready = (parser_init(), true);
  benchmark::DoNotOptimize(ready);
  for (auto _ : state) {
    for (const std::string& text : Messages()) {
      osip_message_t* message = nullptr;
      osip_message_init(&message);
      benchmark::DoNotOptimize(osip_message_parse(message, text.data(), text.size()));
      // Pairs with the init above on every pass; without it each parsed message would leak.
      osip_message_free(message);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Messages().size()));
}
BENCHMARK(ParseOsip);

// The argument is the input size in bytes. The input and the hasher are made before the loop, so
// only the digest calls are timed.
void Md5Ours(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'k');
  TSIP::TSIPMD5 md5;
  for (auto _ : state) benchmark::DoNotOptimize(md5.Digest(data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// MD5 pads its input to whole 64-byte blocks with at least nine extra bytes, so 64 bytes take two
// blocks and 8,192 take 129. The small size therefore shows the cost per call, the large one the
// bulk rate.
BENCHMARK(Md5Ours)->Arg(64)->Arg(8192);

void Md5OpenSsl(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'k');
  unsigned char digest[MD5_DIGEST_LENGTH];
  for (auto _ : state) {
    MD5(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The sizes must match those of Md5Ours for the figures to pair up.
BENCHMARK(Md5OpenSsl)->Arg(64)->Arg(8192);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace; the BENCHMARK lines have
// registered their functions before it runs.
BENCHMARK_MAIN();
