// Standard error of this process (the program's log) into a file for as
// long as the object lives, and the lines written there.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace orvtest {

class StderrLog {
public:
    explicit StderrLog(QString path) : m_Path(std::move(path))
    {
        std::fflush(stderr);
        m_Saved = ::dup(2);
        const int fd = ::open(m_Path.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (m_Saved < 0 || fd < 0 || ::dup2(fd, 2) < 0) m_Ok = false;
        if (fd >= 0) ::close(fd);
    }
    ~StderrLog() { Restore(); }
    StderrLog(const StderrLog&) = delete;
    StderrLog& operator=(const StderrLog&) = delete;

    bool ok() const { return m_Ok; }
    // Standard error goes where it went before.
    void Restore()
    {
        if (m_Saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_Saved, 2);
        ::close(m_Saved);
        m_Saved = -1;
    }
    // The lines written so far that begin with one of the prefixes.
    QStringList Lines(const QStringList& prefixes) const
    {
        std::fflush(stderr);
        QFile f(m_Path);
        QStringList out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n'))
            for (const QString& p : prefixes)
                if (line.startsWith(p)) {
                    out << line;
                    break;
                }
        return out;
    }

private:
    QString m_Path;
    int m_Saved = -1;
    bool m_Ok = true;
};

}  // namespace orvtest
