/*
 * Feeds header texts to the address, Via and small header parsers and compares the fields they
 * fill with expected values, then prints many of them back with ToString. Parse gives 1 for a text
 * it takes and 0 for one it refuses, and refused texts are checked by that result alone. Most
 * tests stand alone on local objects; the last one goes through the header name table and a whole
 * message, to show that a name leads to the right field.
 */
#include <gtest/gtest.h>

#include "transport/message/sip_headers.h"
#include "transport/message/sip_message.h"

namespace TSIP {
namespace {

// The port's length is bounded, not its value: seven digits (1234567) pass, eight (12345678) fail.
// A port, a user and a password may each be left out, but a colon that announces a port or a
// password needs text after it, so "sip:u@h:" and "sip:user:@host" fail.
TEST(SipUri, ParsesUserHostAndPort) {
  const struct {
    const char* text;
    int ok;
    const char* user;
    const char* host;
    const char* port;
  } cases[] = {
      {"sip:user@host", 1, "user", "host", ""},
      {"sip:host", 1, "", "host", ""},
      {"sip:host:5060", 1, "", "host", "5060"},
      {"sip:@host", 1, "", "host", ""},
      {"sip:user@[::1]:5061", 1, "user", "::1", "5061"},
      {"sip:a%41b@h", 1, "aAb", "h", ""},
      {"sip:u@h>", 1, "u", "h", ""},
      {"sip:user:@host", 0, "", "", ""},
      {"s:user@host", 0, "", "", ""},
      {"no colon", 0, "", "", ""},
      {"", 0, "", "", ""},
      {"sip:u@h:12345678", 0, "", "", ""},
      {"sip:u@h:1234567", 1, "u", "h", "1234567"},
      {"sip:u@h?y=1;x", 0, "", "", ""},
      {"sip:u@h:", 0, "", "", ""},
      {"sip:u@", 0, "", "", ""},
      {"sip:u@h]", 0, "", "", ""},
  };
  for (const auto& c : cases) {
    SIPUri uri;
    EXPECT_EQ(uri.Parse(c.text, 0), c.ok) << c.text;
    // What a refused text leaves in the fields is not pinned down here, so the empty columns of
    // those rows are never compared.
    if (!c.ok) continue;
    EXPECT_EQ(uri.user, c.user) << c.text;
    EXPECT_EQ(uri.host, c.host) << c.text;
    EXPECT_EQ(uri.port, c.port) << c.text;
  }
}

TEST(SipUri, PasswordParametersAndHeaders) {
  // The password is stored decoded (%21 is "!"), and since "!" needs no escape it is printed as it
  // is, so the printed text differs from the one parsed.
  SIPUri uri("sips:alice:pw%21@pc1:5061;transport=udp;lr?subject=hi&x");
  EXPECT_EQ(uri.scheme, "sips");
  EXPECT_EQ(uri.password, "pw!");
  ASSERT_EQ(uri.parameters.Count(), 2u);
  // Parameter names are found whatever their case.
  EXPECT_EQ(uri.parameters.Get("TRANSPORT"), "udp");
  EXPECT_EQ(uri.parameters[1].name, "lr");
  // "x" has no '=' and ends the headers part.
  ASSERT_EQ(uri.headers.Count(), 1u);
  EXPECT_EQ(uri.headers.Get("subject"), "hi");
  EXPECT_EQ(uri.ToString(), "sips:alice:pw!@pc1:5061;transport=udp;lr?subject=hi");

  // A bad parameter is let pass; what came before it stays.
  SIPUri lenient;
  // "c=" has a name but no value: reading stops there, the result is still 1, and a and b are
  // kept.
  EXPECT_EQ(lenient.Parse("sip:u@h;a=1;b;c=", 0), 1);
  ASSERT_EQ(lenient.parameters.Count(), 2u);
  EXPECT_EQ(lenient.parameters.Get("a"), "1");
  EXPECT_EQ(lenient.parameters[1].name, "b");
  EXPECT_EQ(SIPUri("sip:u@h;x?y=1").ToString(), "sip:u@h;x?y=1");
}

TEST(SipUri, PrintsEscapedUserAndBracketedIpv6) {
  // No scheme is set, and the printer puts "sip". The blank in the user would break the URI, so it
  // goes out as %20.
  SIPUri uri;
  uri.user = "a b";
  uri.host = "pc1";
  uri.port = "5060";
  EXPECT_EQ(uri.ToString(), "sip:a%20b@pc1:5060");
  EXPECT_EQ(SIPUri("sip:user@[::1]:5061").ToString(), "sip:user@[::1]:5061");
  EXPECT_EQ(SIPUri("sip:a%41b@h").ToString(), "sip:aAb@h");
  // A URI without a host prints as nothing at all, not as a part of one.
  SIPUri hostless;
  hostless.user = "u";
  EXPECT_EQ(hostless.ToString(), "");
}

TEST(NameAddr, ParsesDisplayNameAddressAndTag) {
  TSIPFromTo quoted;
  ASSERT_EQ(quoted.Parse("\"Big Boss\" <sip:boss@h>;tag=77", 0), 1);
  // The quotes stay in the field, so the printer can put the name back without deciding whether it
  // needs them.
  EXPECT_EQ(quoted.displayName, "\"Big Boss\"");
  EXPECT_EQ(quoted.address.user, "boss");
  EXPECT_EQ(quoted.tag, "77");
  EXPECT_EQ(quoted.ToString(), "\"Big Boss\" <sip:boss@h>;tag=77");

  TSIPFromTo bare;
  // Without angle brackets the parameters belong to the header, not to the URI: tag=5 fills the
  // tag and the address prints without it.
  ASSERT_EQ(bare.Parse("sip:u@h;tag=5", 0), 1);
  EXPECT_EQ(bare.address.ToString(), "sip:u@h");
  EXPECT_EQ(bare.tag, "5");

  TSIPFromTo plain;
  ASSERT_EQ(plain.Parse("Operator <sip:op@pc1:5061>", 0), 1);
  EXPECT_EQ(plain.displayName, "Operator");
  EXPECT_EQ(plain.address.port, "5061");

  TSIPFromTo comma;
  ASSERT_EQ(comma.Parse("\"Doe, J\" <sip:doe@h>", 0), 1);
  EXPECT_EQ(comma.displayName, "\"Doe, J\"");

  TSIPFromTo bad;
  // In turn: a bracket never closed, a quote never closed, and a parameter with no name.
  EXPECT_EQ(bad.Parse("<sip:u@h", 0), 0);
  EXPECT_EQ(bad.Parse("\"open <sip:u@h>", 0), 0);
  EXPECT_EQ(bad.Parse("<sip:u@h>;=x", 0), 0);
}

TEST(NameAddr, TagFieldIsPrintedAsParameterOnce) {
  TSIPFromTo from;
  from.displayName = "Operator";
  from.address.Parse("sip:op@pc1:5061", 0);
  from.tag = "x1";
  EXPECT_EQ(from.ToString(), "Operator <sip:op@pc1:5061>;tag=x1");
  // Printing adds the tag field to the parameters, so it changes the object; a second print must
  // find the tag there and not add another.
  EXPECT_EQ(from.ToString(), "Operator <sip:op@pc1:5061>;tag=x1");
  EXPECT_EQ(from.parameters.Count(), 1u);
  TSIPFromTo empty;
  empty.tag = "1";
  EXPECT_EQ(empty.ToString(), "");
}

TEST(Via, ParsesAllParts) {
  TSIPVia via;
  ASSERT_EQ(via.Parse("SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK77 (relay)", 0), 1);
  EXPECT_EQ(via.version, "2.0");
  EXPECT_EQ(via.transport, "UDP");
  EXPECT_EQ(via.host, "10.0.0.5");
  EXPECT_EQ(via.port, "5060");
  // The comment is kept without its parentheses, as an IPv6 host is without its brackets; the
  // printer puts both back.
  EXPECT_EQ(via.comment, "relay");
  EXPECT_EQ(via.parameters.Get("branch"), "z9hG4bK77");
  EXPECT_EQ(via.ToString(), "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK77 (relay)");

  TSIPVia v6;
  ASSERT_EQ(v6.Parse("SIP/2.0/UDP [::1]:5061", 0), 1);
  EXPECT_EQ(v6.host, "::1");
  EXPECT_EQ(v6.ToString(), "SIP/2.0/UDP [::1]:5061");

  // In turn: no host, a blank for the second slash, an empty version, a colon without a port, an
  // open bracket, an open comment and an empty comment.
  for (const char* bad : {"SIP/2.0/UDP", "SIP/2.0 UDP h", "SIP//UDP h", "SIP/2.0/UDP h:",
                          "SIP/2.0/UDP [::1", "SIP/2.0/UDP h (x", "SIP/2.0/UDP h ()"}) {
    TSIPVia v;
    EXPECT_EQ(v.Parse(bad, 0), 0) << bad;
  }
}

TEST(SmallHeaders, CSeqCallIdMediaTypeAndInfo) {
  TSIPCSeq cseq;
  ASSERT_EQ(cseq.Parse("12 MESSAGE", 0), 1);
  EXPECT_EQ(cseq.number, "12");
  EXPECT_EQ(cseq.method, "MESSAGE");
  EXPECT_EQ(cseq.ToString(), "12 MESSAGE");
  EXPECT_EQ(TSIPCSeq().Parse("12", 0), 0);

  TSIPCallId id;
  ASSERT_EQ(id.Parse("abc@pc1", 0), 1);
  EXPECT_EQ(id.ToString(), "abc@pc1");
  // The same object is parsed again: the host of the first call identifier must not show up behind
  // "solo".
  ASSERT_EQ(id.Parse("solo", 0), 1);
  EXPECT_EQ(id.ToString(), "solo");
  EXPECT_EQ(TSIPCallId().Parse("@h", 0), 0);

  TSIPContentType xml;
  ASSERT_EQ(xml.Parse("text/xml", 0), 1);
  EXPECT_EQ(xml.ToString(), "text/xml ");
  TSIPContentType multi;
  ASSERT_EQ(multi.Parse("multipart/mixed;boundary=xyz", 0), 1);
  EXPECT_EQ(multi.parameters.Get("boundary"), "xyz");
  TSIPContentType spaced;
  ASSERT_EQ(spaced.Parse("multipart/mixed; boundary=xyz", 0), 1);
  EXPECT_EQ(spaced.parameters.Get("boundary"), "");
  EXPECT_EQ(TSIPContentType().Parse("text", 0), 0);
  EXPECT_EQ(TSIPContentType().Parse("/xml", 0), 0);

  TSIPInfoValue info;
  ASSERT_EQ(info.Parse("<http://h/a.png>;purpose=icon", 0), 1);
  EXPECT_EQ(info.value, "<http://h/a.png>");
  EXPECT_EQ(info.ToString(), "<http://h/a.png>;purpose=icon");
  // The angle brackets are required, and they stay part of the value.
  EXPECT_EQ(TSIPInfoValue().Parse("http://h/a.png", 0), 0);
  TSIPAcceptEncoding enc;
  ASSERT_EQ(enc.Parse("gzip;q=0.5", 0), 1);
  EXPECT_EQ(enc.ToString(), "gzip;q=0.5");
}

TEST(HeaderNames, LookupIgnoresCaseAndNeedsTheWholeName) {
  EXPECT_EQ(HeaderTableSize(), 33u);
  // The index itself is not fixed by the test, only that each spelling gives the same one; -1
  // means the name is not in the table.
  const int from = FindHeaderName("from");
  ASSERT_GE(from, 0);
  EXPECT_EQ(FindHeaderName("FROM"), from);
  EXPECT_EQ(FindHeaderName("From"), from);
  EXPECT_GE(FindHeaderName("f"), 0);
  EXPECT_EQ(FindHeaderName("fro"), -1);
  EXPECT_EQ(FindHeaderName("subject"), -1);
  EXPECT_EQ(FindHeaderName("x"), -1);

  // Compact forms reach their header's field.
  TSIPMessage* m = new TSIPMessage();
  EXPECT_EQ(m->AddHeaderValue("f", "<sip:a@h>;tag=1"), 1);
  EXPECT_EQ(m->from.tag, "1");
  // Subject is not in the table, yet the value is not lost: it lands among the extension headers
  // under its own name.
  EXPECT_EQ(m->AddHeaderValue("Subject", "hello"), 1);
  EXPECT_EQ(m->extensionHeaders.Get("subject"), "hello");
  m->Release();
}

}  // namespace
}  // namespace TSIP
