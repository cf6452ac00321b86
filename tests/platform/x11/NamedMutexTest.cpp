/*
 * Tries a lock that is a file named after a mutex name and a display session, with rivals in the
 * same process and in a forked one. TryOwn answers Owned, HeldElsewhere or Failed, and destroying
 * the holder frees the lock. The later tests cover what feeds it: the key made from a display
 * name, and the directory, which is XDG_RUNTIME_DIR if that passes the checks and otherwise one
 * under /tmp for the effective user.
 */
#include "platform/x11/NamedMutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace norvaly::platform {
namespace {

class NamedMutexTest : public ::testing::Test {
  protected:
    std::unique_ptr<NamedMutex> Make(const char* key = ":0") {
        return std::make_unique<NamedMutex>(dir, "OneCopyMutex", key);
    }

    norvaly::test::TempDir dir_{"norvaly-mutex-test-"};
    // Initialised from dir_, so it has to stay declared after it.
    std::string dir = dir_.Path().string();
};

TEST_F(NamedMutexTest, OneHolderPerNameAndSessionUntilItGoes) {
    auto first = Make();
    EXPECT_EQ(first->TryOwn(), LockState::Owned);
    EXPECT_EQ(first->TryOwn(), LockState::Owned);  // the owner may ask again

    auto second = Make();
    // The rival is in the same process, so the lock must belong to the object and not to the
    // process; POSIX record locks would let the second one in.
    EXPECT_EQ(second->TryOwn(), LockState::HeldElsewhere);
    auto otherSession = Make(":1");
    EXPECT_EQ(otherSession->TryOwn(), LockState::Owned);

    first.reset();
    EXPECT_EQ(second->TryOwn(), LockState::Owned);
    // The colon of the key is replaced in the file name: ":0" gives "_0".
    EXPECT_EQ(std::filesystem::path(second->Path()).filename(), "OneCopyMutex-_0.lock");
}

TEST_F(NamedMutexTest, AnotherProcessSeesItHeld) {
    auto held = Make();
    ASSERT_EQ(held->TryOwn(), LockState::Owned);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child opens the lock through an object of its own. It leaves by _exit, so neither the
    // destructor of the inherited holder nor the rest of the test run is executed in the child;
    // the result travels in the exit status.
    if (child == 0) {
        NamedMutex mine(dir, "OneCopyMutex", ":0");
        // And it can tell who holds it.
        _exit(mine.TryOwn() == LockState::HeldElsewhere &&
                      mine.OwnerProcessId() == static_cast<std::uint32_t>(getppid())
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(NamedMutexTest, ProgramsWeStartDoNotInheritTheLock) {
    auto held = Make();
    ASSERT_EQ(held->TryOwn(), LockState::Owned);
    // Without this flag a started program would keep the lock's file open, and the lock could
    // outlast its owner.
    const int flags = fcntl(held->NativeHandle(), F_GETFD);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
}

TEST_F(NamedMutexTest, ALockThatCannotBeMadeFailsRatherThanLooksHeld) {
    NamedMutex missing(dir + "/no/such/dir", "OneCopyMutex", ":0");
    EXPECT_EQ(missing.TryOwn(), LockState::Failed);
    // An empty directory has to fail too, and not fall back to some other place.
    NamedMutex nowhere("", "OneCopyMutex", ":0");
    EXPECT_EQ(nowhere.TryOwn(), LockState::Failed);
}

TEST_F(NamedMutexTest, AnotherUsersSymlinkIsNotFollowed) {
    const std::string target = dir + "/elsewhere";
    ASSERT_EQ(symlink(target.c_str(), (dir + "/OneCopyMutex-_0.lock").c_str()), 0);
    EXPECT_EQ(Make()->TryOwn(), LockState::Failed);
    // The link pointed at a file that did not exist; following it while creating the lock would
    // have made that file.
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(DisplaySessionKey, EverySpellingOfOneDisplayIsOneSession) {
    const struct {
        const char* Display;
        const char* Key;
    } cases[] = {
        {":0", ":0"},
        {":0.0", ":0"},
        {":0.1", ":0"},
        {":12", ":12"},
        {":1", ":1"},
        {":1.0", ":1"},
        {"unix:1", ":1"},
        {"unix:1.0", ":1"},
        {"host.example:10.2", "host.example:10"},
        {"host.example:10", "host.example:10"},
        {"unixhost:1", "unixhost:1"},
    };
    // The screen number after the dot is dropped, and so is a host that is exactly "unix";
    // "unixhost" merely begins like it and stays.
    for (const auto& c : cases) {
        EXPECT_EQ(DisplaySessionKey(c.Display), c.Key) << c.Display;
    }
}

using norvaly::test::ScopedEnv;

TEST_F(NamedMutexTest, LockDirectoryIsTheRuntimeDirectoryOrAPrivateFallback) {
    {
        ScopedEnv env("XDG_RUNTIME_DIR", dir.c_str());
        EXPECT_EQ(SessionLockDirectory(), dir);
    }
    const std::string fallback = "/tmp/norvaly-" + std::to_string(geteuid());
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir", "/no/such/dir"}) {
        ScopedEnv env("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(SessionLockDirectory(), fallback);
    }
    struct stat st {};
    // lstat does not follow links, so a symlink in the fallback's place would fail the directory
    // check. The mask 077 then asks that group and others have no rights at all.
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// A runtime directory is trusted as far as the fallback is: ours, and nobody else may write.
TEST_F(NamedMutexTest, ARuntimeDirectoryOthersCanWriteIsNotUsed) {
    const std::string fallback = "/tmp/norvaly-" + std::to_string(geteuid());
    const std::string runtime = dir + "/runtime";
    const std::string link = dir + "/link";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(symlink(runtime.c_str(), link.c_str()), 0);
    const struct {
        const char* Name;
        mode_t Mode;
        const std::string& Path;
        bool Used;
    } cases[] = {
        {"private", 0700, runtime, true},
        {"readable by all", 0755, runtime, true},
        {"group may write", 0770, runtime, false},
        {"anyone may write", 0777, runtime, false},
        {"sticky and anyone may write", 01777, runtime, false},
        {"a symlink", 0700, link, false},
    };
    for (const auto& c : cases) {
        // The mode is set by chmod because the umask does not touch it, as it would a mode given
        // to mkdir. In the last case the target itself is private, so only being a link can rule
        // it out.
        ASSERT_EQ(chmod(runtime.c_str(), c.Mode), 0);
        ScopedEnv env("XDG_RUNTIME_DIR", c.Path.c_str());
        EXPECT_EQ(SessionLockDirectory(), c.Used ? c.Path : fallback) << c.Name;
    }
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    // Only root can give a directory away, so other users skip this part. The mode was made
    // private again just before, which leaves the owner as the sole reason for refusal.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        EXPECT_EQ(SessionLockDirectory(), fallback) << "another user's";
    }
}

}  // namespace
}  // namespace norvaly::platform
