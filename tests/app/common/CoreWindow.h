// Shared pieces of the tests that run the whole program in-process: starting
// it on a model with standard input a pipe the test writes words into, the
// recorder of the window's calls, a small box model to open, a search for
// visible items by object name, and keeping the graphics libraries loaded
// until the process ends.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "commands/BGServer.h"
#include "QmlHarness.h"
#include "shell/TGuiApplication.h"

namespace corewindow {

// The program's end unloads the graphics driver, and leak reports from an
// unloaded library have no name left to match the suppressions: every
// library loaded so far stays loaded.
inline void PinLoadedLibraries()
{
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && *info->dlpi_name)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// Standard input of this process as a pipe the test writes into; the
// program reads whitespace-separated words from it.
class StdinPipe {
public:
    StdinPipe()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        if (dup2(fds[0], 0) < 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        close(fds[0]);
        m_fd = fds[1];
    }
    ~StdinPipe() { Close(); }
    StdinPipe(const StdinPipe&) = delete;
    StdinPipe& operator=(const StdinPipe&) = delete;

    bool ok() const { return m_fd >= 0; }
    // Writes word and a line feed.
    bool Say(const char* word)
    {
        const std::string line = std::string(word) + "\n";
        return m_fd >= 0 && write(m_fd, line.data(), line.size()) == ssize_t(line.size());
    }
    // Ends the program with the word "exit"; the libraries loaded so far
    // stay loaded (see PinLoadedLibraries).
    bool SayExit()
    {
        PinLoadedLibraries();
        return Say("exit");
    }
    // Closes the pipe and waits (a few seconds at most) for the program's
    // reader of standard input to see its end: a thread ending while the
    // process exits can crash the leak checker's scan of the threads.
    void Close()
    {
        if (m_fd < 0)
            return;
        const int readers = BGServer::RunningReaders();
        close(m_fd);
        m_fd = -1;
        for (int i = 0; i < 3000 && readers > 0 && BGServer::RunningReaders() >= readers; ++i)
            usleep(1000);
    }

private:
    int m_fd = -1;
};

// Runs the whole program on a model file ("-m model"); loaded is called once
// the main window is loaded. Returns the program's exit code.
inline int RunOnModel(const QString& model, const std::function<void(QQmlApplicationEngine&)>& loaded)
{
    QByteArray arg0 = "OrvVavira3", arg1 = "-m", arg2 = model.toLocal8Bit();
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    int argc = 3;
    return RunOrvApplication(argc, argv, QUrl("qrc:///src/main.qml"), loaded);
}

// Runs the whole program without a file to open; loaded is called once the
// main window is loaded. Returns the program's exit code.
inline int RunWithoutModel(const std::function<void(QQmlApplicationEngine&)>& loaded)
{
    QByteArray arg0 = "OrvVavira3";
    char* argv[] = {arg0.data(), nullptr};
    int argc = 1;
    return RunOrvApplication(argc, argv, QUrl("qrc:///src/main.qml"), loaded);
}

// The test recorder of the calls the window makes, attached to root; its
// "lines" property lists them.
inline QObject* AttachRecorder(QQmlApplicationEngine& engine, QObject* root)
{
    QQmlComponent c(&engine);
    c.setData(qmlharness::kRecorder, QUrl("qrc:/test/Recorder.qml"));
    QObject* rec = c.create();
    if (!rec) {
        ADD_FAILURE() << c.errorString().toStdString();
        return nullptr;
    }
    rec->setParent(root);
    rec->setProperty("target", QVariant::fromValue(root));
    return rec;
}

// The value of a QML expression in root's context.
inline QVariant Eval(QQmlApplicationEngine& engine, QObject* root, const QString& js)
{
    QQmlExpression e(engine.contextForObject(root), root, js);
    return e.evaluate();
}

// Axis-aligned boxes, each its lowest corner and its size (mm), written as
// one ASCII STL solid; boxes may overlap (the slicer joins them).
struct StlBox {
    float ox, oy, oz, sx, sy, sz;
};
inline void WriteBoxesStl(const QString& path, const std::vector<StlBox>& boxes)
{
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray text = "solid box\n";
    for (const StlBox& b : boxes) {
        const float x0 = b.ox, y0 = b.oy, z0 = b.oz, x1 = b.ox + b.sx, y1 = b.oy + b.sy, z1 = b.oz + b.sz;
        const float v[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                               {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        for (const auto& t : f) {
            text += "facet normal 0 0 0\nouter loop\n";
            for (int k = 0; k < 3; ++k)
                text += QByteArray("vertex ") + QByteArray::number(v[t[k]][0]) + " " +
                        QByteArray::number(v[t[k]][1]) + " " + QByteArray::number(v[t[k]][2]) + "\n";
            text += "endloop\nendfacet\n";
        }
    }
    text += "endsolid box\n";
    ASSERT_EQ(file.write(text), text.size());
}

// An sx x sy x sz mm box with its lowest corner at (ox, oy, 0), as ASCII
// STL. At the origin the box touches the platform's edge, and the program
// places it onto the platform when it opens it.
inline void WriteBoxStl(const QString& path, float sx, float sy, float sz, float ox = 0, float oy = 0)
{
    WriteBoxesStl(path, {{ox, oy, 0, sx, sy, sz}});
}

// A 20 mm cube with three fins 0.3 mm thin, standing 8 mm out of its +X side
// and 10 mm high from its foot: thinner than a line, they print only with
// "Thin Wall".
inline void WriteFinnedCubeStl(const QString& path)
{
    std::vector<StlBox> boxes{{0, 0, 0, 20, 20, 20}};
    for (float y : {3.0f, 10.0f, 17.0f}) boxes.push_back({19.5f, y, 0, 8, 0.3f, 10});
    WriteBoxesStl(path, boxes);
}

// Hands the program's command file (ORV3_COMMAND_FILE) its lines: written
// beside it first, so the program never reads half of them.
inline bool WriteCommands(const QString& path, const QByteArray& lines)
{
    QFile f(path + ".part");
    if (!f.open(QIODevice::WriteOnly) || f.write(lines) != lines.size()) return false;
    f.close();
    return QFile::rename(path + ".part", path);
}

// The preview picture a G-code file's text holds: base64 lines led by "; "
// after a "; thumbnail begin" line, or by ";" between ";<Image>" and
// ";</Image>", decoded as PNG; a null image without one.
inline QImage GCodePicture(const QByteArray& gcode)
{
    const bool beginEnd = gcode.contains("; thumbnail begin");
    const int begin = gcode.indexOf(beginEnd ? "; thumbnail begin" : ";<Image>");
    const int end = begin < 0 ? -1 : gcode.indexOf(beginEnd ? "; thumbnail end" : ";</Image>", begin);
    if (end < 0) return QImage();
    QByteArray b64;
    const QList<QByteArray> lines = gcode.mid(begin, end - begin).split('\n');
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].startsWith(";")) b64 += lines[i].mid(beginEnd ? 2 : 1).trimmed();
    QImage image;
    image.loadFromData(QByteArray::fromBase64(b64), "PNG");
    return image;
}

// The first visible item below root (itself included) with that object name.
inline QQuickItem* FindVisibleItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* c : root->childItems())
        if (QQuickItem* f = FindVisibleItem(c, name))
            return f;
    return nullptr;
}

