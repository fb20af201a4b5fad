// View, selection, clip and flag words.
#include "editfixture.h"

#include "render/ColorDef.h"

// Each line goes through Run, and its effect is read back from the renderer or from pc. The steps
// share one state: the flags, selection, camera and show flags left by a step are what the next
// one starts from, so reordering them changes the expected values.
TEST_F(EditTest, ViewWords)
{
    const int a = Cube(P3(0, 0, 0));
    const int b = Cube(P3(40, 0, 0));
    // The cube made last is the one selected. The group check at the end relies on b being
    // selected and a not.
    ASSERT_EQ(Selected(), std::vector<int>{b});

    // Frame flips the flag on both cubes whatever the selection, so a second run takes it off
    // again.
    Run("view frame");
    EXPECT_TRUE(Flag(a, S_Wireframe) && Flag(b, S_Wireframe));
    Run("view frame");
    EXPECT_FALSE(Flag(a, S_Wireframe) || Flag(b, S_Wireframe));

    Run("view transparent");
    EXPECT_TRUE(Flag(a, S_Transparent) && Flag(b, S_Transparent));
    // These flags go on a alone, while transparency is still set on both cubes from the step
    // above. Reset therefore has to clear a mixed state.
    for (unsigned bit : {S_GroupColor, S_Hidden, S_Wireframe}) R->SetEntityFlag(a, bit, BIT_SET);
    Run("view reset");
    for (unsigned bit : {S_GroupColor, S_Hidden, S_Transparent, S_Wireframe}) {
        EXPECT_FALSE(Flag(a, bit)) << bit;
        EXPECT_FALSE(Flag(b, bit)) << bit;
    }
    EXPECT_EQ(Selected(), std::vector<int>{b});

    // Camera: a preset turns about the view centre, "a" frames everything.
    {
        // A copy taken before the command, since the expected matrix needs the old rotation.
        const ViewState v = R->CurView();
        QMatrix4x4 expect;
        // Read from right to left: vCenter moves to the origin, turns there without moving, and
        // lands where the old matrix had put it. The old rotation itself does not enter the new
        // one.
        expect.translate(v.matRotate.map(v.vCenter));
        expect.rotate(-90, 0, 0, 1);
        expect.translate(-v.vCenter);
        Run("view u");
        EXPECT_TRUE(qFuzzyCompare(R->CurView().matRotate, expect));
    }
    // Puts a non-zero pan straight into the top view state, under the state mutex, so that a zero
    // pan afterwards is the work of the command.
    auto pan = [this] {
        std::lock_guard<std::recursive_mutex> lock(R->StateMutex());
        R->m_ViewStack.back().vPan = QVector3D(50, 50, 0);
    };
    pan();
    Run("view a");
    EXPECT_EQ(R->CurView().vPan, QVector3D(0, 0, 0));
    pan();
    Run("view v");
    EXPECT_EQ(R->CurView().vPan, QVector3D(0, 0, 0));

    // Words that do nothing.
    const ViewState before = R->CurView();
    const int flags = R->ShowFlags();
    // The words are case-sensitive: "u", "frame" and "3d off" work, but "U", "Frame" and "3D off"
    // must change nothing.
    for (const char* line : {"view", "view x", "view U", "view Frame", "view 3D off"}) {
        Run(line);
        EXPECT_TRUE(qFuzzyCompare(R->CurView().matRotate, before.matRotate)) << line;
        EXPECT_EQ(R->ShowFlags(), flags) << line;
        EXPECT_FALSE(Flag(a, S_Wireframe)) << line;
        EXPECT_EQ(pc->show3D(), 1) << line;
    }

    Run("view point");
    Run("view link");
    // The two commands together flip bits 2 and 4 and no others: flags of 0 would become 6, and 6
    // would become 0. XOR keeps the check independent of the starting value.
    EXPECT_EQ(R->ShowFlags(), flags ^ 6);
    Run("view group");
    EXPECT_TRUE(Flag(b, S_GroupColor));
    EXPECT_FALSE(Flag(a, S_GroupColor));
}

