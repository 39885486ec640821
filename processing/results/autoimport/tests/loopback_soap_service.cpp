#include "processing/results/autoimport/tests/loopback_soap_service.h"

#include <unistd.h>

#include <fstream>

namespace kvresults::testing {
namespace {
constexpr const char* kPython = "/usr/bin/python3";
}  // namespace

TLoopbackSoapService::TLoopbackSoapService(const std::string& scenario) {
  if (access(kPython, X_OK) != 0) {
    problem_ = std::string(kPython) + " is missing: the loopback SOAP service needs it with python3-lxml and "
               "python3-zeep (scripts/install-deps.sh)";
    return;
  }
  char pattern[] = "/tmp/kv-soap-service-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    problem_ = "no temporary folder for the scenario";
    return;
  }
  folder_ = pattern;
  std::ofstream(folder_ / "scenario.json", std::ios::binary) << scenario;
  const std::string command = std::string(kPython) + " '" + KV_SOAP_SERVICE_JUDGE + "' '" + KV_SOAP_SERVICE_WSDL +
                              "' '" + (folder_ / "scenario.json").string() + "' 2>&1";
  pipe_ = popen(command.c_str(), "r");
  if (pipe_ == nullptr) {
    problem_ = "cannot run " + command;
    return;
  }
  char line[4096];
  std::string output;
  while (fgets(line, sizeof line, pipe_) != nullptr) {
    if (std::sscanf(line, "PORT %d", &port_) == 1) return;
    output += line;
  }
  problem_ = "the loopback SOAP service did not start: " + output;
}

TLoopbackSoapService::~TLoopbackSoapService() {
  if (pipe_ != nullptr) Verdict();
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

std::string TLoopbackSoapService::Verdict() {
  if (pipe_ == nullptr) return problem_.empty() ? "already judged" : problem_;
  std::string output, verdict;
  char line[65536];
  while (fgets(line, sizeof line, pipe_) != nullptr) {
    const std::string text(line);
    if (text.rfind("VERDICT ", 0) == 0) {
      verdict = text.substr(8);
      while (!verdict.empty() && verdict.back() == '\n') verdict.pop_back();
    } else {
      output += text;
    }
  }
  pclose(pipe_);
  pipe_ = nullptr;
  return verdict.empty() ? "no verdict: " + output : verdict;
}

}  // namespace kvresults::testing
