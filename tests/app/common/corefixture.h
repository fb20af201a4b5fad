// The command processor over the hub, the real document and the view's
// renderer (without a window), with the program and user data folders of
// the test's own. Lines go in through Run; replies are the hub's prompts and
// UI commands and the renderer's records. Standard output is given back
// after each test.
//
// The hub takes one root object and one renderer with its document; the
// hub is ended after each test, so the next one starts with a fresh one.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <iostream>
#include <utility>
#include <vector>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "appenv.h"
#include "settings/paramcontrol.h"

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvtest::Env();
        pc = ParamControl::Instance();
        hub = CUIBinder::Instance();
        exeData = dirs.path() + "/exe";
        QDir().mkpath(exeData);
        QDir().mkpath(dirs.path() + "/user");
        pc->m_Dirs["ExeData"] = exeData;
        pc->m_Dirs["Data"] = dirs.path() + "/user";
        for (const char* name : {"arrow.STL", "arrow_rot.STL"})
            QFile::copy(QString(ORV_DATA_DIR) + "/" + name, exeData + "/" + name);
        coutBuf = std::cout.rdbuf();
        hub->SetUIRoot(&root);
        P = hub->CurProcessor();
        hub->AddRender(nullptr);
        hub->AddDoc();
        doc = hub->CurDoc();
        R = dynamic_cast<CDataRender*>(hub->CurRender());
        ASSERT_NE(R, nullptr);
        Wire();
        Pump();
        Prompts().clear();
        UICmds().clear();
    }
    void TearDown() override
    {
        // The next test gets a fresh hub, as a new window does.
        CUIBinder::ReleaseInstance();
        Pump();
        std::cout.rdbuf(coutBuf);
        std::cout.clear();
    }
    // Connects a fixture's own listeners before the start-up signals are
    // delivered.
    virtual void Wire() {}

    static void Pump()
    {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Runs one line and delivers what it queued.
    void Run(const QString& line)
    {
        P->ProcessCmd(line);
        Pump();
    }

    std::vector<std::pair<QString, int>>& Prompts() { return orvtest::Env().prompts; }
    QStringList& UICmds() { return orvtest::Env().uiCmds; }
    int CountPrompt(const QString& text, int level = -1) { return orvtest::Env().CountPrompt(text, level); }
    int PromptsAt(int level)
    {
        int n = 0;
        for (const auto& p : Prompts())
            if (p.second == level) ++n;
        return n;
    }

    QTemporaryDir dirs;
    QString exeData;
    QObject root;
    ParamControl* pc = nullptr;
    CUIBinder* hub = nullptr;
    CmdProcessor* P = nullptr;
    CDataDoc* doc = nullptr;
    CDataRender* R = nullptr;
    std::streambuf* coutBuf = nullptr;
};
