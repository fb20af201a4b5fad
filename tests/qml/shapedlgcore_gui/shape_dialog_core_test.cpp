// The basic-shape dialog in the whole program, at the window's small sizes
// (800 x 600, and 1024 x 699 as a 1024 x 720 screen maximises it): for every
// shape it offers, opened with a model row's "+" and picked in the two
// picture grids, each size field of the shape shows inside the dialog with
// nothing over it and takes the size typed into it, and the body added to
// the model is the shape of those sizes; the fields are reached by clicks,
// and by Tab from one to the next. A whole program runs once per
// process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "CoreWindow.h"
#include "DialogWalker.h"
#include "QmlHarness.h"
#include "commands/CUIBinder.h"
#include "document/CDataDoc.h"
#include "mesh/BasicModelGenerator.h"
#include "pipeline/dpu.h"

using namespace qmlharness;
using corewindow::Centre;
using corewindow::FindItem;

namespace {

// A shape as the dialog offers it: its entry in the shape grid, its code and
// what is typed into its four size fields ("" where the shape has no field).
struct Shape {
    const char* picker;
    unsigned code;
    const char* typed[4];
    double height;  // the body's height the sizes make (0: not checked alone)
};

const Shape kShapes[] = {
    {"Cube", 1, {"10", "20", "5", ""}, 5},
    {"Sphere", 2, {"14", "", "", ""}, 0},
    {"Cylinde", 3, {"12", "7", "", ""}, 7},
    {"Prism", 4, {"12", "9", "", "5"}, 9},
    {"Cone", 5, {"16", "11", "", ""}, 11},
    {"Pyramid", 6, {"8", "3", "12", "5"}, 12},
    {"Torus", 7, {"10", "24", "", ""}, 0},
    {"Tube", 8, {"8", "16", "9", ""}, 9},
    {"Roof", 9, {"22", "14", "8", ""}, 8},
    {"Wedge", 10, {"18", "12", "7", ""}, 7},
    {"Star", 11, {"6", "15", "4", "7"}, 4},
};

// The fields' values when the dialog opens: what a shape's hidden fields send.
const char* const kStart[4] = {"10", "20", "30", "6"};

// The body the sizes make, as the document asks the generator for it: the
// request's p0..p3 become the generator's values (a prism's side count its
// third value, a pyramid's and a star's their fourth, 36 segments else).
CMesh Expected(const Shape& s)
{
    double p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = std::stod(*s.typed[i] ? s.typed[i] : kStart[i]);
    float f[7] = {float(p[0]), float(p[1]), float(p[2]), 36.f, 0.f, 0.f, 0.f};
    if (s.code == 4)
        f[2] = float(p[3]);
    if (s.code == 6 || s.code == 11)
        f[3] = float(p[3]);
    CMesh mesh;
    std::wstring name;
    EXPECT_TRUE(CreateBasicShape(name, s.code, f, mesh)) << s.picker;
    if (!mesh.m_Facets.empty() && !mesh.IsTopological())
        mesh.BuildTopology();
    return mesh;
}

_BoundBox3 Box(CMesh mesh)
{
    return mesh.CalcBoundBox();
}

QQuickItem* FooterButton(QObject* dlg, const char* text)
{
    QQuickItem* footer = dlg ? dlg->property("footer").value<QQuickItem*>() : nullptr;
    return footer ? corewindow::FindVisibleItem(footer, QString("footer_") + text) : nullptr;
}

// The item below root (itself included) of that object name, shown or not.
QQuickItem* AnyItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem* c : root->childItems())
        if (QQuickItem* f = AnyItem(c, name))
            return f;
    return nullptr;
}

std::list<SubModel>* SubModelsOf(int entityID)
{
    CDataDoc* doc = CUIBinder::Instance()->CurDoc();
    CDataDoc::EntityProperty* prop = doc ? doc->GetEntityProperty(entityID) : nullptr;
    return prop ? &prop->dpu.m_SubModels : nullptr;
}

}  // namespace

