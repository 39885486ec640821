/*
 * Loads SOAP answers from memory into the reader and checks which of result and fault it then
 * offers. Each test wraps a body in the shared envelope text, passes it through Load and asks for
 * the parts. S_FALSE stands for a part that is absent, while a failed Load leaves its reason in
 * the error info, to be fetched with TakeErrorDescription.
 */
#include <gtest/gtest.h>

#include "platform/com/loader.h"
#include "platform/soap/tests/soap_test_support.h"

namespace {

using namespace kv::soap::testing;

// Ends inside the open Body, so a test puts its content between this and kEnvelopeEnd. The xsi
// prefix is declared here because one of the bodies carries an xsi:type attribute.
const char kEnvelopeStart[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>";
const char kEnvelopeEnd[] = "</soap:Body></soap:Envelope>";

class SoapReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        CoCreateInstance(CLSID_SoapReader30, nullptr, CLSCTX_ALL, IID_OF(ISoapReader), reader_.AsVoidOut()),
        S_OK);
  }
  HRESULT Load(const std::string& text) {
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(text.data(), text.size(), &stream), S_OK);
    // Starts as true so that a failing Load has to set it to false itself; the check below then
    // ties the flag to the result code in both directions.
    VARIANT_BOOL loaded = VARIANT_TRUE;
    const HRESULT hr = reader_->Load(stream.Get(), u"", &loaded);
    EXPECT_EQ(loaded == VARIANT_TRUE, hr == S_OK);
    return hr;
  }
  ComPtr<ISoapReader> reader_;
};

TEST_F(SoapReaderTest, FindsTheResultByLocalNamesWithOrWithoutTheServiceNamespace) {
  // The same answer in three forms: a default namespace, a prefix on every element, and no
  // namespace at all with one name in a CDATA section. The unprefixed paths used below must find
  // the same nodes in each.
  const std::string bodies[] = {
      "<KVLookForFilesResponse xmlns=\"http://tempuri.org/\"><KVLookForFilesResult><root><result>"
      "<Files><filename>a.05o</filename></Files><Files><filename>b.05o</filename></Files>"
      "</result></root></KVLookForFilesResult></KVLookForFilesResponse>",
      "<t:KVLookForFilesResponse xmlns:t=\"http://tempuri.org/\"><t:KVLookForFilesResult><t:root><t:result>"
      "<t:Files xsi:type=\"t:F\"><t:filename>a.05o</t:filename></t:Files><t:Files><t:filename>b.05o</t:filename>"
      "</t:Files></t:result></t:root></t:KVLookForFilesResult></t:KVLookForFilesResponse>",
      "<KVLookForFilesResponse><KVLookForFilesResult><root><result>"
      "<Files><filename>a.05o</filename></Files><Files><filename><![CDATA[b.05o]]></filename></Files>"
      "</result></root></KVLookForFilesResult></KVLookForFilesResponse>",
  };
  for (const std::string& body : bodies) {
    ASSERT_EQ(Load(kEnvelopeStart + body + kEnvelopeEnd), S_OK) << TakeErrorDescription();
    ComPtr<IXMLDOMElement> fault, result;
    EXPECT_EQ(reader_->get_Fault(&fault), S_FALSE);
    ASSERT_EQ(reader_->get_RpcResult(&result), S_OK) << body;
    ComPtr<IXMLDOMNodeList> files;
    // The path starts below the result element, so it begins with root and not with the response's
    // own name.
    ASSERT_EQ(result->selectNodes(u"root/result/Files", &files), S_OK) << body;
    int32_t count = 0;
    files->get_length(&count);
    ASSERT_EQ(count, 2) << body;
    ComPtr<IXMLDOMNode> second, name;
    // Items count from 0, so this is the second file, the one whose name is CDATA in the third
    // body.
    files->get_item(1, &second);
    ASSERT_EQ(second->selectSingleNode(u"filename", &name), S_OK);
    EXPECT_EQ(TextOf(name.Get()), "b.05o");
  }
}

TEST_F(SoapReaderTest, AFaultGivesItsTextAndNoResult) {
  // The first part is made a std::string because two character arrays cannot be joined with +. The
  // escaped &gt; must come back as a plain > in the fault's text.
  ASSERT_EQ(Load(std::string(kEnvelopeStart) +
                 "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Server was unable to process "
                 "request. ---&gt; no station</faultstring><detail/></soap:Fault>" +
                 kEnvelopeEnd),
            S_OK);
  ComPtr<IXMLDOMElement> fault, text, result;
  ASSERT_EQ(reader_->get_Fault(&fault), S_OK);
  ASSERT_EQ(reader_->get_FaultString(&text), S_OK);
  EXPECT_EQ(TextOf(text.Get()), "Server was unable to process request. ---> no station");
  // A fault excludes a result: the call is no error, but the pointer must stay null.
  EXPECT_EQ(reader_->get_RpcResult(&result), S_FALSE);
  EXPECT_FALSE(result);
}

TEST_F(SoapReaderTest, AnEmptyBodyHasNeitherFaultNorResult) {
  // The response element alone is no result; that would have to be a child of it.
  ASSERT_EQ(Load(std::string(kEnvelopeStart) + "<KVLookForFilesResponse/>" + kEnvelopeEnd), S_OK);
  ComPtr<IXMLDOMElement> fault, text, result;
  EXPECT_EQ(reader_->get_Fault(&fault), S_FALSE);
  EXPECT_EQ(reader_->get_FaultString(&text), S_FALSE);
  EXPECT_EQ(reader_->get_RpcResult(&result), S_FALSE);
}

TEST_F(SoapReaderTest, RefusesWhatIsNoSoapEnvelopeAndSaysWhy) {
  // In order: empty input, a web page in place of an answer, an envelope in the SOAP 1.2
  // namespace, an element left open, and a document type that declares an entity. The second and
  // third are well-formed XML, so they must fail on the envelope check and not in the parser.
  struct Case {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "not well-formed"},
      {"<html><body>Service Unavailable</body></html>", "no SOAP 1.1 envelope"},
      {"<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body/></env:Envelope>",
       "no SOAP 1.1 envelope"},
      {std::string(kEnvelopeStart) + "<a>" + kEnvelopeEnd, "not well-formed"},
      {"<!DOCTYPE x [<!ENTITY e \"boom\">]>" + std::string(kEnvelopeStart) + "<a>&e;</a>" + kEnvelopeEnd,
       "refused as unsafe"},
  };
  // One reader takes all the cases in turn, so a refused load must not keep it from judging the
  // next text.
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.text), E_FAIL) << c.text;
    EXPECT_NE(TakeErrorDescription().find(c.reason), std::string::npos) << c.text;
    ComPtr<IXMLDOMElement> result;
    EXPECT_EQ(reader_->get_RpcResult(&result), S_FALSE) << "nothing of an earlier load stays";
  }
}

TEST_F(SoapReaderTest, AnAnswerBeyondSixteenMebibytesIsRefused) {
  std::string text = std::string(kEnvelopeStart) + "<r>";
  // The filler alone is as long as the limit, so the tags around it push the text over. It is
  // otherwise a well-formed envelope, which leaves its size as the only ground for refusal.
  text.append(kSoapMaxAnswerBytes, 'x');
  text += std::string("</r>") + kEnvelopeEnd;
  EXPECT_EQ(Load(text), E_FAIL);
  EXPECT_EQ(TakeErrorDescription(), "The service's answer is larger than 16 MiB");
}

}  // namespace
