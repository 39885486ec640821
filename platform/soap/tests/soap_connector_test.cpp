/*
 * Drives the SOAP connector against real loopback sockets and checks the result codes and error
 * texts of exchanges that cannot succeed. SetUp gives each test its own connector, and Exchange
 * takes it through a whole request: properties, Connect, the action, BeginMessage, the body,
 * EndMessage. The timeout cap is set through a free function and not on the connector, so TearDown
 * puts it back to 0 after each test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/com/loader.h"
#include "platform/net/http_post.h"
#include "platform/soap/tests/soap_test_support.h"
#include "platform/net/tests/loopback_socket.h"

namespace {

using namespace kv::soap::testing;

// A proxy set for the machine must not take the loopback requests.
const int kNoProxy = setenv("no_proxy", "*", 1);

// A VT_BSTR variant that frees itself.
struct Text {
  explicit Text(const std::u16string& text) {
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text.c_str());
  }
  ~Text() { VariantClear(&value); }
  // The copy shares the string, which this object still owns. A temporary Text lives until the end
  // of the full expression, so the string outlasts the call it is passed to.
  operator VARIANT() const { return value; }
  VARIANT value{};
};

VARIANT Integer(int32_t value) {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// A loopback port that accepts connections into its backlog and never
// answers (listening), or refuses them (bound only).
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening) {
    fd_ = kvnet::testing::BindLoopbackSocket(&port_);
    // With listen the kernel completes the handshake without any accept(), so a client connects
    // and then waits for an answer. Without it the connection is refused, while the bound socket
    // still keeps the port from being given to someone else.
    if (listening) listen(fd_, 4);
  }
  ~LoopbackPort() { close(fd_); }
  std::u16string Url() const {
    return Utf8ToUtf16("http://127.0.0.1:" + std::to_string(port_) + "/KVService/WebService.asmx?WSDL");
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class SoapConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_HttpConnector30, nullptr, CLSCTX_ALL, IID_OF(ISoapConnector),
                               connector_.AsVoidOut()),
              S_OK);
  }
  void TearDown() override { kvnet::SetTimeoutCapMs(0); }
  // The steps use EXPECT because ASSERT cannot return from a function that yields a value. Connect
  // must give S_OK even for a port that refuses, so a network failure is looked for only in the
  // result of EndMessage.
  HRESULT Exchange(const std::u16string& url, int32_t timeout_ms) {
    EXPECT_EQ(connector_->put_Property(u"EndPointURL", Text(url)), S_OK);
    EXPECT_EQ(connector_->put_Property(u"ProxyServer", Text(u"<CURRENT_USER>")), S_OK);
    EXPECT_EQ(connector_->put_Property(u"Timeout", Integer(timeout_ms)), S_OK);
    EXPECT_EQ(connector_->Connect(), S_OK);
    EXPECT_EQ(connector_->put_Property(u"SoapAction", Text(u"http://tempuri.org/KVLookForFiles")), S_OK);
    EXPECT_EQ(connector_->BeginMessage(), S_OK);
    ComPtr<IStream> input;
    EXPECT_EQ(connector_->get_InputStream(&input), S_OK);
    input->Write("<x/>", 4, nullptr);
    return connector_->EndMessage();
  }
  ComPtr<ISoapConnector> connector_;
};

TEST_F(SoapConnectorTest, ARefusedConnectionFailsWithTheNetworkLibrarysText) {
  LoopbackPort closed(false);
  EXPECT_EQ(Exchange(closed.Url(), 480000), SOAP_E_CONNECTION);
  const std::string reason = TakeErrorDescription();
  EXPECT_NE(reason.find("127.0.0.1"), std::string::npos) << reason;
  ComPtr<IStream> answer;
  EXPECT_EQ(connector_->get_OutputStream(&answer), E_UNEXPECTED);
}

TEST_F(SoapConnectorTest, ASilentServiceEndsWithTheCappedTimeOut) {
  LoopbackPort silent(true);
  // The cap has to be in place before the exchange: the 480000 ms asked for would otherwise hold
  // the test for eight minutes instead of 300 ms.
  kvnet::SetTimeoutCapMs(300);
  EXPECT_EQ(Exchange(silent.Url(), 480000), SOAP_E_TIMEOUT);
  // Leaving out the first letter matches both "Timed out" and "timed out".
  EXPECT_NE(TakeErrorDescription().find("imed out"), std::string::npos);
}

TEST_F(SoapConnectorTest, RefusesAnEndPointThatIsNoHttpAddressAndValuesOfTheWrongKind) {
  EXPECT_EQ(connector_->BeginMessage(), E_UNEXPECTED) << "not connected yet";
  // Setting the property does not judge the address; the ftp scheme is refused only when Connect
  // uses it.
  EXPECT_EQ(connector_->put_Property(u"EndPointURL", Text(u"ftp://127.0.0.1/x")), S_OK);
  EXPECT_EQ(connector_->Connect(), E_INVALIDARG);
  EXPECT_NE(TakeErrorDescription().find("ftp://127.0.0.1/x"), std::string::npos);
  // A string of digits is not converted to a number, and the two refused values must leave the
  // default of 30000 in place for the check below.
  EXPECT_EQ(connector_->put_Property(u"Timeout", Text(u"480000")), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(connector_->put_Property(u"Timeout", Integer(-1)), E_INVALIDARG);
  EXPECT_EQ(connector_->put_Property(u"NoSuchProperty", Integer(1)), E_INVALIDARG);

  VARIANT value;
  ASSERT_EQ(connector_->get_Property(u"Timeout", &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 30000) << "the toolkit's default until the caller sets one";
  // S_FALSE tells a known property that has no value yet from an unknown name, which is an error.
  EXPECT_EQ(connector_->get_Property(u"SoapAction", &value), S_FALSE);
}

}  // namespace