TEST(ShapeDialogOnTheCore, EveryFieldOfEveryShapeShowsAndMakesTheBody)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(corewindow::UsePrivateProfile(dir.path()));
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 40, 40, 20);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());

    bool listed = false;
    int rounds = 0;
    QStringList shots;
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        auto eval = [&engine, root](const QString& js) { return corewindow::Eval(engine, root, js); };

        auto* poll = new QTimer(root);
        QObject::connect(poll, &QTimer::timeout, [&, window, poll, eval, root] {
            static int ticks = 0;
            if (eval("modelList.count").toInt() < 1 && ++ticks < 300)
                return;
            poll->stop();
            listed = eval("modelList.count").toInt() == 1;
            const int entityID = eval("modelList.get(0).entityID").toInt();
            QObject* shapeDlg = root->findChild<QObject*>("basicShapeDlg");
            QObject* shapePicker = root->findChild<QObject*>("baseModelDlg");
            QObject* typePicker = root->findChild<QObject*>("subTypeDlg");
            auto isOpen = [](QObject* d) { return d && d->property("opened").toBool(); };
            auto isShut = [](QObject* d) { return d && !d->property("visible").toBool(); };
            auto click = [&](QQuickItem* item) {
                if (!item)
                    return false;
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Centre(item));
                Spin(30);
                return true;
            };
            // The faults of a shown dialog's controls, one trace each.
            auto expectWhole = [&](QObject* dlg, const QString& what) {
                QQuickItem* frame = dialogwalker::PopupItem(dlg);
                if (!frame) {
                    ADD_FAILURE() << what.toStdString() << ": no dialog item";
                    return;
                }
                int n = 0;
                const QStringList faults = dialogwalker::AllFaults(window, frame, &n);
                EXPECT_GT(n, 0) << what.toStdString();
                EXPECT_TRUE(faults.isEmpty()) << what.toStdString() << ":\n" << faults.join("\n").toStdString();
            };

            for (const QSize size : {QSize(800, 600), QSize(1024, 699)}) {
                window->resize(size);
                EXPECT_TRUE(WaitFor([&] { return window->size() == size; }, 10000));
                Spin(500);
                for (const Shape& s : kShapes) {
                    const QString what = QString("%1 at %2x%3").arg(s.picker).arg(size.width()).arg(size.height());
                    SCOPED_TRACE(what.toStdString());
                    std::list<SubModel>* subs = SubModelsOf(entityID);
                    if (!subs) {
                        ADD_FAILURE() << "no model " << entityID;
                        break;
                    }
                    const size_t before = subs->size();

                    // The row's "+" opens the dialog and the shape grid over it.
                    if (!click(FindItem(window, QString("addChild_%1").arg(entityID))) ||
                        !WaitFor([&] { return isOpen(shapeDlg) && isOpen(shapePicker); }, 10000)) {
                        ADD_FAILURE() << "the dialog did not open";
                        continue;
                    }
                    Spin(200);
                    expectWhole(shapePicker, "shape grid");
                    click(FindItem(window, QString("subType_") + s.picker));
                    click(FooterButton(shapePicker, "Ok"));
                    if (!WaitFor([&] { return isShut(shapePicker) && isOpen(typePicker); }, 10000)) {
                        ADD_FAILURE() << "the type grid did not follow";
                        continue;
                    }
                    Spin(200);
                    expectWhole(typePicker, "type grid");
                    click(FooterButton(typePicker, "Ok"));
                    EXPECT_TRUE(WaitFor([&] { return isShut(typePicker); }, 10000));
                    // The dialog takes the height of the shape's rows.
                    Spin(400);

                    // Each field of the shape shows, whole and uncovered, and
                    // takes what is typed; the others are hidden.
                    QQuickItem* frame = dialogwalker::PopupItem(shapeDlg);
                    if (!frame) {
                        ADD_FAILURE() << "no dialog item";
                        continue;
                    }
                    for (int i = 0; i < 4; ++i) {
                        QQuickItem* field = AnyItem(frame, QString("shapeParam%1").arg(i));
                        if (!field) {
                            ADD_FAILURE() << "no field " << i;
                            continue;
                        }
                        const bool wanted = *s.typed[i] != 0;
                        EXPECT_EQ(field->isVisible(), wanted) << "field " << i;
                        if (!wanted || !field->isVisible())
                            continue;
                        const QStringList faults = dialogwalker::Faults(window, frame, field);
                        EXPECT_TRUE(faults.isEmpty()) << "field " << i << ": " << faults.join("; ").toStdString();
                        if (!faults.isEmpty())
                            continue;  // a click there would land on what covers it
                        // At 800 x 600 each field is clicked; at 1024 x 699 the
                        // first is, and Tab leads from one to the next.
                        if (size.width() == 800 || i == 0) {
                            click(field);
                        } else {
                            QTest::keyClick(window, Qt::Key_Tab);
                            Spin(30);
                            EXPECT_TRUE(field->hasActiveFocus()) << "Tab did not reach field " << i;
                        }
                        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
                        TypeText(window, s.typed[i]);
                        Spin(30);
                        EXPECT_EQ(field->property("text").toString(), QString(s.typed[i])) << "field " << i;
                    }
                    expectWhole(shapeDlg, "shape dialog");
                    if (QString(s.picker) == "Cube" || QString(s.picker) == "Pyramid") {
                        const QString shot = QString("shapedlg_core_%1_%2x%3.png")
                                                 .arg(QString(s.picker).toLower())
                                                 .arg(size.width())
                                                 .arg(size.height());
                        QDir().mkpath(ORV_SHOTS_DIR);
                        if (window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/" + shot))
                            shots << shot;
                    }

                    // Ok adds the body the typed sizes make.
                    click(FooterButton(shapeDlg, "Ok"));
                    EXPECT_TRUE(WaitFor([&] { return isShut(shapeDlg); }, 10000));
                    if (!WaitFor([&] { return SubModelsOf(entityID) && SubModelsOf(entityID)->size() == before + 1; },
                                 10000)) {
                        ADD_FAILURE() << "no body was added";
                        continue;
                    }
                    ++rounds;
                    const CMesh& body = SubModelsOf(entityID)->back().mesh;
                    const CMesh want = Expected(s);
                    const _BoundBox3 got = Box(body), expected = Box(want);
                    EXPECT_EQ(body.m_Facets.size(), want.m_Facets.size());
                    EXPECT_NEAR(got.max.x - got.min.x, expected.max.x - expected.min.x, 1e-3);
                    EXPECT_NEAR(got.max.y - got.min.y, expected.max.y - expected.min.y, 1e-3);
                    EXPECT_NEAR(got.max.z - got.min.z, expected.max.z - expected.min.z, 1e-3);
                    if (s.height > 0) {
                        EXPECT_NEAR(got.max.z - got.min.z, s.height, 1e-3);
                    }
                    // The sides and points typed: a pyramid of 5 sides with a
                    // top has 4 x 5 facets.
                    if (s.code == 6) {
                        EXPECT_EQ(body.m_Facets.size(), 20u);
                    }
                }
            }
            EXPECT_TRUE(input.SayExit());
        });
        poll->start(200);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(listed);
    EXPECT_EQ(rounds, int(2 * std::size(kShapes)));
    EXPECT_EQ(shots.size(), 4) << Str(shots);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
