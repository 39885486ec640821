/*
 * Takes the process-wide trash list through one full cycle on real files in a temporary directory:
 * refuse, register, register again, empty.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/host/trash.h"

namespace {

TEST(TrashTest, DeletesFilesAndFoldersOnlyWhenEmptied) {
  char tmpl[] = "/tmp/kvtrash-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  const auto file = dir / "item.htm";
  const auto folder = dir / "SOL1A2B";
  std::ofstream(file) << "x";
  // The nested file makes the folder non-empty, so only a recursive delete can satisfy the check
  // that it is gone.
  std::filesystem::create_directories(folder / "inner");
  std::ofstream(folder / "inner" / "task.ini") << "x";

  EXPECT_EQ(KVCoMoveFileToTrash(nullptr, ""), E_INVALIDARG);
  ASSERT_EQ(KVCoMoveFileToTrash(nullptr, file.string()), S_OK);
  ASSERT_EQ(KVCoMoveFileToTrash(nullptr, folder.string()), S_OK);
  ASSERT_EQ(KVCoMoveFileToTrash(nullptr, file.string()), S_OK);  // kept once
  // Paths are listed in the order first handed over, so the repeated file stays ahead of the
  // folder.
  EXPECT_EQ(kv::TrashedFiles(), (std::vector<std::string>{file.string(), folder.string()}));
  EXPECT_TRUE(std::filesystem::exists(file));  // usable until the host empties its trash

  EXPECT_EQ(kv::EmptyTrash(), 0u);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(kv::TrashedFiles().empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