TEST_F(EditTest, ViewSwitchesAndPathModes)
{
    Run("view 3d off");
    EXPECT_EQ(pc->show3D(), 0);
    // The simple interface shows one view at a time.
    Run("view 2d");
    EXPECT_EQ(pc->show2D(), 1);
    EXPECT_EQ(pc->show3D(), 0);
    Run("view 3d t");
    EXPECT_EQ(pc->show3D(), 1);
    EXPECT_EQ(pc->show2D(), 0);
    // The advanced interface toggles with "t" and keeps one view shown.
    pc->setUIModel(1);
    // 3D is still shown from the step before, so adding 2D makes the sum 2.
    Run("view 2d");
    EXPECT_EQ(pc->show3D() + pc->show2D(), 2);
    Run("view 3d t");
    EXPECT_EQ(pc->show3D(), 0);
    // 2D is the last view shown here, so switching it off brings 3D back.
    Run("view 2d off");
    EXPECT_EQ(pc->show2D(), 0);
    EXPECT_EQ(pc->show3D(), 1);

    Run("view linepath");
    EXPECT_EQ(R->m_nGeoMode, 2);
    EXPECT_EQ(previewChanges, 1);
    Run("view scanpath");
    EXPECT_EQ(R->m_nGeoMode, 3);

    // A copy, whereas "after" below is a reference to the live list. With two references the
    // comparison would be between the list and itself.
    const ColorDef::ColorList before = ColorDef::Instance()->m_PathColors;
    ASSERT_EQ(before.size(), size_t(LAYER_COLORS));
    Run("view profile");
    const ColorDef::ColorList& after = ColorDef::Instance()->m_PathColors;
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    // From entry 2 on, profile writes -1 into x and leaves y as it was; entries 0 and 1 keep their
    // colours.
    for (int i = 2; i < LAYER_COLORS; ++i) {
        EXPECT_EQ(after[size_t(i)].x(), -1) << i;
        EXPECT_EQ(after[size_t(i)].y(), before[size_t(i)].y()) << i;
    }

    Run("pathcolor mode 2");
    EXPECT_EQ(R->m_nColorMode, 2);
    // The count was 1 after linepath, so scanpath, profile and this command add two between them.
    EXPECT_EQ(previewChanges, 3);
    // Neither a missing "mode" nor a mode that is not a number may change the mode or raise the
    // preview count.
    Run("pathcolor 5");
    Run("pathcolor mode x");
    EXPECT_EQ(R->m_nColorMode, 2);
    EXPECT_EQ(previewChanges, 3);
}

TEST_F(EditTest, ClipWords)
{
    // A number moves the plane without switching it on: the 0xf00 bits stay clear.
    Run("clip z 12.5");
    EXPECT_DOUBLE_EQ(R->GetClipPlane(2).pos, 12.5);
    EXPECT_EQ(R->GetClipPlane(2).flags & 0xf00, 0);
    Run("clip z on");
    EXPECT_NE(R->GetClipPlane(2).flags & 0xf00, 0);
    Run("clip z off");
    // Three turns from off end at off again. A plain on/off flip would leave the plane on after an
    // odd number.
    for (int i = 0; i < 3; ++i) Run("clip z turn");
    EXPECT_EQ(R->GetClipPlane(2).flags & 0xf00, 0);
    Run("clip x toggle");
    EXPECT_NE(R->GetClipPlane(0).flags & 0xf00, 0);
    // "cy" addresses plane 5, apart from the planes 0 and 2 that "x" and "z" address.
    Run("clip cy 3");
    EXPECT_DOUBLE_EQ(R->GetClipPlane(5).pos, 3);

    std::vector<ClipPlane> before;
    for (unsigned i = 0; i < MAX_CLIPS; ++i) before.push_back(R->GetClipPlane(i));
    // "nan" and "inf" are here because number parsers commonly accept them. A stored NaN would
    // also fail the comparison below, as it never equals itself.
    for (const char* line : {"clip cz on", "clip q on", "clip z", "clip", "clip z maybe", "clip z nan", "clip z inf"}) {
        Run(line);
        for (unsigned i = 0; i < MAX_CLIPS; ++i) {
            EXPECT_EQ(R->GetClipPlane(i).flags, before[i].flags) << line << " " << i;
            EXPECT_EQ(R->GetClipPlane(i).pos, before[i].pos) << line << " " << i;
        }
    }
}

