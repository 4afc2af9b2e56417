#include "io/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/file_size_limit.h"
#include "common/test_dir.h"

namespace kelvra::io {
namespace {

namespace fs = std::filesystem;
using kelvra::testing::Slurp;
using kelvra::testing::WriteBytes;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvra::testing::FreshTestDir("io"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileTest, AtomicWriteReplacesTheFileAndLeavesNoTemporary) {
  const fs::path path = dir_ / "a.txt";
  WriteBytes(path, "old");
  ASSERT_TRUE(WriteFileAtomic(path, "new contents"));
  EXPECT_EQ(Slurp(path), "new contents");
  EXPECT_FALSE(fs::exists(dir_ / "a.txt.tmp"));
  ASSERT_TRUE(WriteFileAtomic(path, ""));
  EXPECT_EQ(Slurp(path), "");
}

TEST_F(FileTest, FailedWritesKeepTheOldFileAndNameTheCause) {
  const fs::path path = dir_ / "keep.txt";
  WriteBytes(path, "old");
  {
    // The temporary file cannot be created: a folder of its name blocks it.
    fs::create_directory(dir_ / "keep.txt.tmp");
    const Status s = WriteFileAtomic(path, "new");
    EXPECT_EQ(s.cause(), Cause::kOpen);
    EXPECT_NE(s.Message().find("keep.txt.tmp"), std::string::npos) << s.Message();
    EXPECT_TRUE(fs::is_directory(dir_ / "keep.txt.tmp"));  // not ours: left alone
    fs::remove(dir_ / "keep.txt.tmp");
  }
  {
    // The data does not fit: the write fails with the system's reason.
    const std::string big(1 << 20, 'x');
    Status s;
    {
      kelvra::testing::FileSizeLimit limit(4096);
      s = WriteFileAtomic(path, big);
    }
    EXPECT_EQ(s.cause(), Cause::kWrite);
    EXPECT_EQ(s.code(), EFBIG);
    EXPECT_NE(s.Message().find(std::strerror(EFBIG)), std::string::npos) << s.Message();
  }
  {
    const Status s = WriteFileAtomic(dir_ / "missing" / "x.txt", "new");
    EXPECT_EQ(s.cause(), Cause::kOpen);
    EXPECT_EQ(s.code(), ENOENT);
  }
  EXPECT_EQ(Slurp(path), "old");
  EXPECT_FALSE(fs::exists(dir_ / "keep.txt.tmp"));
}

TEST_F(FileTest, WriterWithoutCommitLeavesTheTargetAlone) {
  const fs::path path = dir_ / "w.bin";
  WriteBytes(path, "old");
  {
    AtomicWriter out;
    ASSERT_TRUE(out.Open(path));
    ASSERT_TRUE(out.Write("partial"));
  }
  EXPECT_EQ(Slurp(path), "old");
  EXPECT_FALSE(fs::exists(dir_ / "w.bin.tmp"));

  // Commit can hand over a descriptor of the new file, usable at once.
  AtomicWriter out;
  ASSERT_TRUE(out.Open(path));
  ASSERT_TRUE(out.Write("abc"));
  UniqueFd fd;
  ASSERT_TRUE(out.Commit(&fd));
  ASSERT_TRUE(fd.IsOpen());
  ASSERT_TRUE(WriteAt(fd.Get(), "Z", 1, 3, path.native()));
  char back[4] = {};
  ASSERT_TRUE(ReadAt(fd.Get(), back, 4, 0, path.native()));
  EXPECT_EQ(std::string(back, 4), "abcZ");
}

TEST_F(FileTest, WholeTransfersAndTheirErrors) {
  const fs::path path = dir_ / "r.bin";
  WriteBytes(path, "0123456789");
  UniqueFd fd;
  ASSERT_TRUE(OpenFile(path, O_RDWR, fd));
  char buf[4] = {};
  ASSERT_TRUE(ReadAt(fd.Get(), buf, 4, 6, path.native()));
  EXPECT_EQ(std::string(buf, 4), "6789");

  const Status short_read = ReadAt(fd.Get(), buf, 4, 8, path.native());
  EXPECT_EQ(short_read.cause(), Cause::kEndOfFile);
  EXPECT_NE(short_read.Message().find("r.bin"), std::string::npos);

  std::int64_t size = 0;
  ASSERT_TRUE(WriteAt(fd.Get(), "ab", 2, 12, path.native()));
  ASSERT_TRUE(FileSize(fd.Get(), size, path.native()));
  EXPECT_EQ(size, 14);

  UniqueFd read_only;
  ASSERT_TRUE(OpenFile(path, O_RDONLY, read_only));
  const Status denied = WriteAt(read_only.Get(), "x", 1, 0, path.native());
  EXPECT_EQ(denied.cause(), Cause::kWrite);
  EXPECT_EQ(denied.code(), EBADF);

  const Status missing = OpenFile(dir_ / "none", O_RDONLY, fd);
  EXPECT_EQ(missing.cause(), Cause::kOpen);
  EXPECT_FALSE(fd.IsOpen());
}

TEST_F(FileTest, ReadFileStopsAtTheLimit) {
  const fs::path path = dir_ / "f.txt";
  const std::string text(70000, 'q');  // more than one read piece
  WriteBytes(path, text);
  std::string bytes;
  ASSERT_TRUE(ReadFile(path, bytes));
  EXPECT_EQ(bytes, text);
  ASSERT_TRUE(ReadFile(path, bytes, text.size()));
  EXPECT_EQ(ReadFile(path, bytes, text.size() - 1).cause(), Cause::kTooLarge);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(ReadFile(dir_ / "none", bytes).code(), ENOENT);
}

TEST(StatusTest, FullDiskIsItsOwnCause) {
  EXPECT_EQ(Status::Error(Cause::kWrite, "x", ENOSPC).cause(), Cause::kNoSpace);
  EXPECT_EQ(Status::Error(Cause::kWrite, "x", EDQUOT).cause(), Cause::kNoSpace);
  EXPECT_EQ(Status::Error(Cause::kRead, "x", ENOSPC).cause(), Cause::kRead);
  EXPECT_TRUE(Status().Message().empty());
}

TEST(UniqueFdTest, ClosesOnceAndMovesOwnership) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[1]);
  {
    UniqueFd a(pipe_fds[0]);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.Get(), pipe_fds[0]);
  }
  EXPECT_EQ(::fcntl(pipe_fds[0], F_GETFD), -1);  // closed by b
}

}  // namespace
}  // namespace kelvra::io
