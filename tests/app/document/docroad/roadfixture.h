// The document fixture with files written by the tests, a task folder of
// the test's own and builds run on a worker thread while the event loop
// turns, as the command processor runs them.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include "docfixture.h"
#include "workerbuild.h"
#include "settings/paramaccess.h"

class RoadTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        taskDir = folders.path() + "/Temp_Task";
        QDir().mkpath(taskDir);
        pc->m_Dirs["Temp_Task"] = taskDir;
        pc->m_Dirs["AMF"] = folders.path() + "/amf";
        QDir().mkpath(folders.path() + "/amf");
        pc->setUnit("mm");
    }

    CDataDoc* StartRoad(int nozzles = 1)
    {
        SetNozzles(nozzles);
        Start();
        QObject::connect(doc, &CDataDoc::signal_ProcessCmd, [this](QString c) { docCmds << c; });
        Pump();
        render->ClearLog();
        return doc;
    }
    void SetNozzles(int n)
    {
        const char* keys[3] = {"Extruder 1", "Extruder 2", "Extruder 3"};
        for (int i = 0; i < 3; ++i) General().SetItemIntValue(keys[i], i < n ? 1 : 0);
    }

    // A box STL of that size standing on z = 0 at (lo.x, lo.y).
    QString BoxFile(const QString& name, orvtest::P3 size, orvtest::P3 lo = orvtest::P3(0, 0, 0))
    {
        CMesh m;
        m.InitStorage(12);
        orvtest::AddBox(m, lo, size);
        const QString path = folders.path() + "/" + name;
        EXPECT_EQ(m.SaveSTL(path.toStdString()), 0);
        return path;
    }
    QString Cube(const QString& name = "cube.stl", double size = 20) { return BoxFile(name, {size, size, size}); }

    // Loads a file and returns the new mesh entity's ID (-1 when none).
    int Load(const QString& path)
    {
        const size_t before = doc->m_Meshes.size();
        if (doc->LoadModel(path) != 0 || doc->m_Meshes.size() == before) return -1;
        return doc->m_Meshes.back().first.m_nEntityID;
    }

    // Runs BuildPath on a worker while the event loop turns; tick runs on
    // this thread between turns.
    int Build(std::vector<int> ids, bool save, std::function<void()> tick = nullptr)
    {
        return orvtest::BuildOnWorker(*doc, ids, save, tick);
    }

    int CountCalls(const QString& slot) { return int(render->Calls(slot).size()); }

    QString taskDir;
    QStringList docCmds;
};