TEST_F(EditTest, SelectionWords)
{
    const int a = Cube(P3(0, 0, 0));
    const int b = Cube(P3(40, 0, 0));
    const int c = Cube(P3(80, 0, 0));
    ASSERT_EQ(Selected(), std::vector<int>{c});
    const int layers = LayerModel(5);

    // "sel add" flips each id it is given: c was selected and drops out, a comes in. The next line
    // does the same with a and b.
    Run(QString("sel add %1 %2").arg(a).arg(c));
    EXPECT_EQ(Selected(), std::vector<int>{a});
    Run(QString("sel add %1 %2").arg(a).arg(b));
    EXPECT_EQ(Selected(), std::vector<int>{b});
    Run(QString("sel reset %1").arg(c));
    EXPECT_EQ(Selected(), std::vector<int>{c});
    // Without an id, reset leaves nothing selected, neither meshes nor layers.
    Run("sel reset");
    EXPECT_TRUE(R->GetSelectedIDs(T_Mesh | T_Layers, true).empty());
    EXPECT_FALSE(R->IsSelected(c));

    pc->setShow3D(1);
    Run("selsingle 3d 0");
    EXPECT_TRUE(R->IsSelected(a));
    EXPECT_FALSE(R->IsSelected(b) || R->IsSelected(c));
    // The cube runs from 0 to 20 on each axis, so its middle is (10, 10, 10): selecting it also
    // moves the view centre there.
    EXPECT_EQ(R->CurView().vCenter, QVector3D(10, 10, 10));
    Run(QString("selsingle 3d %1").arg(b));
    EXPECT_TRUE(R->IsSelected(b));
    EXPECT_FALSE(R->IsSelected(a));
    Run("selsingle 2d -1");
    EXPECT_TRUE(R->IsSelected(layers));
    EXPECT_FALSE(R->IsSelected(b));

    // "selall" takes the kind of the view that is shown.
    pc->setShow3D(1);
    Run("selall");
    EXPECT_TRUE(R->IsSelected(a) && R->IsSelected(b) && R->IsSelected(c));
    Run("selall 0");
    EXPECT_FALSE(R->IsSelected(a) || R->IsSelected(b) || R->IsSelected(c));
    Run("view 2d");
    // "selsingle 2d" left the layers selected, so the flag is cleared first; otherwise the check
    // after "selall" would pass without it.
    R->SetEntityFlag(layers, S_Selected, BIT_CLEAR);
    Run("selall");
    EXPECT_TRUE(R->IsSelected(layers));
    EXPECT_FALSE(R->IsSelected(a));
}

TEST_F(EditTest, FlagWords)
{
    const int a = Cube(P3(0, 0, 0));
    const int b = Cube(P3(40, 0, 0));
    ASSERT_EQ(Selected(), std::vector<int>{b});

    repaints = 0;
    // With no target word the flag goes to the selection, here b, and no repaint is counted.
    Run("setflag 3");
    EXPECT_TRUE(Flag(b, S_Transparent));
    EXPECT_FALSE(Flag(a, S_Transparent));
    EXPECT_EQ(repaints, 0);

    Run("hide mesh 1");
    EXPECT_TRUE(Flag(a, S_Hidden) && Flag(b, S_Hidden));
    Run("setflag 2 mesh 0");
    EXPECT_FALSE(Flag(a, S_Hidden) || Flag(b, S_Hidden));
    Run(QString("setflag 2 %1 t").arg(a));
    EXPECT_TRUE(Flag(a, S_Hidden));
    EXPECT_FALSE(Flag(b, S_Hidden));
    Run(QString("setflag 2 %1 off").arg(a));
    EXPECT_FALSE(Flag(a, S_Hidden));
    pc->setShow3D(1);
    // "unsel" picks the entities that are not selected, so a changes and b does not.
    Run("setflag 4 unsel on");
    EXPECT_TRUE(Flag(a, S_Wireframe));
    EXPECT_FALSE(Flag(b, S_Wireframe));

    Prompts().clear();
    // The whole flag word is kept, so a stray change to some other bit shows up too.
    const unsigned long fa = Rec(a)->stateFlag.to_ulong(), fb = Rec(b)->stateFlag.to_ulong();
    for (const char* line : {"setflag x mesh 1", "setflag 40 sel", "setflag 64", "setflag -1 mesh 1", "setflag"}) {
        Run(line);
        EXPECT_EQ(Rec(a)->stateFlag.to_ulong(), fa) << line;
        EXPECT_EQ(Rec(b)->stateFlag.to_ulong(), fb) << line;
    }
    // Counted over the five lines together, which is why the prompts are cleared before the loop.
    EXPECT_EQ(PromptsAt(2), 3);

    Run("clearp");
    EXPECT_EQ(CountPrompt("clear", 0), 1);
}

