// A document over the recording renderer, without QML: the hub takes the
// recording renderer, its program and user data folders point at folders of
// the test's own, and standard output is given back after each test.
//
// Start() makes the document (which loads the scene from those folders);
// tests put files there first when they need them.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <iostream>
#include <memory>

#include "document/CDataDoc.h"
#include "commands/CUIBinder.h"
#include "settings/ConfigManager.h"
#include "appenv.h"
#include "settings/paramcontrol.h"
#include "recrender.h"
#include "testmesh.h"

class DocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvtest::Env();
        pc = ParamControl::Instance();
        hub = CUIBinder::Instance();
        exeData = folders.path() + "/exe";
        userData = folders.path() + "/user";
        QDir().mkpath(exeData);
        QDir().mkpath(userData);
        pc->m_Dirs["ExeData"] = exeData;
        pc->m_Dirs["Data"] = userData;
        coutBuf = std::cout.rdbuf();
        // On the main thread, as the prompt recorder (see orvtest::Env).
        QObject::connect(hub, &CUIBinder::signal_Cmd, QCoreApplication::instance(), [this](QString c) { cmds << c; });
        Prompts().clear();
    }
    void TearDown() override
    {
        // The next test gets a fresh hub, as a new window does.
        CUIBinder::ReleaseInstance();
        Pump();
        std::cout.rdbuf(coutBuf);
        std::cout.clear();
    }

    // Makes the renderer and the document; with arrows the axis files are
    // copied from the shipped data first.
    CDataDoc* Start(bool arrows = true)
    {
        if (arrows) {
            Ship("arrow.STL");
            Ship("arrow_rot.STL");
        }
        auto r = std::make_unique<RecRender>();
        render = r.get();
        hub->AddRender(nullptr, std::move(r));
        hub->AddDoc();
        doc = hub->CurDoc();
        return doc;
    }
    void Ship(const QString& name)
    {
        QFile::remove(exeData + "/" + name);
        ASSERT_TRUE(QFile::copy(QString(ORV_DATA_DIR) + "/" + name, exeData + "/" + name)) << name.toStdString();
    }

    // Delivers the queued signals.
    static void Pump()
    {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Turns the event loop until done() or about 20 s have passed.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 20000; ++i) {
            if (done()) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(1000);
        }
        return done();
    }

    // The pictures asked of the renderer since the last call, each as
    // "path id", once the queued calls have arrived.
    QStringList TakeThumbs()
    {
        Pump();
        return render->TakeThumbnails();
    }

    ParamTree& General() { return pc->CfgManager().GetGeneralConfig(); }
    std::vector<std::pair<QString, int>>& Prompts() { return orvtest::Env().prompts; }
    int CountPrompt(const QString& text, int level = -1) { return orvtest::Env().CountPrompt(text, level); }

    // Adds a mesh as a new entity through the document, as the loaders do.
    int AddMesh(const CMesh& mesh, const QString& path = "/models/part.stl")
    {
        return doc->_AddMesh2Doc(mesh, path, 0, 0);
    }

    QTemporaryDir folders;
    QString exeData, userData;
    ParamControl* pc = nullptr;
    CUIBinder* hub = nullptr;
    RecRender* render = nullptr;
    CDataDoc* doc = nullptr;
    QStringList cmds;
    std::streambuf* coutBuf = nullptr;
};
