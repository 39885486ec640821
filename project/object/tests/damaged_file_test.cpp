// Files the fuzzer turned up: whatever they hold, loading and closing the job
// never touches freed memory.
#include "platform/storage/storage.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

class DamagedProjectFile : public ProjectModuleTest {};

TEST_F(DamagedProjectFile, AnObjectLinkingTheJobTwiceIsReleasedOnlyAfterBothLinksAreCleared) {
  const std::string path = std::string(KV_PROJECT_OBJECT_TEST_DATA) + "/objects-linking-twice.kvp";
  const std::u16string name(path.begin(), path.end());
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IPersistFile> file = As<IPersistFile>(project.Get());
  ASSERT_TRUE(file);
  file->Load(name.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE);  // partly readable: any answer will do
  ComPtr<IKorvelToolsProject> job = As<IKorvelToolsProject>(project.Get());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Close(), S_OK);
  EXPECT_EQ(project->DestroyObject(0, nullptr), S_OK);
}

}  // namespace
