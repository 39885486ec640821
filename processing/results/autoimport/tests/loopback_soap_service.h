// The loopback reference-data service of the client tests: a Python
// process (soap_service_judge.py) that judges the request against the test
// WSDL and answers as its scenario says.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace kvresults::testing {

class TLoopbackSoapService {
 public:
  // `scenario`: the JSON text of the scenario ("expect", "answer").
  explicit TLoopbackSoapService(const std::string& scenario);
  ~TLoopbackSoapService();
  TLoopbackSoapService(const TLoopbackSoapService&) = delete;
  TLoopbackSoapService& operator=(const TLoopbackSoapService&) = delete;

  // Empty when the service did not start; then Problem() says why.
  bool Started() const { return port_ != 0; }
  const std::string& Problem() const { return problem_; }
  // "127.0.0.1:<port>", the text of the "ServiceAddress" setting.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Waits for the service to end: "ok", or the reasons it found.
  std::string Verdict();

 private:
  std::filesystem::path folder_;
  FILE* pipe_ = nullptr;
  int port_ = 0;
  std::string problem_;
};

}  // namespace kvresults::testing
