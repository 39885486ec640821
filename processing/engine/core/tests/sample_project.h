// A job in a project environment of the host, as the host opens one, into
// which tests import the sample RINEX files through the host's import
// filter; agents registered in the environment see the import, and the
// sessions they hand to the host run in the environment's runner.
#pragma once

#include <array>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/framework/environment.h"
#include "platform/framework/log_stream.h"
#include "platform/host/objects/host_fixture.h"

namespace kvprocessing::testing {

std::filesystem::path SamplePath(const char* name);
// APPROX POSITION XYZ of an observation file's header.
std::array<double, 3> HeaderPosition(const std::filesystem::path& file);
// The WGS84 X, Y, Z an object holds through its coordinate point.
std::optional<std::array<double, 3>> CartesianOf(IPropertyObject* object);
double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b);
float FloatAt(IPropertyObject* object, int32_t id);  // NaN without a value

class SampleProject {
 public:
  SampleProject();
  ~SampleProject();
  SampleProject(const SampleProject&) = delete;
  SampleProject& operator=(const SampleProject&) = delete;

  HRESULT Register(IEnvironmentAgent* agent) const;
  // Imports the sample files and pumps until every session the import led
  // to has ended (false when that takes more than two minutes).
  bool Import(std::initializer_list<const char*> names);
  // The job's member of the class with that name.
  ComPtr<IPropertyObject> Member(REFCLSID clsid, const char* name) const;
  ComPtr<IPropertyObject> New(REFCLSID clsid);
  // Every line of the log, sections included.
  std::vector<YString> LogTexts() const;

  ComPtr<ILogStream> log;
  ComPtr<IUnknown> root, env;
  ComPtr<IPropertyObject> project;
  THostFixture fixture;

 private:
  void AdoptMembers();
};

}  // namespace kvprocessing::testing
