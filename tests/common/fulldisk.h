// A folder on a full disk for tests of failed saves. Where the process may
// mount (root), a small tmpfs of its own is mounted on a fresh folder and
// filled until the system refuses another byte: every save there fails for
// real with "No space left on device". Where it may not (or with
// ORV_TEST_NO_MOUNT set), the folder is a plain one and the project's own
// file layer is told to fail every write the same way (CSafeFile's test
// hook); Real() tells which. Either way the hook is off again afterwards,
// and a disk that a test process which died left mounted is unmounted by
// the next one.
//
//   orvtest::FullDisk disk;
//   ASSERT_TRUE(disk.Ready());
//   ... save to disk.Dir() + "/a.gcode" and expect the failure ...
//   disk.Free(bytes);   // room for that many more bytes (tmpfs: real room)
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/safefile.h"

namespace orvtest {

class FullDisk {
public:
    // size: bytes of the tmpfs (rounded up to pages by the system).
    explicit FullDisk(size_t size = 8 << 20)
    {
        RemoveStaleMounts();
        std::string tmpl = "/tmp/orv_fulldisk_" + std::to_string(::getpid()) + "_XXXXXX";
        if (!::mkdtemp(&tmpl[0])) return;
        m_Dir = tmpl.c_str();
        const bool tryMount = std::getenv("ORV_TEST_NO_MOUNT") == nullptr;
        const std::string opts = "size=" + std::to_string(size) + ",mode=0755";
        if (tryMount && ::mount("tmpfs", m_Dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) == 0) {
            m_bMounted = true;
            m_bReady = FillUp();
        } else {
            CSafeFile::FailWritesAfter(0, ENOSPC);
            m_bReady = true;
        }
    }
    ~FullDisk()
    {
        CSafeFile::FailWritesAfter(-1, 0);
        if (m_bMounted) ::umount2(m_Dir.c_str(), MNT_DETACH);
        if (!m_Dir.empty()) {
            const std::string cmd = "rm -rf '" + m_Dir + "'";
            (void)std::system(cmd.c_str());
        }
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool Ready() const { return m_bReady; }
    // A full file system (true) or the file layer's injected failure.
    bool Real() const { return m_bMounted; }
    const std::string& Dir() const { return m_Dir; }

    // Leaves room for about bytes more bytes of saves: the filler shrinks
    // (tmpfs), or the saves from now on may write that many bytes together
    // (injection; removing files gives no room back there).
    bool Free(size_t bytes)
    {
        if (!m_bMounted) {
            CSafeFile::FailWritesAfter((long long)bytes, ENOSPC);
            return true;
        }
        // The filler files go, then come back up to the room wanted.
        for (const std::string& f : m_Fillers) ::unlink(f.c_str());
        m_Fillers.clear();
        struct statvfs vs;
        if (::statvfs(m_Dir.c_str(), &vs) != 0) return false;
        const unsigned long long avail = (unsigned long long)vs.f_bavail * vs.f_frsize;
        if (avail < bytes) return false;
        return AddFiller(avail - bytes);
    }
    // All the room there is again.
    bool FreeAll()
    {
        if (!m_bMounted) {
            CSafeFile::FailWritesAfter(-1, 0);
            return true;
        }
        for (const std::string& f : m_Fillers) ::unlink(f.c_str());
        m_Fillers.clear();
        return true;
    }
    // Everything refused again.
    bool Refill()
    {
        if (!m_bMounted) {
            CSafeFile::FailWritesAfter(0, ENOSPC);
            return true;
        }
        return FillUp();
    }

private:
    // Disks of test processes that died before they unmounted theirs.
    static void RemoveStaleMounts()
    {
        FILE* m = std::fopen("/proc/self/mounts", "r");
        if (!m) return;
        std::vector<std::string> stale;
        char line[4096];
        const std::string head = "/tmp/orv_fulldisk_";
        while (std::fgets(line, sizeof line, m)) {
            char dev[512], dir[2048];
            if (std::sscanf(line, "%511s %2047s", dev, dir) != 2) continue;
            const std::string d = dir;
            if (d.compare(0, head.size(), head) != 0) continue;
            const long pid = std::strtol(d.c_str() + head.size(), nullptr, 10);
            if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) stale.push_back(d);
        }
        std::fclose(m);
        for (const std::string& d : stale) {
            ::umount2(d.c_str(), MNT_DETACH);
            ::rmdir(d.c_str());
        }
    }
    // A filler of about n bytes (whole pages).
    bool AddFiller(unsigned long long n)
    {
        const std::string path = m_Dir + "/.filler" + std::to_string(m_Fillers.size());
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        m_Fillers.push_back(path);
        static const std::vector<char> block(64 * 1024, 'f');
        while (n > 0) {
            const size_t k = n < block.size() ? size_t(n) : block.size();
            if (std::fwrite(block.data(), 1, k, f) != k) break;
            n -= k;
        }
        std::fclose(f);
        return true;
    }
    // Fills what is left, until a byte more is refused.
    bool FillUp()
    {
        const std::string path = m_Dir + "/.filler" + std::to_string(m_Fillers.size());
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        m_Fillers.push_back(path);
        std::setvbuf(f, nullptr, _IONBF, 0);
        static const std::vector<char> block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (std::fwrite(block.data(), 1, 1, f) == 1) {
        }
        std::fclose(f);
        // Nothing more fits.
        const std::string probe = m_Dir + "/.probe";
        FILE* p = std::fopen(probe.c_str(), "wb");
        bool full = false;
        if (p) {
            std::setvbuf(p, nullptr, _IONBF, 0);
            full = std::fwrite("x", 1, 1, p) != 1 && errno == ENOSPC;
            std::fclose(p);
            ::unlink(probe.c_str());
        }
        return full;
    }

    std::string m_Dir;
    std::vector<std::string> m_Fillers;
    bool m_bMounted = false;
    bool m_bReady = false;
};

}  // namespace orvtest