// What the QML's panels send: the views that show afterwards and the box
// the clip panel spans.
TEST_F(EditTest, FlagWordsViewsAndTheClipBox)
{
    Cube(P3(0, 0, 0));
    const int b = Cube(P3(40, 0, 0));
    // The box as one string, so that a failed comparison prints all six numbers at once.
    auto box = [this] {
        const QVariantMap m = pc->getEntityBoundBox();
        return QString("%1 %2 %3 - %4 %5 %6")
            .arg(m["xMin"].toDouble()).arg(m["yMin"].toDouble()).arg(m["zMin"].toDouble())
            .arg(m["xMax"].toDouble()).arg(m["yMax"].toDouble()).arg(m["zMax"].toDouble())
            .toStdString();
    };
    auto views = [this] { return QString("3d %1 2d %2").arg(pc->show3D()).arg(pc->show2D()).toStdString(); };

    // The simple layout keeps the 3D view that the lines were sent from.
    pc->setUIModel(0);
    pc->setShow3D(1);
    // The rows build on each other. After the fourth, b is selected but hidden, so the box is that
    // of a; once the last row shows both again, the box covers b alone, x from 40 to 60, because b
    // is still selected.
    struct Step {
        QString line;
        const char* views;
        const char* box;
    } simple[] = {
        {"setflag 0 mesh 1", "3d 1 2d 0", "0 0 0 - 60 20 20"},      // select all
        {"setflag 0 mesh 0", "3d 1 2d 0", "0 0 0 - 60 20 20"},      // none selected: all shown ones
        {QString("setflag 2 %1 t").arg(b), "3d 1 2d 0", "0 0 0 - 20 20 20"},  // eye of one row
        {QString("setflag 0 %1 1").arg(b), "3d 1 2d 0", "0 0 0 - 20 20 20"},  // selected but hidden
        {"setflag 2 mesh 1", "3d 1 2d 0", "0 0 0 - 100 100 100"},  // nothing shown: default box
        {"setflag 2 entity 0", "3d 1 2d 0", "40 0 0 - 60 20 20"},   // show all
    };
    for (const Step& s : simple) {
        Run(s.line);
        EXPECT_EQ(views(), s.views) << s.line.toStdString();
        EXPECT_EQ(box(), s.box) << s.line.toStdString();
    }

    // The advanced layout shows both views after a set or flip, the 3D
    // view after a clear.
    pc->setUIModel(1);
    Run("setflag 0 mesh 1");
    EXPECT_EQ(views(), "3d 1 2d 1");
    Run("setflag 0 mesh 0");
    EXPECT_EQ(views(), "3d 1 2d 0");
    pc->setUIModel(0);
}

TEST_F(EditTest, ShowPlaneAcrossAnEntity)
{
    const int a = Cube(P3(0, 0, 0));
    ASSERT_NE(Rec(ID_PLANE), nullptr);
    Run(QString("showplane 1 %1 0 1250").arg(a));
    EXPECT_FALSE(Flag(ID_PLANE, S_Hidden));
    // The last argument counts in hundredths: 1250 puts the plane at z = 12.5, read from the
    // translation column of the matrix.
    EXPECT_NEAR(Mat(ID_PLANE)(2, 3), 12.5f, 1e-5f);

    Prompts().clear();
    const QMatrix4x4 m = Mat(ID_PLANE);
    // The third line starts with 0, which hides the plane when its other arguments are good, as
    // the last step shows. Here the plane must stay visible and in place.
    for (const QString& line : QStringList{QString("showplane 1 %1 9 1250").arg(a), "showplane 1 1", "showplane 0 1 -3 5"})
        Run(line);
    EXPECT_TRUE(qFuzzyCompare(Mat(ID_PLANE), m));
    EXPECT_FALSE(Flag(ID_PLANE, S_Hidden));
    EXPECT_EQ(PromptsAt(2), 2);
    Run(QString("showplane 0 %1 0 0").arg(a));
    EXPECT_TRUE(Flag(ID_PLANE, S_Hidden));
}
