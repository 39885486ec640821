// The imported samples/survey-0759-3040.xml as the report scenarios use it:
// imported through the exchange-XML filter into a job in a project
// environment, then made ready the way a surveyor would before reporting.
// The import leaves property 99 (Enabled) empty and the total-station
// set-up and shots unnumbered, so the points, the vector, the occupation
// and its shots are enabled, the set-up numbered 1 and the shots 1-4 in
// file order. The job's grid is UTM zone 54N.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/framework/log_stream.h"
#include "platform/framework/property_object.h"

namespace table_test {

using SampleAttributes = std::map<std::string, std::string>;
// The attributes of the sample's elements of one tag, in file order.
std::vector<SampleAttributes> SampleElements(const char* tag);

class SampleJob {
 public:
  SampleJob();
  ~SampleJob();
  SampleJob(const SampleJob&) = delete;
  SampleJob& operator=(const SampleJob&) = delete;

  bool Imported() const { return imported_; }
  IUnknown* Environment() const { return env_.Get(); }
  IPropertyObject* Job() const { return project_.Get(); }
  // The job's objects of a class, in membership order.
  std::vector<ComPtr<IPropertyObject>> Objects(REFCLSID clsid) const;
  IPropertyObject* PointNamed(const std::string& name) const;
  // General options property 39.
  void SetCoordinateKind(uint32_t kind);
  // A new object of the job.
  ComPtr<IPropertyObject> New(REFCLSID clsid);

 private:
  bool imported_ = false;
  std::string folder_;
  ComPtr<IUnknown> root_, env_;
  ComPtr<IPropertyObject> project_, file_;
  ComPtr<ILogStream> log_;
};

// A judge run as a process: its standard output as numbers (empty when it
// failed).
std::vector<double> JudgeNumbers(const std::string& command);
bool HaveProgram(const char* name);

}  // namespace table_test
