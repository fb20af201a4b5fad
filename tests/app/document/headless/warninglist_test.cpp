// The document's list of standing warnings on its own: which warnings stay,
// go or change their name as the entities they speak of go or are built
// anew, what the bar's rows hand the window, and reads while a worker adds.
#include <gtest/gtest.h>

#include <QVariantMap>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "document/warnings/CWarningList.h"
#include "pipeline/dpu.h"

namespace {

ModelWarning Warning(const QString& model, std::vector<int> ids, const QString& text = "T")
{
    BuildWarning w;
    w.text = text.toStdString();
    return ModelWarning::Of(w, model, ids);
}

QString NameOf(int id)
{
    return "entity " + QString::number(id);
}

QStringList Lines(const CWarningList& list)
{
    QStringList l;
    for (const ModelWarning& w : list.Snapshot()) l << w.Line();
    return l;
}

}  // namespace

// A model (1) with its print task (2) and layer model (3), another model (4)
// with its print task (5): entities going, alone or together, leave each
// warning with what is left of its own, named after the first of it.
TEST(WarningList, AWarningStaysWithWhatIsLeftOfItsEntities)
{
    struct Case {
        const char* what;
        std::vector<int> gone;
        bool changed;
        QStringList lines;
        std::vector<int> firstIds;  // of the first warning left
    };
    const Case cases[] = {
        {"nothing of theirs", {9}, false, {"a.stl: T", "a.stl: U", "b.stl: T"}, {1, 2}},
        {"the model, built anew", {1}, true, {"entity 2: T", "entity 3: U", "b.stl: T"}, {2}},
        {"its print task", {2}, true, {"a.stl: T", "a.stl: U", "b.stl: T"}, {1}},
        {"the model and its print task", {1, 2}, true, {"entity 3: U", "b.stl: T"}, {3}},
        {"both models, built anew", {4, 1}, true, {"entity 2: T", "entity 3: U", "entity 5: T"}, {2}},
        {"everything", {1, 2, 3, 4, 5}, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWarningList list;
        list.Add({Warning("a.stl", {1, 2}), Warning("a.stl", {1, 3}, "U"), Warning("b.stl", {4, 5})});
        EXPECT_EQ(list.Forget(c.gone, NameOf), c.changed);
        EXPECT_EQ(Lines(list), c.lines) << Lines(list).join(" | ").toStdString();
        const std::vector<ModelWarning> left = list.Snapshot();
        EXPECT_EQ(left.empty() ? std::vector<int>() : left.front().ids, c.firstIds);
    }
}

// A layer model saved as a print task hands its warnings over; warnings of
// nothing are not kept; putting the bar away forgets them all, once.
TEST(WarningList, PassAddAndDismiss)
{
    CWarningList list;
    EXPECT_FALSE(list.Dismiss());
    list.Add({Warning("a.stl", {1, 2}), Warning("told only", {})});
    list.Pass(2, 7);
    std::vector<ModelWarning> w = list.Snapshot();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].ids, (std::vector<int>{1, 7}));
    EXPECT_EQ(w[0].Line(), "a.stl: T");
    // The old id is no longer theirs: the warning goes with the new one.
    EXPECT_FALSE(list.Forget({2}, NameOf));
    EXPECT_TRUE(list.Forget({1, 7}, NameOf));
    list.Add({Warning("a.stl", {1, 2})});
    EXPECT_TRUE(list.Dismiss());
    EXPECT_TRUE(list.Snapshot().empty());
    EXPECT_FALSE(list.Dismiss());
}

// The window takes the setting to show from the engine's record, whatever
// its sentence says, and the entity a click on the line selects: two models
// of the same name are told apart by it.
TEST(WarningList, TheBarsRowsComeFromTheRecord)
{
    BuildWarning reworded{"From Z 1.11 to 10.91 mm: fins too thin to print; turn thin walls on.", "Thin Wall",
                          1.11, 10.91};
    BuildWarning plain{"Unknown raft mode 7: no raft is made", ""};
    const std::vector<ModelWarning> w{ModelWarning::Of(reworded, "fincube.stl", {11, 12}),
                                      ModelWarning::Of(reworded, "fincube.stl", {21, 22}),
                                      ModelWarning::Of(plain, "", {31})};
    EXPECT_DOUBLE_EQ(w[0].zFrom, 1.11);
    EXPECT_DOUBLE_EQ(w[0].zTo, 10.91);
    EXPECT_TRUE(std::isnan(w[2].zFrom) && std::isnan(w[2].zTo));
    const QVariantList rows = CWarningList::Rows(w);
    ASSERT_EQ(rows.size(), 3);
    struct Expected {
        QString text, model, setting;
        int entityID;
    };
    const Expected expected[] = {
        {"fincube.stl: " + QString::fromStdString(reworded.text), "fincube.stl", "Thin Wall", 11},
        {"fincube.stl: " + QString::fromStdString(reworded.text), "fincube.stl", "Thin Wall", 21},
        {QString::fromStdString(plain.text), "", "", 31},
    };
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QVariantMap row = rows[i].toMap();
        EXPECT_EQ(row["text"].toString().toStdString(), expected[i].text.toStdString());
        EXPECT_EQ(row["model"].toString().toStdString(), expected[i].model.toStdString());
        EXPECT_EQ(row["setting"].toString().toStdString(), expected[i].setting.toStdString());
        EXPECT_EQ(row["entityID"].toInt(), expected[i].entityID);
    }
}

// A build adds on its worker while the window reads: every read is whole,
// the warnings in the order they came.
TEST(WarningList, ReadsWhileAWorkerAdds)
{
    CWarningList list;
    constexpr int kAdded = 2000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kAdded; ++i) list.Add({Warning(QString::number(i), {i + 1})});
        done = true;
    });
    bool ordered = true;
    while (!done.load()) {
        const std::vector<ModelWarning> w = list.Snapshot();
        for (size_t i = 0; i < w.size(); ++i) ordered = ordered && w[i].model == QString::number(int(i));
    }
    worker.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(list.Snapshot().size(), size_t(kAdded));
}
