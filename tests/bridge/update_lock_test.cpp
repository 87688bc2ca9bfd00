// The installation's update lock: every account that may write the
// installation takes it, a lock that cannot be taken stops check, run and
// apply alike, and a lock file removed under a run leaves one run with the
// update.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "update_fixture.h"

namespace fs = std::filesystem;
using namespace updatetest;
using qeltest::Installation;

namespace {

class UpdateLockTest : public PublishedPackageTest {};

bool Reported100(const Start& start) {
  for (const auto& report : start.progress) {
    if (report.first == 100) return true;
  }
  return false;
}

// Two accounts of one group share a group-writable installation: the lock
// the first made (with the group's umask, or left 0644 by an older client)
// is taken by the second, whose check, run and start update it.
TEST_F(UpdateLockTest, SecondAccountOfTheGroupTakesTheLockTheFirstMade) {
  constexpr uid_t kFirst = 65534;
  constexpr uid_t kSecond = 65533;
  constexpr gid_t kGroup = 65534;
  const struct {
    const char* name;
    bool lockWithoutGroupWrite;  // the first account's lock file is 0644
  } cases[] = {
      {"lock made with the group's umask", false},
      {"lock of mode 0644", true},
  };
  // The starts write their reports into the test's folder.
  ASSERT_EQ(::chmod(qeltest::TestDir().c_str(), 01777), 0);
  int n = 0;
  for (const auto& c : cases) {
    Installation install = OldInstallation("accounts-" + std::to_string(n++));
    for (auto it = fs::recursive_directory_iterator(install.root()); it != fs::recursive_directory_iterator();
         ++it) {
      ASSERT_EQ(::lchown(it->path().c_str(), kFirst, kGroup), 0) << it->path();
      ASSERT_EQ(::chmod(it->path().c_str(), it->is_directory() ? 02775 : 0664), 0) << it->path();
    }
    ASSERT_EQ(::lchown(install.root().c_str(), kFirst, kGroup), 0);
    ASSERT_EQ(::chmod(install.root().c_str(), 02775), 0);

    Start first = RunStartAs(kFirst, kGroup, install, server_.RpcUrl(), kCheck);
    EXPECT_EQ(first.result, 0) << c.name;
    const std::string lock = install.root() + "/data/update.lock";
    struct stat st;
    ASSERT_EQ(::stat(lock.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_uid, kFirst) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0664u) << c.name << ": the umask decides the mode";
    if (c.lockWithoutGroupWrite) {
      ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    }

    Start check = RunStartAs(kSecond, kGroup, install, server_.RpcUrl(), kCheck);
    EXPECT_EQ(check.result, 0) << c.name;
    EXPECT_EQ(qeltest::Column(check.reply, "STATUS"), std::vector<std::string>{"1"}) << c.name;
    Start run = RunStartAs(kSecond, kGroup, install, server_.RpcUrl(), kRun);
    EXPECT_EQ(run.result, 0) << c.name;
    EXPECT_TRUE(Reported100(run)) << c.name;
    ASSERT_TRUE(RunStartAs(kSecond, kGroup, install, server_.RpcUrl(), 0).exited) << c.name;
    ExpectInstalled(install, server_, package_, c.name);
  }
}

// data/update.lock that is a link (to a file outside, there or not) or a
// folder: check, run and start refuse the update. Nothing is fetched,
// nothing applied, the kept catalogue is not settled, and the file outside
// is never created or changed.
TEST_F(UpdateLockTest, LockThatCannotBeTakenStopsCheckRunAndApplyAlike) {
  const struct {
    const char* name;
    bool link;
    bool outsideExists;
  } cases[] = {
      {"link to a missing file outside", true, false},
      {"link to a file outside", true, true},
      {"folder", false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    Installation install = OldInstallation("badlock-" + std::to_string(n));
    const std::string outside = qeltest::TestDir() + "/outside-lock-" + std::to_string(n++);
    ASSERT_EQ(RunStart(install, server_.RpcUrl(), kRun).result, 0) << c.name;
    ASSERT_EQ(Config(install, 3), "4") << c.name;
    const std::string lock = install.root() + "/data/update.lock";
    fs::remove(lock);
    if (c.outsideExists) qeltest::WriteFile(outside, "outside");
    if (c.link) {
      fs::create_symlink(outside, lock);
    } else {
      fs::create_directories(lock + "/inner");
    }
    // A catalogue kept by an apply cut short waits for the lock as well.
    const std::string kept = install.exDb() + ".replaced";
    qeltest::WriteFile(kept, qeltest::ReadFile(install.exDb()));
    const std::string exBefore = qeltest::ReadFile(install.exDb());
    server_.ClearRequests();
    const size_t callsBefore = server_.RpcCalls().size();

    Start check = RunStart(install, server_.RpcUrl(), kCheck);
    EXPECT_TRUE(check.exited) << c.name;
    EXPECT_NE(check.result, 0) << c.name;
    Start run = RunStart(install, server_.RpcUrl(), kRun);
    EXPECT_EQ(run.result, 1) << c.name;
    EXPECT_TRUE(run.progress.empty()) << c.name;
    Start start = RunStart(install, server_.RpcUrl(), 0);
    EXPECT_TRUE(start.exited) << c.name;

    EXPECT_TRUE(server_.Requests().empty()) << c.name;
    EXPECT_EQ(server_.RpcCalls().size(), callsBefore) << c.name;
    EXPECT_EQ(Config(install, 3), "4") << c.name;
    EXPECT_EQ(qeltest::ReadFile(install.root() + "/temp/files/img/a.png"), "bytes of a") << c.name;
    EXPECT_EQ(qeltest::ReadFile(install.root() + "/files/img/c.png"), "bytes of c") << c.name;
    EXPECT_EQ(qeltest::ReadFile(install.exDb()), exBefore) << c.name;
    EXPECT_TRUE(fs::exists(kept)) << c.name << ": settled without the lock";
    if (c.outsideExists) {
      EXPECT_EQ(qeltest::ReadFile(outside), "outside") << c.name;
    } else {
      EXPECT_FALSE(fs::exists(outside)) << c.name;
    }

    // A lock at the path again: the update goes on.
    fs::remove_all(lock);
    ASSERT_TRUE(RunStart(install, server_.RpcUrl(), 0).exited) << c.name;
    ExpectInstalled(install, server_, package_, c.name);
  }
}

// The lock file removed while a run holds it: a second run takes the new
// one, and the first, let go, stops at its next step without reporting the
// package finished; a file staged by nobody's list is removed by the run.
TEST_F(UpdateLockTest, LockFileRemovedUnderARunLeavesTheUpdateToOneRun) {
  Installation install = OldInstallation();
  fs::create_directories(install.root() + "/temp/files/img");
  qeltest::WriteFile(install.root() + "/temp/files/img/left-over.png", "no row names it");
  Interrupt at;
  at.text = "img/d/e.png";
  HeldStart first(install, server_.RpcUrl(), kRun, at);
  ASSERT_TRUE(first.WaitHeld());
  ASSERT_TRUE(fs::remove(install.root() + "/data/update.lock"));

  Interrupt atDatabase;
  atDatabase.text = "qel_exdata.db";
  HeldStart second(install, server_.RpcUrl(), kRun, atDatabase);
  ASSERT_TRUE(second.WaitHeld());
  EXPECT_FALSE(fs::exists(install.root() + "/temp/files/img/left-over.png"));
  Start check = RunStart(install, server_.RpcUrl(), kCheck);
  EXPECT_EQ(qeltest::Column(check.reply, "STATUS"), std::vector<std::string>{"1"});

  Start stopped = first.Finish('c');
  EXPECT_TRUE(stopped.exited);
  EXPECT_NE(stopped.result, 0) << "the first run lost the update";
  EXPECT_FALSE(Reported100(stopped));

  Start finished = second.Finish('c');
  EXPECT_EQ(finished.result, 0);
  EXPECT_TRUE(Reported100(finished));
  ASSERT_TRUE(RunStart(install, server_.RpcUrl(), 0).exited);
  ExpectInstalled(install, server_, package_, "after the two runs");
  EXPECT_EQ(install.QueryMain("SELECT COUNT(*) FROM BEHAVIOR"), std::vector<std::string>{"1"});
}

}  // namespace
