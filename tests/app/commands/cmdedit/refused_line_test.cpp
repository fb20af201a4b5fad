// Lines that do nothing say so: transform lines whose arguments cannot be
// read and saves with nothing selected to write leave "Command refused:
// WORD: REASON" in the log and change nothing, and so do scales no model
// can take, which bring a message box too; and a delete that empties the
// view shown leaves the models that remain in sight.
#include "editfixture.h"

#include <QFileInfo>

#include "stderrlog.h"

namespace {

// The "Command refused: " lines of the log, one text for readable failures.
std::string Refusals(const orvtest::StderrLog& log)
{
    return log.Lines({"Command refused: "}).join("\n").toStdString();
}

}  // namespace

TEST_F(EditTest, UnreadableTransformLinesAreRefusedInTheLogAndChangeNothing)
{
    const int id = Cube(P3(0, 0, 0));
    Run("move x 5");
    const QMatrix4x4 before = Mat(id);
    const size_t undos = Undos(id);
    const struct {
        const char* line;
        const char* refusal;  // the log line it leaves
    } cases[] = {
        {"move foo 10", "move: unknown axis foo"},
        {"move x abc", "move: the value abc is not a number"},
        {"move", "move: an axis and a value are needed"},
        {"move x", "move: a value is needed after the axis"},
        {"move x SETAXIS", "move: the value setaxis is not a number"},
        {"rotate q 10", "rotate: unknown axis q"},
        {"rotate x abc", "rotate: the value abc is not a number"},
        {"scale y 2x", "scale: the value 2x is not a number"},
        {"scale2 w 10", "scale2: unknown axis w"},
        {"scaleall2 z", "scaleall2: a value is needed after the axis"},
        {"move2 cq 5", "move2: unknown axis cq"},
        {"movemin2 cz zero", "movemin2: the value zero is not a number"},
        {"mirror", "mirror: an axis is needed"},
        {"mirror x 5", "mirror: only an axis is taken"},
        {"mirror q", "mirror: unknown axis q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        orvtest::StderrLog log(dirs.path() + "/stderr.txt");
        ASSERT_TRUE(log.ok());
        Prompts().clear();
        Run(c.line);
        log.Restore();
        EXPECT_EQ(Refusals(log), std::string("Command refused: ") + c.refusal);
        // Only the line: no prompt, as for a word the program does not know.
        EXPECT_EQ(PromptsAt(1), 0);
        EXPECT_TRUE(qFuzzyCompare(Mat(id), before));
        EXPECT_EQ(Undos(id), undos);
    }

    // Lines that are read leave no refusal: a signed, a fractional and an
    // upper-case argument, and the handle choice.
    orvtest::StderrLog log(dirs.path() + "/stderr.txt");
    ASSERT_TRUE(log.ok());
    for (const char* line : {"move x -2.5", "move Y 1e1", "rotate z 90", "scale a 1", "mirror x", "mirror x",
                             "move x setaxis", "move2 cz 5", "movemin2 cz 0"})
        Run(line);
    log.Restore();
    EXPECT_EQ(Refusals(log), "");
    ExpectVec(Min(id), 2.5f, 10, 0);
}

// Scales that cannot be done: a factor of 0 (read as "this axis as it is",
// so the line would do nothing), a size of 0 or less, and a scale that
// would shrink a model under 0.01 mm or grow it over 10000 mm on an axis.
// Each leaves "Command refused: WORD: REASON" in the log and a message box,
// and the model as it was, without an undo entry; one just inside a bound
// is done. A model already outside the bounds may be scaled back towards
// them.
TEST_F(EditTest, ScalesThatCannotBeDoneAreRefusedInWordsAndChangeNothing)
{
    const int id = Cube(P3(0, 0, 0), 20, "/models/cube.stl");
    Run("move x 5");
    const struct {
        const char* line;
        const char* reason;  // the log line's and the box's
    } cases[] = {
        {"scale x 0", "a factor of 0 would flatten the model"},
        {"scale a -0", "a factor of 0 would flatten the model"},
        {"scale x 1e-7", "cube.stl would be 2e-06 mm on X, under 0.01 mm"},
        {"scale z 1e30", "cube.stl would be 2e+31 mm on Z, over 10000 mm"},
        {"scale a 0.0004", "cube.stl would be 0.008 mm on X, under 0.01 mm"},
        {"scale y 500.5", "cube.stl would be 1.001e+04 mm on Y, over 10000 mm"},
        {"scale2 x 0", "a size must be above 0 mm"},
        {"scale2 y -5", "a size must be above 0 mm"},
        {"scale2 z 0.009", "cube.stl would be 0.009 mm on Z, under 0.01 mm"},
        {"scale2 x 10001", "cube.stl would be 1e+04 mm on X, over 10000 mm"},
        {"scaleall2 x 0", "a size must be above 0 mm"},
        {"scaleall2 y 1e9", "cube.stl would be 1e+09 mm on X, over 10000 mm"},
        // One axis's size gives the factor of all three; the first axis
        // out of bounds is named.
        {"scaleall2 z 0.001", "cube.stl would be 0.001 mm on X, under 0.01 mm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QMatrix4x4 before = Mat(id);
        const size_t undos = Undos(id);
        orvtest::StderrLog log(dirs.path() + "/stderr.txt");
        ASSERT_TRUE(log.ok());
        Prompts().clear();
        Run(c.line);
        log.Restore();
        const std::string word = QString(c.line).section(' ', 0, 0).toStdString();
        EXPECT_EQ(Refusals(log), "Command refused: " + word + ": " + c.reason);
        // The box says it too: the size fields of the window send these.
        EXPECT_EQ(CountPrompt(QString("Scale refused: ") + c.reason, 3), 1);
        EXPECT_EQ(PromptsAt(3), 1);
        EXPECT_TRUE(qFuzzyCompare(Mat(id), before));
        EXPECT_EQ(Undos(id), undos);
    }

    // Just inside the bounds the scale is done, without a word.
    orvtest::StderrLog log(dirs.path() + "/stderr.txt");
    ASSERT_TRUE(log.ok());
    Prompts().clear();
    Run("scale2 x 0.011");
    EXPECT_NEAR(Max(id).x() - Min(id).x(), 0.011, 1e-5);
    Run("scale2 y 9999");
    EXPECT_NEAR(Max(id).y() - Min(id).y(), 9999, 0.01);
    log.Restore();
    EXPECT_EQ(Refusals(log), "");
    EXPECT_EQ(PromptsAt(3), 0);

    // A model too large already may shrink, if not enough, but not grow.
    R->UnSelectAllEntity();
    const int big = Cube(P3(0, 0, 0), 20000, "/models/big.stl");
    ASSERT_EQ(Selected(), std::vector<int>{big});
    Run("scale a 0.9");
    EXPECT_NEAR(Max(big).x() - Min(big).x(), 18000, 0.1);
    const QMatrix4x4 shrunk = Mat(big);
    Prompts().clear();
    Run("scale x 1.1");
    EXPECT_TRUE(qFuzzyCompare(Mat(big), shrunk));
    EXPECT_EQ(CountPrompt("Scale refused: big.stl would be 1.98e+04 mm on X, over 10000 mm", 3), 1);
}

TEST_F(EditTest, SavesWithNothingSelectedToWriteAreRefusedInTheLog)
{
    const QString gcode = dirs.path() + "/X.gcode", stl = dirs.path() + "/X.stl";
    const int cube = Cube(P3(0, 0, 0));

    // A model selected, no print task at all; then nothing selected.
    for (const bool anySelected : {true, false}) {
        SCOPED_TRACE(anySelected ? "a model selected" : "nothing selected");
        if (!anySelected) R->UnSelectAllEntity();
        orvtest::StderrLog log(dirs.path() + "/stderr.txt");
        ASSERT_TRUE(log.ok());
        Run("save task " + gcode);
        if (!anySelected) Run("save mesh " + stl);
        log.Restore();
        QStringList expected{"Command refused: save: no print task is selected"};
        if (!anySelected) expected << "Command refused: save: no model is selected";
        EXPECT_EQ(Refusals(log), expected.join("\n").toStdString());
        EXPECT_FALSE(QFileInfo::exists(gcode));
        EXPECT_FALSE(QFileInfo::exists(stl));
    }

    // With the model selected its mesh is written, without a refusal.
    Run(QString("sel reset %1").arg(cube));
    orvtest::StderrLog log(dirs.path() + "/stderr.txt");
    ASSERT_TRUE(log.ok());
    Run("save mesh " + stl);
    log.Restore();
    EXPECT_EQ(Refusals(log), "");
    EXPECT_GT(QFileInfo(stl).size(), 0);
}

// The view switches after "del", in the simple interface (the views are
// exclusive) and in the advanced one: what remains is shown, models first;
// nothing left, nothing shown.
TEST_F(EditTest, DeleteLeavesWhatRemainsInSight)
{
    const struct {
        const char* name;
        bool advanced;
        bool layerView;   // the view shown before the delete: layers, else models
        bool delModels;   // what "selall" + "del" take there
        int show3D, show2D;  // the views after
        size_t meshes, layers;
    } cases[] = {
        // After a slice the layer view shows the print task; select all and
        // delete take the task, and the model it was sliced from is shown.
        {"simple, print task deleted", false, true, false, 1, 0, 1, 0},
        {"advanced, print task deleted", true, true, false, 1, 0, 1, 0},
        // Models deleted in the model view: the print task is shown.
        {"simple, model deleted", false, false, true, 0, 1, 0, 1},
        {"advanced, model deleted", true, false, true, 0, 1, 0, 1},
    };
    const bool wasAdvanced = pc->IsAdvancedUI();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc->setUIModel(c.advanced ? 1 : 0);
        Cube(P3(0, 0, 0));
        LayerModel(5);
        if (c.layerView) {
            pc->setShow3D(0);
            pc->setShow2D(1);
        } else {
            pc->setShow2D(0);
            pc->setShow3D(1);
        }
        Pump();
        ASSERT_EQ(pc->show2D(), c.layerView ? 1 : 0);
        Run("selall");
        Run("del");
        EXPECT_EQ(doc->m_Meshes.size(), c.meshes);
        EXPECT_EQ(doc->m_LayerModels.size(), c.layers);
        EXPECT_EQ(pc->show3D(), c.show3D);
        EXPECT_EQ(pc->show2D(), c.show2D);
        // What remains is the view's own again: seen, and taken by the next
        // select all and delete; then nothing remains and nothing is shown.
        const std::vector<int> left = R->GetVisibleIDs(T_Mesh | T_Layers);
        EXPECT_EQ(left.size(), 1u);
        Run("selall");
        Run("del");
        EXPECT_TRUE(doc->m_Meshes.empty());
        EXPECT_TRUE(doc->m_LayerModels.empty());
        // The simple interface shows nothing then; the advanced one keeps
        // one view by its own rule.
        EXPECT_EQ(pc->show3D() + pc->show2D(), c.advanced ? 1 : 0);
        Pump();
    }
    pc->setUIModel(wasAdvanced ? 1 : 0);
}

TEST_F(EditTest, DeleteOfNothingLeavesTheViewsAsTheyAre)
{
    Cube(P3(0, 0, 0));
    const bool wasAdvanced = pc->IsAdvancedUI();
    pc->setUIModel(0);
    // Both views switched off by the user: a delete that takes nothing
    // switches none on.
    pc->setShow3D(0);
    pc->setShow2D(0);
    Pump();
    R->UnSelectAllEntity();
    Run("del");
    EXPECT_EQ(doc->m_Meshes.size(), 1u);
    EXPECT_EQ(pc->show3D(), 0);
    EXPECT_EQ(pc->show2D(), 0);
    pc->setUIModel(wasAdvanced ? 1 : 0);
}
