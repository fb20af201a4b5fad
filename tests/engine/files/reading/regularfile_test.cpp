// Opening outside files for reading: regular files only, decided before
// anything could block, and the descriptor handed out as an ordinary one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/regularfile.h"
#include "fifoguard.h"

namespace {

// Each test works in a fresh directory of its own, removed with all its contents afterwards, so
// fixed names such as "a.txt" cannot clash between runs.
class RegularFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/orv_regfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + m_Dir + "'").c_str()); }
    std::string Path(const char* name) const { return m_Dir + "/" + name; }

    std::string m_Dir;
};

}  // namespace

TEST_F(RegularFile, OpensRegularFilesAsOrdinaryDescriptors)
{
    const std::string file = Path("a.txt");
    FILE* w = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(w);
    std::fputs("hello", w);
    std::fclose(w);
    ASSERT_EQ(symlink(file.c_str(), Path("link").c_str()), 0);

    for (const std::string& p : {file, Path("link")}) {
        // Starts at the opposite of the expected value, so a call that never sets it fails the
        // check.
        bool notRegular = true;
        const int fd = OpenRegularFile(p, &notRegular);
        ASSERT_GE(fd, 0) << p;
        EXPECT_FALSE(notRegular);
        // Blocking reads, closed on exec.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        // Zeroed and longer than the five bytes read, so the text stays terminated for the string
        // comparison.
        char buf[8] = {};
        EXPECT_EQ(read(fd, buf, sizeof buf), 5);
        EXPECT_STREQ(buf, "hello");
        close(fd);
    }
    FILE* f = FOpenRegularFile(file, "r");
    ASSERT_TRUE(f);
    char line[8] = {};
    EXPECT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "hello");
    std::fclose(f);
}

TEST_F(RegularFile, RefusesEverythingElseWithoutOpeningIt)
{
    orvtest::FifoGuard fifo(Path("fifo.stl"));
    ASSERT_TRUE(fifo.ok());
    ASSERT_EQ(symlink(fifo.path().c_str(), Path("fifolink.stl").c_str()), 0);
    ASSERT_EQ(mkdir(Path("folder.stl").c_str(), 0700), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = Path("sock.stl");
    // Strictly less, because strcpy also copies the terminating NUL.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    // Binding is what creates the socket's entry in the directory.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        std::string path;
        bool notRegular;
        int err;
    } cases[] = {
        {fifo.path(), true, EINVAL},
        {Path("fifolink.stl"), true, EINVAL},
        {Path("folder.stl"), true, EISDIR},
        {sockPath, true, EINVAL},
        {"/dev/null", true, EINVAL},
        {Path("missing.stl"), false, ENOENT},
        {"", false, ENOENT},
    };
    // A link is judged by what it leads to, so the one to the FIFO fails like the FIFO itself. A
    // missing or empty path is reported as ENOENT and not as a wrong kind of file.
    for (const Case& c : cases) {
        bool notRegular = !c.notRegular;
        // Cleared so that an error left by the previous case cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(OpenRegularFile(c.path, &notRegular), -1) << c.path;
        EXPECT_EQ(errno, c.err) << c.path;
        EXPECT_EQ(notRegular, c.notRegular) << c.path;
        EXPECT_EQ(FOpenRegularFile(c.path, "rb"), nullptr) << c.path;
    }
    // Asked after the loop, so it covers both functions, on the FIFO's own path and through the
    // link.
    EXPECT_FALSE(fifo.Opened());
    close(sock);
}
