// Transform words: moves, turns, scales and mirrors of the handled models,
// the gizmo handle choice, undo and refused arguments.
#include "editfixture.h"

TEST_F(EditTest, MoveRefreshesTheBoxAndUndoRestoresIt)
{
    const int id = Cube(P3(0, 0, 0));
    ASSERT_EQ(Selected(), std::vector<int>{id});
    Run("move x 10");
    ExpectVec(Min(id), 10, 0, 0);
    ExpectVec(Max(id), 30, 20, 20);
    // The document's box refresh ran: its figures follow the moved model.
    const _BoundBox3 box = doc->GetEntityCurBox(id, false);
    EXPECT_NEAR(box.min.x, 10, 1e-4);
    EXPECT_GE(repaints, 1);
    EXPECT_GE(CountUI("modeltree update"), 1);

    Run("undo");
    ExpectVec(Min(id), 0, 0, 0);
    EXPECT_TRUE(Mat(id).isIdentity());

    // The argument is lower-cased before the axis is read: "X" is x, and
    // "Cx" is the keep-marker axis cx, which only the move-to words take.
    Run("move X 10");
    ExpectVec(Min(id), 10, 0, 0);
    Prompts().clear();
    Run("move Cx 10");
    ExpectVec(Min(id), 10, 0, 0);
    EXPECT_EQ(CountPrompt("cx: the axis word is only for move2 and movemin2", 1), 1);
}

TEST_F(EditTest, MoveToAndScaleKeepTheOtherAxes)
{
    const int id = Cube(P3(5, 5, 5));
    Run("move2 cz 5");
    ExpectVec(Min(id), 5, 5, -5);
    ExpectVec(Max(id), 25, 25, 15);
    Run("movemin2 cz 0");
    ExpectVec(Min(id), 5, 5, 0);
    Run("scale x 2");
    EXPECT_NEAR(Max(id).x() - Min(id).x(), 40, 1e-3);
    EXPECT_NEAR(Max(id).y() - Min(id).y(), 20, 1e-3);
    Run("scale2 z 30");
    EXPECT_NEAR(Max(id).z() - Min(id).z(), 30, 1e-3);
    // One axis's target gives the factor of all three.
    Run("scaleall2 y 10");
    ExpectVec(Max(id) - Min(id), 20, 10, 15);
    Run("rotate z 90");
    ExpectVec(Max(id) - Min(id), 10, 20, 15);
}

TEST_F(EditTest, HandleChoiceSetsTheGizmoAxisOnly)
{
    const int id = Cube(P3(0, 0, 0));
    const struct {
        const char* line;
        int axis;
    } cases[] = {
        {"move X setaxis", 0}, {"rotate z setaxis", 18}, {"move Cx setaxis", -1},
        {"rotate x setaxis", 16}, {"rotate q setaxis", -1}, {"move y setaxis", 1},
    };
    for (const auto& c : cases) {
        R->m_nCurAxis = 99;
        Run(c.line);
        EXPECT_EQ(R->m_nCurAxis, c.axis) << c.line;
    }
    EXPECT_TRUE(Mat(id).isIdentity());
    EXPECT_EQ(Undos(id), 0u);
}

TEST_F(EditTest, RefusedTransformsChangeNothing)
{
    const int id = Cube(P3(0, 0, 0));
    Run("move x 5");
    const QMatrix4x4 before = Mat(id);
    const size_t undos = Undos(id);
    const char* lines[] = {
        "move x SETAXIS", "rotate x abc", "rotate q 10", "move cx 10", "scale cy 2", "rotate cz 30",
        "scale2 cx 10", "move x nan", "move x 1e39", "scale x inf", "rotate z inf", "move x -inf",
        "move", "move x", "mirror", "mirror q", "mirror x 5", "mirror cx",
    };
    for (const char* line : lines) {
        Run(line);
        EXPECT_TRUE(qFuzzyCompare(Mat(id), before)) << line;
        EXPECT_EQ(Undos(id), undos) << line;
    }
    // Out-of-range values are told apart from mere typos (level 1, unseen).
    Prompts().clear();
    Run("move x 1e39");
    Run("rotate z inf");
    Run("move cx 10");
    EXPECT_EQ(PromptsAt(1), 3);
}

TEST_F(EditTest, StepsThatLeaveTheFloatRangeAreTakenBack)
{
    const int id = Cube(P3(0, 0, 0));
    Run("move x 3e38");
    ASSERT_NEAR(Mat(id)(0, 3), 3e38f, 1e32f);
    const QMatrix4x4 before = Mat(id);
    const size_t undos = Undos(id);
    for (const char* line : {"move x 3e38", "scale x 3e38", "scale a 1e38"}) {
        Run(line);
        EXPECT_TRUE(qFuzzyCompare(Mat(id), before)) << line;
        EXPECT_EQ(Undos(id), undos) << line;
        EXPECT_TRUE(std::isfinite(Max(id).x())) << line;
    }
    Run("scale2 x 3e38");
    Run("movemin2 cz 0");
    EXPECT_TRUE(AllFinite(Mat(id)));
    Run("undo");
    Run("undo");
    Run("undo");
    EXPECT_TRUE(AllFinite(Mat(id)));
}

// The renderer's scale steps (a Shift-drag takes many) stop where a model
// would leave the sizes it may have: shrunk or grown step by step, it ends
// within 0.01 mm to 10000 mm, and only the steps taken are in its history.
TEST_F(EditTest, ScaleStepsStopAtTheSizesAModelMayHave)
{
    const int id = Cube(P3(0, 0, 0));
    for (int k = 0; k < 20; ++k) R->_ScaleSelectedEntities(QVector3D(0.5f, 0.5f, 0.5f), {}, false);
    // 20 mm halved ten times is 0.0195 mm; once more would be under 0.01.
    ExpectVec(Max(id) - Min(id), 0.01953f, 0.01953f, 0.01953f, 1e-5f);
    EXPECT_EQ(Undos(id), 10u);
    for (int k = 0; k < 30; ++k) R->_ScaleSelectedEntities(QVector3D(2, 1, 1), {}, false);
    // Doubled eighteen times it is 5120 mm wide; once more would be over.
    ExpectVec(Max(id) - Min(id), 5120, 0.01953f, 0.01953f, 0.01f);
    EXPECT_EQ(Undos(id), 28u);
}