inline QQuickItem* FindItem(QQuickWindow* window, const QString& name)
{
    return FindVisibleItem(window->contentItem(), name);
}

// Centre of an item in window coordinates.
inline QPoint Centre(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A private profile below configHome that shows no first-start guide and
// does not go online, plus any further "key=value\n" lines.
inline bool WriteQuietProfile(const QString& configHome, const QByteArray& more = {})
{
    QDir().mkpath(configHome + "/Quillmar");
    QFile conf(configHome + "/Quillmar/Orv Vavira3.conf");
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    return conf.write("[ORV3.config]\nnGuidePage=0\nbOnlineMode=0\n" + more) > 0;
}

// WriteQuietProfile's profile (with the lines more) made the one the program
// run in this process reads, its window drawn by the render loop Qt picks
// (or the one QSG_RENDER_LOOP names); the messages of the process go to the
// harness (TakeWarnings reads them).
inline bool UseQuietProfile(const QString& configHome, const QByteArray& more = {})
{
    if (!WriteQuietProfile(configHome, more))
        return false;
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    qInstallMessageHandler(qmlharness::MessageHandler);
    return true;
}

// A private profile for the program run in this process, all of it below
// the folder dir: the home folder dir/home (made here; the task folder goes
// below it), dir/data and dir/cache for the program's data and cache, and
// UseQuietProfile's profile (with the lines more) in dir/config.
inline bool UsePrivateProfile(const QString& dir, const QByteArray& more)
{
    const QString home = dir + "/home";
    if (!QDir().mkpath(home))
        return false;
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (dir + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (dir + "/cache").toLocal8Bit());
    return UseQuietProfile(dir + "/config", more);
}

inline bool UsePrivateProfile(const QString& dir)
{
    return UsePrivateProfile(dir, {});
}

// The profile scripts/window_road.sh runs the program on: home is the home
// folder (the task folder goes below it) and holds the configuration folder
// "config", in which the first-start guide is done with and the
// printer-connection program is one that does nothing ("true"). The window
// is drawn by the render loop Qt picks (or the one QSG_RENDER_LOOP names),
// and the messages of the process go to the harness (TakeWarnings reads
// them).
inline bool UseRoadProfile(const QString& home)
{
    const QString doNothing = QStandardPaths::findExecutable("true");
    if (doNothing.isEmpty())
        return false;
    const QString configHome = home + "/config";
    QDir().mkpath(configHome + "/Quillmar");
    QFile conf(configHome + "/Quillmar/Orv Vavira3.conf");
    if (!conf.open(QIODevice::WriteOnly) ||
        conf.write("[ORV3.config]\ntovePath=" + doNothing.toLocal8Bit() + "\nnGuidePage=0\n") <= 0)
        return false;
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    qputenv("HOME", home.toLocal8Bit());
    qInstallMessageHandler(qmlharness::MessageHandler);
    return true;
}

// A test of the whole program run in this process, in the temporary folder
// dir of its own, on the profile that use makes there. A test names its
// suite after what it tests: using TaskFolderAtStart = PrivateProfileTest.
template <bool (*use)(const QString& dir)>
class ProfileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(use(dir.path()));
    }
    QTemporaryDir dir;
};

