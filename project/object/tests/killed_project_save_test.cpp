// A job saved by another process that is killed at any moment of the save:
// the file on disk is always a whole job, the last one saved or the one in
// flight, never a mixture and never unreadable.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/storage/storage.h"
#include "platform/testing/traced_save.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

constexpr int kPoints = 150;

class KilledProjectSave : public ProjectModuleTest {
 protected:
  // The generation a file holds, checked whole: its comment names the
  // generation and the first point carries it too; -1 when unreadable or
  // inconsistent.
  int64_t GenerationOnDisk(const std::string& path) {
    ComPtr<IPropertyObject> loaded = NewProject();
    const std::u16string wide = Wide(path);
    if (As<IPersistFile>(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE) != S_OK) return -1;
    const YString comment = Text(loaded.Get(), kJobComment);
    ComPtr<IPropertyObjectSet> points;
    loaded->get_Members(kJobMembers, &CLSID_HostPoint, &points);
    int64_t generation = -1;
    bool first_point_matches = false;
    for (uint32_t i = 0; points && i < points->count(); ++i) {
      ComPtr<IPropertyObject> point;
      points->get_at(i, &point);
      made_.push_back(point);
      if (comment.rfind("generation ", 0) == 0 && Text(point.Get(), 16) == comment) first_point_matches = true;
    }
    if (comment.rfind("generation ", 0) == 0) generation = std::stoll(comment.substr(11));
    As<IKorvelToolsProject>(loaded.Get())->Close();
    if (!points || points->count() != kPoints || !first_point_matches) return -1;
    return generation;
  }
};

// A save killed at a known point of it, stopped there by construction: at
// its first, middle and last write into the new file, before that file is
// synced, just before it takes the job's name and just after. Before, the
// file on disk is the last job saved, whole; after, the new one. A job
// saved as a new file each time and one kept open and committed into
// (saved once in the child, then killed in its second save) alike.
TEST_F(KilledProjectSave, TheLastGoodFileSurvivesAKillAtAnyPoint) {
  using kvtesting::TracedSave;
  using Point = TracedSave::Point;
  ComPtr<IPropertyObject> project = NewProject();
  NewOwned(CLSID_HostLayer, project.Get(), "Roads");
  std::vector<ComPtr<IPropertyObject>> points;
  for (int i = 0; i < kPoints; ++i) points.push_back(NewOwned(CLSID_HostPoint, project.Get(), ("P" + std::to_string(i)).c_str()));
  const std::string path = Path("field.kvp");

  auto set_generation = [&](uint32_t g) {
    for (int i = 0; i < kPoints; ++i) SetText(points[i].Get(), 16, "");
    const std::string text = "generation " + std::to_string(g);
    SetText(project.Get(), kJobComment, text.c_str());
    SetText(points[g % kPoints].Get(), 16, text.c_str());
  };
  set_generation(0);
  ASSERT_EQ(As<IPersistFile>(project.Get())->Save(Wide(path).c_str(), 0), S_OK);

  // What the saving child does: a new file of generation g, or, kept open,
  // generation g saved and then g + 1 committed into it.
  const auto saving = [&](const std::string& to, uint32_t g, BOOL kept_open) {
    return [&, to, g, kept_open] {
      const std::u16string wide = Wide(to);
      set_generation(g);
      if (As<IPersistFile>(project.Get())->Save(wide.c_str(), kept_open) != S_OK) return 3;
      if (!kept_open) return 0;
      set_generation(g + 1);
      return As<IPersistFile>(project.Get())->Save(wide.c_str(), kept_open) == S_OK ? 0 : 4;
    };
  };
  ::mkdir(Path("count").c_str(), 0755);
  uint32_t generation = 0;
  for (const BOOL kept_open : {BOOL{0}, BOOL{1}}) {
    // The writes of the save that is killed, counted on a whole one beside
    // the job under the same name.
    int before = 0, writes = 0;
    {
      TracedSave count(saving(Path("count/field.kvp"), generation + 1, kept_open), Path("count/field.kvp"));
      ASSERT_TRUE(count.traced()) << "the test traces the saving child with ptrace(2), which this system refuses";
      if (kept_open) ASSERT_TRUE(count.RunTo(Point::kPublished));
      before = count.writes();
      writes = count.Finish() - before;
      ASSERT_EQ(count.exit_code(), 0);
    }
    ASSERT_GT(writes, 0);
    for (const TracedSave::Moment& k : TracedSave::MomentsOfASave(writes)) {
      SCOPED_TRACE(std::string(k.what) + (kept_open ? ", kept open" : ", a new file"));
      // The generation the killed save writes; kept open, the one before it
      // is published first.
      const uint32_t killed = kept_open ? generation + 2 : generation + 1;
      TracedSave save(saving(path, generation + 1, kept_open), path);
      ASSERT_TRUE(save.traced());
      if (kept_open) ASSERT_TRUE(save.RunTo(Point::kPublished)) << "exit " << save.exit_code();
      ASSERT_TRUE(save.RunTo(k.point, k.point == Point::kWrite ? save.writes() + k.count : k.count))
          << "the save ended before the moment (exit " << save.exit_code() << ")";
      save.Kill();
      const int64_t on_disk = GenerationOnDisk(path);
      ASSERT_GE(on_disk, 0) << "the file was left unreadable or mixed";
      EXPECT_EQ(on_disk, k.published ? int64_t{killed} : int64_t{killed} - 1);
      // Each kill but the last saves the generation counted: the last one's
      // save is published, and the next counting starts from it.
      generation = static_cast<uint32_t>(on_disk) - (k.published || !kept_open ? 0 : 1);
    }
  }
}

}  // namespace
