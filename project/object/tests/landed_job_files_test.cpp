// Job files written by earlier builds keep loading to the same objects: each
// loads to the dump recorded when its build loaded it, and saved again (in
// the layout this build writes) loads to the objects it was saved from. With
// KV_RECORD_JOB_DUMPS set to a folder the dumps are written there instead;
// they are recorded once, with the build that wrote the files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/framework/objstore/object_graph.h"
#include "platform/storage/storage.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

const char* const kLandedJobs[] = {"demo.kvp", "demo-part.kvp", "survey-0759-3040.kvp", "points-300.kvp",
                                   "objects-linking-twice.kvp"};

std::filesystem::path LandedJobs() { return std::filesystem::path(KV_TEST_DATA_DIR) / "objstore" / "landed-jobs"; }

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every object of a loaded job, by handle: its class and the properties
// that hold something (values as type and bytes, links as the handles, or
// for objects outside the job and those of collections of their own, such
// as units, their class and key). The job comes first; its file name
// (property 1) is where it was loaded from and is left out.
class JobDump {
 public:
  explicit JobDump(IPropertyObject* job) : job_(job) { job->QueryInterface(IID_OF(IObjectHandleMap), map_.AsVoidOut()); }

  std::string Text() {
    Object("job", job_);
    // The fixtures' handles are small; a gap in them is no end.
    for (uint32_t h = 1; h < 65536; ++h) {
      ComPtr<IPropertyObject> o;
      if (map_->GetObjectByHandle(h, &o) == S_OK && o && !objstore::KeepsOwnCollection(o.Get()))
        Object(std::to_string(h), o.Get());
    }
    return out_.str();
  }

 private:
  static std::string ClassOf(IPropertyObject* o) {
    IPropertyObjectFactory* f = o->GetMapFactory();
    return f != nullptr ? f->get_name() : "?";
  }

  std::string Name(IPropertyObject* o) {
    if (o == nullptr) return "none";
    o = objstore::Identity(o);
    if (o == objstore::Identity(job_)) return "job";
    uint32_t h = 0;
    if (!objstore::KeepsOwnCollection(o) && map_->GetHandleByObject(o, 0, 0, &h) == S_OK && h != 0)
      return std::to_string(h);
    TStoredBinValue key;
    o->get_Value(kPropKey, &key, 0);
    const char* text = key.GetType() == kBinText ? static_cast<const char*>(key.GetData()) : "";
    return "(" + ClassOf(o) + " " + (text ? text : "") + ")";
  }

  static std::string Element(const TStoredBinValue& v) {
    std::ostringstream s;
    s << v.GetType() << ":";
    if (v.GetType() == kBinText) {
      s << '"' << static_cast<const char*>(v.GetData()) << '"';
    } else {
      const auto* b = static_cast<const uint8_t*>(v.GetData());
      static const char* digits = "0123456789abcdef";
      for (uint32_t i = 0; b != nullptr && i < v.GetByteSize(); ++i) s << digits[b[i] >> 4] << digits[b[i] & 15];
    }
    return s.str();
  }

  void Object(const std::string& label, IPropertyObject* o) {
    out_ << label << " " << ClassOf(o) << "\n";
    for (int32_t id : objstore::PropertyIdsOf(o)) {
      if (o == job_ && id == 1) continue;
      std::string text;
      if (objstore::IsSetProperty(o, id)) {
        for (auto& m : objstore::MembersOf(o, id)) text += " " + Name(m.Get());
      } else if (ComPtr<IPropertyObject> target; objstore::IsReferenceProperty(o, id) &&
                                                 SUCCEEDED(o->get_Object(id, &target, 0)) && target) {
        text = " -> " + Name(target.Get());
      } else {
        uint32_t count = 1;
        if (FAILED(o->get_ValueDims(id, &count))) count = 1;
        for (uint32_t i = 0; i < count; ++i) {
          TStoredBinValue v;
          if (FAILED(o->get_Value(id, &v, static_cast<int32_t>(i))) || v.GetType() == kBinNone) continue;
          text += " " + Element(v);
        }
      }
      if (!text.empty()) out_ << "  " << id << text << "\n";
    }
  }

  IPropertyObject* job_;
  ComPtr<IObjectHandleMap> map_;
  std::ostringstream out_;
};

class LandedJobFiles : public ProjectModuleTest {
 protected:
  std::filesystem::path Fixture(const std::string& name) {
    const auto landed = LandedJobs() / name;
    return std::filesystem::exists(landed) ? landed
                                           : std::filesystem::path(KV_PROJECT_OBJECT_TEST_DATA) / name;
  }

  // The dump of a job file loaded into `job`, and how its load ended.
  std::string LoadAndDump(const std::filesystem::path& file, HRESULT* loaded, ComPtr<IPropertyObject>& job) {
    job = NewProject();
    const std::u16string wide = Wide(file.string());
    *loaded = As<IPersistFile>(job.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE);
    return JobDump(job.Get()).Text();
  }
};

TEST_F(LandedJobFiles, EachLoadsToTheObjectsItsBuildLoaded) {
  const char* record = std::getenv("KV_RECORD_JOB_DUMPS");
  for (const char* name : kLandedJobs) {
    SCOPED_TRACE(name);
    HRESULT loaded = E_FAIL;
    ComPtr<IPropertyObject> job;
    const std::string text = LoadAndDump(Fixture(name), &loaded, job);
    std::ostringstream with_result;
    with_result << "load 0x" << std::hex << static_cast<uint32_t>(loaded) << "\n" << text;
    const std::string got = with_result.str();
    if (record != nullptr) {
      std::ofstream(std::filesystem::path(record) / (std::string(name) + ".dump"), std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, ReadText(LandedJobs() / (std::string(name) + ".dump")));
  }
}

TEST_F(LandedJobFiles, SavedAgainEachLoadsToTheSameObjects) {
  if (std::getenv("KV_RECORD_JOB_DUMPS") != nullptr) GTEST_SKIP() << "recording";
  for (const char* name : kLandedJobs) {
    SCOPED_TRACE(name);
    HRESULT loaded = E_FAIL;
    ComPtr<IPropertyObject> job;
    LoadAndDump(Fixture(name), &loaded, job);
    // Under its own name: a job takes its name from its file.
    const std::string saved = Path(name);
    const std::u16string wide = Wide(saved);
    ASSERT_EQ(As<IPersistFile>(job.Get())->Save(wide.c_str(), 0), S_OK);
    // Saving gives the objects the load added (a job's defaults) handles.
    const std::string before = JobDump(job.Get()).Text();
    HRESULT loaded_again = E_FAIL;
    ComPtr<IPropertyObject> again;
    EXPECT_EQ(LoadAndDump(saved, &loaded_again, again), before);
    EXPECT_EQ(loaded_again, S_OK);
    // A job of some size takes far less room (small ones fill the file's
    // least size either way).
    if (std::string(name) == "points-300.kvp") {
      EXPECT_LT(std::filesystem::file_size(saved), std::filesystem::file_size(Fixture(name)) / 3);
    }
  }
}

}  // namespace
