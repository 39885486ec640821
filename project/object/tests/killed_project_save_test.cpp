// A job saved over and over by another process that is killed at a random
// moment: the file on disk is always a whole job, the last one saved or the
// one in flight, never a mixture and never unreadable.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/storage/storage.h"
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

TEST_F(KilledProjectSave, TheLastGoodFileSurvivesAKillAtAnyPoint) {
  ComPtr<IPropertyObject> project = NewProject();
  NewOwned(CLSID_HostLayer, project.Get(), "Roads");
  std::vector<ComPtr<IPropertyObject>> points;
  for (int i = 0; i < kPoints; ++i) points.push_back(NewOwned(CLSID_HostPoint, project.Get(), ("P" + std::to_string(i)).c_str()));
  const std::string path = Path("field.kvp");
  const std::u16string wide = Wide(path);

  auto set_generation = [&](uint32_t g) {
    const std::string text = "generation " + std::to_string(g);
    SetText(project.Get(), kJobComment, text.c_str());
    SetText(points[g % kPoints].Get(), 16, text.c_str());
  };
  set_generation(0);
  ASSERT_EQ(As<IPersistFile>(project.Get())->Save(wide.c_str(), 0), S_OK);
  for (int i = 0; i < kPoints; ++i) SetText(points[i].Get(), 16, "");

  std::mt19937 rng(7211);
  uint32_t next_generation = 1;
  int64_t last_acknowledged = 0;
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE(trial);
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const uint32_t first = next_generation;
    // Odd trials keep the file open and commit into it; even ones write a
    // new file each time and put it in place.
    const BOOL remember = trial % 2;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(acks[0]);
      for (uint32_t g = first;; ++g) {
        set_generation(g);
        if (As<IPersistFile>(project.Get())->Save(wide.c_str(), remember) != S_OK) ::_exit(3);
        SetText(points[g % kPoints].Get(), 16, "");
        if (::write(acks[1], &g, sizeof g) != sizeof g) ::_exit(4);
      }
    }
    ::close(acks[1]);
    uint32_t g = 0;
    for (unsigned wait_for = rng() % 3; wait_for > 0; --wait_for)
      if (::read(acks[0], &g, sizeof g) == sizeof g) last_acknowledged = g;
    volatile unsigned spinning = 0;
    for (unsigned spin = rng() % 2000000; spin > 0; --spin) spinning = spin;
    (void)spinning;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;
    while (::read(acks[0], &g, sizeof g) == sizeof g) last_acknowledged = g;
    ::close(acks[0]);

    const int64_t on_disk = GenerationOnDisk(path);
    ASSERT_GE(on_disk, 0) << "the file was left unreadable or mixed";
    EXPECT_GE(on_disk, last_acknowledged);
    last_acknowledged = std::max(last_acknowledged, on_disk);
    next_generation = static_cast<uint32_t>(last_acknowledged) + 1;
  }
}

}  // namespace
