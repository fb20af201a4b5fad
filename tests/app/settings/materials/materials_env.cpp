/*
 * Registers a process-wide environment that gives the material tests an application object,
 * temporary settings with the brand codes and a translation object, and takes them down in reverse
 * order.
 */
#include "materials_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "util/TLanguage.h"

#include <clocale>
#include <memory>

namespace mattest {

namespace {

QTemporaryDir* g_Root = nullptr;

class MaterialsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char arg0[] = "test_app_materials";
        static char* argv[] = {arg0, nullptr};
        m_App = std::make_unique<QCoreApplication>(argc, argv);
        // Must follow the application object, which on Unix adopts the system's locale, where a
        // decimal comma could upset number texts.
        std::setlocale(LC_NUMERIC, "C");
        QCoreApplication::setOrganizationName("Quillmar");
        QCoreApplication::setApplicationName("OrvMaterialsTest");
        QStandardPaths::setTestModeEnabled(true);

        g_Root = new QTemporaryDir();
        ASSERT_TRUE(g_Root->isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        // Set before the first QSettings, so that the user's own settings stay untouched.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, g_Root->path() + "/settings");
        QSettings s;
        s.setValue("QUILLMAR", kQuillmarCode);
        s.setValue("PELLAN3D", kPellanCode);
        s.sync();

        // No shipped tables: every text comes back as it is.
        LangTrans::SetShippedLangDir(g_Root->path() + "/Lang");
        m_Lang = std::make_unique<LangTrans>();
    }
    void TearDown() override
    {
        m_Lang.reset();
        delete g_Root;
        g_Root = nullptr;
        m_App.reset();
    }

private:
    std::unique_ptr<QCoreApplication> m_App;
    std::unique_ptr<LangTrans> m_Lang;
};

// Registers during static initialisation, before main; googletest owns and deletes the
// environment.
const auto* const g_Env = ::testing::AddGlobalTestEnvironment(new MaterialsEnvironment);

}  // namespace

std::string TempRoot()
{
    // Empty before SetUp and after TearDown.
    return g_Root ? g_Root->path().toStdString() : std::string();
}

}  // namespace mattest
