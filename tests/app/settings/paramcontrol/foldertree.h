// What the tests of the program's folders look at: a process that has
// ended, a folder's whole tree as lines, and the log lines that say a thing.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "appenv.h"

namespace orvtest {

// A process that has ended, as a save killed before its rename.
inline pid_t DeadPid()
{
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    return dead;
}

// Every entry from dir down, never followed through a link: its name,
// type and mode, owner and group, and a file's bytes or a link's target.
inline QStringList Tree(const QString& dir)
{
    QStringList paths{dir};
    if (!QFileInfo(dir).isSymLink()) {
        QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) paths << it.next();
    }
    QStringList t;
    for (const QString& p : paths) {
        struct stat st;
        if (::lstat(QFile::encodeName(p).constData(), &st) != 0) {
            t << p + " gone";
            continue;
        }
        QString line = p.mid(dir.size()) + QString(" %1 %2:%3 ").arg(st.st_mode, 0, 8).arg(st.st_uid).arg(st.st_gid);
        if (S_ISLNK(st.st_mode))
            line += "-> " + QFileInfo(p).symLinkTarget();
        else if (S_ISREG(st.st_mode))
            line += QString::fromUtf8(orvtest::ReadBytes(p));
        t << line;
    }
    t.sort();
    return t;
}

// The lines of out that hold what, each with its line feed, in their order.
inline std::string Said(const std::string& out, const std::string& what)
{
    std::string lines;
    size_t from = 0;
    while (from < out.size()) {
        size_t to = out.find('\n', from);
        if (to == std::string::npos) to = out.size();
        const std::string line = out.substr(from, to - from);
        const size_t at = line.find(what);
        if (at != std::string::npos) lines += line.substr(at) + "\n";
        from = to + 1;
    }
    return lines;
}

}  // namespace orvtest
