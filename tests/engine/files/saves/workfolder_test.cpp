// The program's work folders: a folder is used only while it is a real
// folder of this user that no one else may write in; in the place of any
// other entry a fresh private folder is made, and the entry stays as it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "files/workfolder.h"

namespace {

// What lstat shows at a path, taken before and after a claim so that the two can be compared. The
// default value stands for a path with nothing at it. Contents are not part of it.
struct Entry {
    bool exists = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const Entry& o) const
    {
        return exists == o.exists && mode == o.mode && uid == o.uid && gid == o.gid;
    }
};

// Uses lstat, not stat, so a link is described as itself and a dangling link still counts as
// existing. If lstat fails, the default Entry comes back.
Entry Look(const std::string& path)
{
    Entry e;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return e;
    e.exists = true;
    e.mode = st.st_mode;
    e.uid = st.st_uid;
    e.gid = st.st_gid;
    return e;
}

}  // namespace

// Each case puts one kind of entry at its own path, claims that path and checks which folder came
// back. An entry that serves is taken as it is; for any other the claim must give a reason, a new
// name beside it, and no change to the entry.
TEST(WorkFolder, OnlyAFolderOfTheUsersOwnThatNoOneElseMayWriteServes)
{
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    std::string base = ::testing::TempDir() + "workfolder_XXXXXX";
    ASSERT_NE(::mkdtemp(&base[0]), nullptr);
    const std::string users = base + "/users";
    ASSERT_EQ(::mkdir(users.c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::function<int(const std::string&)> make;  // puts the entry at path
        const char* why;                               // empty: it serves
    };
    // Gives back a maker that returns 0 only if all three calls succeed, as || stops at the first
    // failure. chmod comes last because the umask cuts the mode given to mkdir. Handing a folder
    // to user 65534 needs root's privileges; without them the ASSERT on make ends the test.
    const auto folder = [](uid_t uid, gid_t gid, mode_t mode) {
        return [=](const std::string& p) {
            return ::mkdir(p.c_str(), 0700) || ::chown(p.c_str(), uid, gid) || ::chmod(p.c_str(), mode);
        };
    };
    const Case cases[] = {
        {"nothing there", [](const std::string&) { return 0; }, ""},
        {"a folder of the user's, mode 700", folder(::geteuid(), ::getegid(), 0700), ""},
        {"a folder of the user's, mode 755", folder(::geteuid(), ::getegid(), 0755), ""},
        {"a link to a folder of the user's", [&](const std::string& p) { return ::symlink(users.c_str(), p.c_str()); },
         "it is a link"},
        {"a dangling link", [&](const std::string& p) { return ::symlink((users + "/gone").c_str(), p.c_str()); },
         "it is a link"},
        {"a file", [](const std::string& p) { return ::close(::creat(p.c_str(), 0600)); }, "it is no folder"},
        {"a folder of another user", folder(65534, 65534, 0700), "it belongs to another user"},
        {"a folder of the user's that anyone may write in", folder(::geteuid(), ::getegid(), 0777),
         "others may write in it"},
        {"a folder of the user's that another group may write in", folder(::geteuid(), 65534, 0770),
         "others may write in it"},
        {"a sticky folder of the user's that anyone may write in", folder(::geteuid(), ::getegid(), 01777),
         "others may write in it"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = base + "/work" + std::to_string(n++);
        ASSERT_EQ(c.make(path), 0);
        const Entry before = Look(path), usersBefore = Look(users);
        // claimed goes in as the wanted path and comes out as the path of the folder really used;
        // path keeps the wanted name for the checks below.
        std::string why, claimed = path;
        const int fd = ClaimPrivateFolder(claimed, &why);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(IsPrivateFolder(fd));
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        const Entry now = Look(claimed);
        // The name and the descriptor must show the same mode, and the owner must be the effective
        // user.
        EXPECT_TRUE(now.exists && now.mode == st.st_mode && now.uid == ::geteuid());
        if (*c.why == 0) {
            EXPECT_EQ(claimed, path);
            EXPECT_EQ(why, "");
            // In the "nothing there" case the claim itself made the folder, so there is no earlier
            // state to compare.
            if (before.exists) {
                EXPECT_TRUE(now == before);
            }
            const int again = OpenPrivateFolder(path, false);
            EXPECT_GE(again, 0);
            if (again >= 0) ::close(again);
            continue;
        }
        EXPECT_EQ(why, c.why);
        // The replacement is named after the wanted path: a dash and six more characters, so
        // ".../work3" becomes ".../work3-" plus six, seven bytes longer in all.
        EXPECT_EQ(claimed.substr(0, path.size() + 1), path + "-");
        EXPECT_EQ(claimed.size(), path.size() + 7);
        EXPECT_EQ(now.mode & 07777, 0700u);
        EXPECT_TRUE(Look(path) == before);
        // The link cases point at or into this folder, so a claim that followed the link would
        // show here.
        EXPECT_TRUE(Look(users) == usersBefore);
        EXPECT_EQ(OpenPrivateFolder(path, true), -1);
        EXPECT_TRUE(Look(path) == before);
        // The next claim takes the same folder again while it is the
        // program's own, and a fresh one once it is not.
        std::string again = path;
        int fd2 = ClaimPrivateFolder(again);
        EXPECT_EQ(again, claimed);
        ::close(fd2);
        // Opening the replacement to everyone makes it unfit in its turn. The next claim must pass
        // it over and leave its mode at 0777 instead of tightening it.
        ASSERT_EQ(::chmod(claimed.c_str(), 0777), 0);
        again = path;
        fd2 = ClaimPrivateFolder(again);
        EXPECT_GE(fd2, 0);
        EXPECT_NE(again, claimed);
        EXPECT_EQ(again.substr(0, path.size() + 1), path + "-");
        EXPECT_EQ(Look(claimed).mode & 07777, 0777u);
        ::close(fd2);
    }
    ASSERT_EQ(::system(("rm -rf '" + base + "'").c_str()), 0);
}
