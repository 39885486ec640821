/*
 * Has the serializer write SOAP messages into a memory stream and compares the text, or checks
 * that a call is refused. SetUp creates the stream and hands it to Init, which comes before any
 * writing. From there the calls nest as the elements do: envelope, body, elements, and the same in
 * reverse to close them.
 */
#include <gtest/gtest.h>

#include "platform/com/loader.h"
#include "platform/soap/tests/soap_test_support.h"
#include "platform/xml/xml_safe_parse.h"

namespace {

using namespace kv::soap::testing;

class SoapSerializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_SoapSerializer30, nullptr, CLSCTX_ALL, IID_OF(ISoapSerializer),
                               serializer_.AsVoidOut()),
              S_OK);
    ASSERT_EQ(CreateMemoryStream(nullptr, 0, &stream_), S_OK);
    ASSERT_EQ(serializer_->Init(stream_.Get()), S_OK);
  }
  ComPtr<ISoapSerializer> serializer_;
  ComPtr<IStream> stream_;
};

TEST_F(SoapSerializerTest, WritesTheEnvelopeWithTheToolkitsDefaults) {
  // Empty arguments ask for the defaults, seen below as the SOAP-ENV prefix and UTF-8.
  ASSERT_EQ(serializer_->StartEnvelope(u"", u"", u""), S_OK);
  ASSERT_EQ(serializer_->StartBody(u""), S_OK);
  // The namespace is set before the element that is to carry it: xmlns appears on KVLookForFiles
  // and is not repeated on rate inside it.
  ASSERT_EQ(serializer_->SoapDefaultNamespace(u"http://tempuri.org/"), S_OK);
  ASSERT_EQ(serializer_->StartElement(u"KVLookForFiles", u"", u"", u""), S_OK);
  ASSERT_EQ(serializer_->StartElement(u"rate", u"", u"", u""), S_OK);
  ASSERT_EQ(serializer_->WriteString(u"0"), S_OK);
  // EndElement takes no name and closes the innermost open element: rate first, then
  // KVLookForFiles.
  ASSERT_EQ(serializer_->EndElement(), S_OK);
  ASSERT_EQ(serializer_->EndElement(), S_OK);
  ASSERT_EQ(serializer_->EndBody(), S_OK);
  ASSERT_EQ(serializer_->EndEnvelope(), S_OK);
  EXPECT_EQ(StreamText(stream_.Get()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
            "<KVLookForFiles xmlns=\"http://tempuri.org/\"><rate>0</rate></KVLookForFiles>"
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

TEST_F(SoapSerializerTest, EscapesTextAndKeepsTheMessageWellFormed) {
  serializer_->StartEnvelope(u"", u"", u"");
  serializer_->StartBody(u"");
  serializer_->StartElement(u"options", u"", u"", u"");
  // An options document as text, a carriage return, a control character
  // and a lone surrogate (neither of which XML can carry).
  ASSERT_EQ(serializer_->WriteString(u"<xml version=\"1.0\">a & b\r\n\x01\xD800</xml>"), S_OK);
  serializer_->EndElement();
  serializer_->EndBody();
  serializer_->EndEnvelope();
  const std::string text = StreamText(stream_.Get());
  // The carriage return must be written as &#13;, since a parser would turn a raw CR LF into a
  // single LF. The control character and the surrogate each become U+FFFD, the bytes EF BF BD.
  EXPECT_NE(text.find("<options>&lt;xml version=&quot;1.0&quot;&gt;a &amp; b&#13;\n\xEF\xBF\xBD\xEF\xBF\xBD&lt;/xml&gt;"
                      "</options>"),
            std::string::npos)
      << text;
  kv::xml::ParseProblem problem;
  xmlDocPtr doc = kv::xml::ParseSafely(text.data(), text.size(), nullptr, false, &problem);
  EXPECT_NE(doc, nullptr) << problem.Describe();
  // xmlFreeDoc accepts null, so a failed parse is reported above without a crash here.
  xmlFreeDoc(doc);
}

TEST_F(SoapSerializerTest, RefusesCallsOutOfOrderAndNamesThatAreNoNames) {
  EXPECT_EQ(serializer_->StartElement(u"early", u"", u"", u""), E_UNEXPECTED) << "no envelope yet";
  // A refused call must leave the state as it was: the next StartEnvelope still succeeds, as does
  // StartBody after the early EndBody.
  EXPECT_EQ(serializer_->StartEnvelope(u"", u"", u"ISO-8859-1"), E_INVALIDARG) << "only UTF-8 is written";
  ASSERT_EQ(serializer_->StartEnvelope(u"", u"", u""), S_OK);
  EXPECT_EQ(serializer_->EndBody(), E_UNEXPECTED);
  ASSERT_EQ(serializer_->StartBody(u""), S_OK);
  EXPECT_EQ(serializer_->EndElement(), E_UNEXPECTED) << "the body is no element of the caller's";
  EXPECT_EQ(serializer_->StartElement(u"a b", u"", u"", u""), E_INVALIDARG);
  EXPECT_EQ(serializer_->StartElement(u"", u"", u"", u""), E_INVALIDARG);
  EXPECT_EQ(serializer_->EndEnvelope(), E_UNEXPECTED) << "the body is still open";
  EXPECT_EQ(serializer_->Init(nullptr), E_INVALIDARG);
}

}  // namespace
