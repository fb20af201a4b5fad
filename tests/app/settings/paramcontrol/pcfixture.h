// The parameter model over the shipped data, with a fresh home folder.
#pragma once

#include <gtest/gtest.h>

#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "printer/PrinterClient.h"
#include "appenv.h"
#include "settings/paramaccess.h"
#include "settings/paramcontrol.h"

class PcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvtest::Env();
        pc = ParamControl::Instance();
        hub = CUIBinder::Instance();
        startPrompts = orvtest::Env().prompts;
        Clear();
    }
    void Clear()
    {
        orvtest::Env().prompts.clear();
        orvtest::Env().uiCmds.clear();
    }
    QStringList& UiCmds() { return orvtest::Env().uiCmds; }

    ParamTree& General() { return pc->CfgManager().GetGeneralConfig(); }
    ParamItem* Item(const char* name)
    {
        ParamItem* it = General().GetItem(name);
        EXPECT_NE(it, nullptr) << name;
        return it;
    }
    void SetInt(const char* name, int v) { ASSERT_TRUE(General().SetItemIntValue(name, v)) << name; }

    // The current document, made on first use without a window.
    CDataDoc* Doc()
    {
        if (!hub->m_bDocStarted) {
            hub->AddRender(nullptr);
            hub->AddDoc();
        }
        return hub->CurDoc();
    }

    // The map of the item with that key in a list, or an empty map.
    static QVariantMap Find(const QVariantList& list, const QString& key)
    {
        for (const QVariant& v : list)
            if (v.toMap()["key"].toString() == key) return v.toMap();
        return QVariantMap();
    }

    // Prompts pushed while the model started.
    std::vector<std::pair<QString, int>> startPrompts;
    ParamControl* pc = nullptr;
    CUIBinder* hub = nullptr;
};