// On UsePrivateProfile's profile.
using PrivateProfileTest = ProfileTest<UsePrivateProfile>;
// On UseRoadProfile's, as scripts/window_road.sh runs the program.
using RoadProfileTest = ProfileTest<UseRoadProfile>;

// Slices the model the window opened once it is listed and has had two
// seconds to be placed and selected (at once when late). A test's poll
// calls Step each turn and goes on only when it is true: from the turn
// after the one that sent "slice".
class SliceWhenListed {
public:
    template <class Eval>
    bool Step(const Eval& eval, bool late)
    {
        if (m_Sent) return true;
        if (eval("modelList.count").toInt() < 1 && !late) {
            m_ListedSince.invalidate();
            return false;
        }
        if (!m_ListedSince.isValid()) m_ListedSince.start();
        if (m_ListedSince.elapsed() < 2000 && !late) return false;
        m_Sent = true;
        eval("mainWnd.processCmd('slice')");
        return false;
    }
    bool Sent() const { return m_Sent; }

private:
    QElapsedTimer m_ListedSince;
    bool m_Sent = false;
};

// Whether the slice has ended: its task file written and the window without
// a wait for two seconds (at once when late). Restart asks for two quiet
// seconds more.
class QuietAfterSlice {
public:
    explicit QuietAfterSlice(QString task) : m_Task(std::move(task)) {}
    template <class Eval>
    bool Step(const Eval& eval, bool late)
    {
        if (late) return true;
        if (!QFileInfo::exists(m_Task) || eval("waitDlg.visible").toBool()) {
            m_Since.invalidate();
            return false;
        }
        if (!m_Since.isValid()) m_Since.start();
        return m_Since.elapsed() >= 2000;
    }
    void Restart() { m_Since.start(); }

private:
    QString m_Task;
    QElapsedTimer m_Since;
};

}  // namespace corewindow
