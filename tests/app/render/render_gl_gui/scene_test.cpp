// Pixels of models, layer models, the out-of-volume warning and clip planes
// in the visible frame.
#include "glscene.h"

using namespace glscene;

namespace {

// A pixel counts as warning red when its red is at least twice both its green and its blue: (120,
// 50, 40) passes since 120 >= 100 and 120 >= 80, while (120, 70, 40) fails. The floor of 60 keeps
// out black, which would meet both ratios as 0 >= 0.
bool Red(QRgb p)
{
    return qRed(p) >= 2 * qGreen(p) && qRed(p) >= 2 * qBlue(p) && qRed(p) > 60;
}

}  // namespace

TEST_F(SceneTest, LoadedCubeSelectionAndViewSwitches)
{
    const QVector3D c = PlateCentre(r);
    const QVector3D lo = c - QVector3D(10, 10, 0), hi = c + QVector3D(10, 10, 20);
    FrameOn(lo, hi);
    const QRect box = ProjectedBox(lo, hi, 0.2);
    const QImage empty = h->Grab("cube_none");
    // Sampled before the cube is loaded, because the cube will cover this spot. The plate must
    // stand out from the background, or the model test below could not tell the two apart.
    const QRgb plate = empty.pixel(box.center());
    EXPECT_GE(glh::Diff(plate, Background()), 20);

    const int id = LoadBox(P3(lo.x(), lo.y(), 0), P3(20, 20, 20));
    ShaderData* s = r->GetShaderDataByID(id);
    ASSERT_TRUE(s);
    r->UnSelectAllEntity();
    // box was projected under the first framing, so the same framing has to be in force for it to
    // lie on the cube in this picture and in the selected one.
    FrameOn(lo, hi);
    const QImage unselected = h->Grab("cube_unselected");
    // A pixel belongs to the model only if it differs from both the background and the bare plate,
    // so a cube that failed to draw cannot pass by showing what lies behind it.
    auto model = [&](QRgb p) { return glh::Diff(p, Background()) > 6 && glh::Diff(p, plate) > 6; };
    EXPECT_GE(Fraction(unselected, box, model), 0.9);

    r->SelectEntities(true, {id});
    ASSERT_TRUE(r->IsSelected(id));
    const QImage selected = h->Grab("cube_selected");
    EXPECT_GE(Fraction(selected, box, model), 0.9);
    // Selection has to change the colour of nearly the whole cube, not just an outline, hence the
    // share of pixels in box that moved by more than 10.
    long changed = 0, n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x, ++n)
            if (glh::Diff(selected.pixel(x, y), unselected.pixel(x, y)) > 10) ++changed;
    EXPECT_GE(double(changed) / double(n), 0.9);
    // The lit faces carry the record's own colour when selected and the
    // unselected colour otherwise: compare the hue of the brightest face.
    auto hueOf = [&](const QImage& img, const QVector4D& col) {
        const QRgb p = img.pixel(box.center());
        // k scales the colour to the pixel's brightness, so shading that dims all channels alike
        // cancels out and only a shift of hue is left. For colour (1.0, 0.4, 0.3) and pixel (170,
        // 68, 51), k = 289 / 1.7 / 255 = 0.667, the expected pixel is (170, 68, 51) and the result
        // is 0.
        const double k = double(qRed(p) + qGreen(p) + qBlue(p)) / double(col.x() + col.y() + col.z()) / 255.0;
        return std::abs(qRed(p) - col.x() * 255 * k) + std::abs(qGreen(p) - col.y() * 255 * k) +
               std::abs(qBlue(p) - col.z() * 255 * k);
    };
    EXPECT_LT(hueOf(selected, s->CustomColor[0]), 30);
    EXPECT_LT(hueOf(unselected, s->CustomColor[2]), 30);

    // Layers only: the cube is gone, a layer model is drawn.
    const QVector3D llo = c + QVector3D(-40, -40, 0), lhi = c + QVector3D(-20, -20, 1);
    // The squares end 20 mm left of the plate's centre and the cube starts 10 mm left of it, so
    // the two regions compared below do not overlap on the plate.
    AddLayers(9001, {{0.2, QRectF(llo.x(), llo.y(), 20, 20)}, {0.4, QRectF(llo.x(), llo.y(), 20, 20)}}, 0);
    pc->setShow2D(1);
    // Only the 2D switch was set; the 3D one must have gone off with it, which is what hides the
    // cube in the next picture.
    ASSERT_EQ(pc->show3D(), 0);
    FrameOn(llo, hi, 1.5f);
    const QImage layersOnly = h->Grab("cube_hidden_layers_shown");
    const QRect cube = ProjectedBox(lo, hi, 0.2);
    // Taken after layersOnly and without a new framing, so both pictures share one view and can be
    // compared pixel by pixel.
    const QImage noModels = [&] {
        pc->setShow2D(0);
        pc->setShow3D(0);
        return h->Grab();
    }();
    // Where the cube was: the same pixels as with no model at all.
    long same = 0, total = 0;
    for (int y = cube.top(); y <= cube.bottom(); ++y)
        for (int x = cube.left(); x <= cube.right(); ++x, ++total)
            if (glh::Diff(layersOnly.pixel(x, y), noModels.pixel(x, y)) <= 3) ++same;
    EXPECT_GE(double(same) / double(total), 0.97);
    const QRect layerBox = ProjectedBox(llo, lhi, 0.0);
    long layerPx = 0;
    for (int y = layerBox.top(); y <= layerBox.bottom(); ++y)
        for (int x = layerBox.left(); x <= layerBox.right(); ++x)
            if (glh::Diff(layersOnly.pixel(x, y), noModels.pixel(x, y)) > 30) ++layerPx;
    EXPECT_GT(layerPx, 50);
}

TEST_F(SceneTest, OutOfVolumeStripesOnTheOutsideOnly)
{
    ShaderData* plat = r->GetShaderDataByID(100);
    ASSERT_TRUE(plat);
    // The volume's +x side is read from the record of entity 100, the platform, so the test does
    // not depend on a fixed plate size.
    const float edge = plat->boxMax.x();
    const float cy = (plat->boxMin.y() + plat->boxMax.y()) / 2;

    // Half of the cube beyond the volume's +x side.
    const QVector3D lo(edge - 10, cy - 10, 0), hi(edge + 10, cy + 10, 20);
    const int id = LoadBox(P3(lo.x(), lo.y(), 0), P3(20, 20, 20));
    r->UnSelectAllEntity();
    TopView(lo, hi);
    const QImage img = h->Grab("out_of_volume");

    // Both rectangles lie on the cube's top face, z = 20, which is what the top view shows, and
    // keep 1 mm away from the boundary so that pixels straddling it are not judged.
    const QRect outside = ProjectedBox(QVector3D(edge + 1, lo.y(), 20), QVector3D(hi.x(), hi.y(), 20), 0.1);
    const QRect inside = ProjectedBox(QVector3D(lo.x(), lo.y(), 20), QVector3D(edge - 1, hi.y(), 20), 0.1);
    EXPECT_GE(Fraction(img, outside, Red), 0.9);
    EXPECT_EQ(Fraction(img, inside, Red), 0.0);

    // Two brightness bands, 0.7 and 1.2 times the lit warning red.
    std::vector<int> reds;
    for (int y = outside.top(); y <= outside.bottom(); ++y)
        for (int x = outside.left(); x <= outside.right(); ++x)
            if (Red(img.pixel(x, y))) reds.push_back(qRed(img.pixel(x, y)));
    ASSERT_FALSE(reds.empty());
    std::sort(reds.begin(), reds.end());
    // Splits the stripes halfway between the darkest and the brightest red. With bands at 105 and
    // 180 the split is 142, and the ratio of their means is 180 / 105 = 1.71, the same as 1.2 /
    // 0.7. The ratio does not need the lit red itself to be known.
    const int mid = (reds.front() + reds.back()) / 2;
    double dark = 0, bright = 0;
    int nd = 0, nb = 0;
    for (int v : reds) {
        if (v < mid) {
            dark += v;
            ++nd;
        } else {
            bright += v;
            ++nb;
        }
    }
    // Each band must hold more than a fifth of the red pixels, so a few stray ones cannot pass for
    // a band. These are assertions that stop the test because the means below divide by nd and nb.
    ASSERT_GT(nd, int(reds.size() / 5));
    ASSERT_GT(nb, int(reds.size() / 5));
    EXPECT_NEAR((bright / nb) / (dark / nd), 1.2 / 0.7, 0.12);

    // Wholly inside: no warning.
    doc->DelEntity(id);
    // This cube ends 10 mm short of the side, and the first one is deleted beforehand so that its
    // stripes cannot show up here.
    const QVector3D lo2(edge - 30, cy - 10, 0), hi2(edge - 10, cy + 10, 20);
    LoadBox(P3(lo2.x(), lo2.y(), 0), P3(20, 20, 20));
    r->UnSelectAllEntity();
    TopView(lo2, hi2);
    const QImage in = h->Grab("inside_volume");
    EXPECT_EQ(Fraction(in, ProjectedBox(lo2, hi2, 0.0), Red), 0.0);
}

TEST_F(SceneTest, ClipPlanesCutModelsOnly)
{
    const QVector3D c = PlateCentre(r);
    const QVector3D lo(c.x() - 10, c.y() - 10, 0), hi(c.x() + 10, c.y() + 10, 20);
    const int id = LoadBox(P3(lo.x(), lo.y(), 0), P3(20, 20, 20));
    // A layer model around the cube, above it.
    // Lines, drawn by the path program.
    r->SetPathSimuMode(3);
    // The layer lies 10 mm above the cube's top, and its 30 mm outline runs 5 mm outside the cube
    // on each side, so the part checked for not being cut is outside the cube's outline.
    AddLayers(9002, {{30, QRectF(lo.x() - 5, lo.y() - 5, 30, 30)}}, 0);
    pc->setUIModel(1);
    pc->setShow3D(1);
    pc->setShow2D(1);
    r->UnSelectAllEntity();
    pc->setShow3D(1);
    pc->setShow2D(1);
    TopView(lo, hi, 4.0f);

    // Sets both planes, the cube's visibility and the gizmo axis for each picture, so no picture
    // inherits these from the one before. An axis of -1 leaves the gizmo out. The axis is written
    // under the state mutex because it is the renderer's own field.
    auto grab = [&](bool clip, bool cube, int axis, const char* name) {
        r->Clip_Enable(0, clip);
        r->Clip_Enable(3, clip);
        r->SetEntityFlag(id, S_Hidden, cube ? BIT_CLEAR : BIT_SET);
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            r->m_nCurAxis = axis;
        }
        return h->Grab(name);
    };
    // Plane 0 stands at 10 mm and plane 3, inverted, at 5 mm from the cube's left side, so the
    // sides they keep overlap in a slab 5 mm wide.
    r->Clip_SetPos(0, lo.x() + 10);
    r->Clip_SetPos(3, lo.x() + 5);
    r->Clip_Invert(3);
    // The pictures work in pairs: noCube and cut show what is left of the model, while gizmoWhole
    // and gizmoCut differ only in the planes being on.
    const QImage noCube = grab(false, false, -1, "");
    const QImage cut = grab(true, true, -1, "clip_cube");
    const QImage gizmoWhole = grab(false, true, 0, "");
    const QImage gizmoCut = grab(true, true, 0, "clip_cube_gizmo");
    pc->setUIModel(0);

    // Inside the cube's outline: the model is left only between x = 5 and
    // x = 10 (its shadow too); elsewhere the scene shows as without it.
    auto columns = [&](const QImage& a, const QImage& b, float x0, float x1) {
        // Gives the share of equal pixels between two x positions on the cube's top. The rows stop
        // 2 mm short of the front and back edges, and min and max are needed because screen y may
        // run against world y. A strip without pixels gives 0 instead of a division by zero.
        const QPoint p0 = Pixel(QVector3D(lo.x() + x0, lo.y() + 2, 20));
        const QPoint p1 = Pixel(QVector3D(lo.x() + x1, hi.y() - 2, 20));
        long same = 0, n = 0;
        for (int y = std::min(p0.y(), p1.y()); y <= std::max(p0.y(), p1.y()); ++y)
            for (int x = p0.x(); x <= p1.x(); ++x, ++n)
                if (glh::Diff(a.pixel(x, y), b.pixel(x, y)) <= 3) ++same;
        return n ? double(same) / double(n) : 0.0;
    };
    // The strips keep 0.5 mm away from the planes and the cube's sides, where a pixel may be
    // partly covered.
    EXPECT_GE(columns(cut, noCube, 0.5f, 4.5f), 0.98);
    EXPECT_LE(columns(cut, noCube, 5.5f, 9.5f), 0.02);
    EXPECT_GE(columns(cut, noCube, 10.5f, 19.5f), 0.98);

    // Outside the cube's outline nothing changes with the planes: the
    // platform, its frame, the layer model and the gizmo are not cut.
    const QRect cube = ProjectedBox(lo, hi).adjusted(-2, -2, 2, 2);
    long differ = 0, gizmo = 0, layer = 0;
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x) {
            if (cube.contains(x, y)) continue;
            // The first count needs the second: equal gizmo pictures prove that the gizmo is not
            // cut only if the gizmo is really drawn, which more than 500 changed pixels show.
            if (glh::Diff(gizmoCut.pixel(x, y), gizmoWhole.pixel(x, y)) > 3) ++differ;
            if (glh::Diff(gizmoCut.pixel(x, y), cut.pixel(x, y)) > 30) ++gizmo;
            if (glh::Diff(cut.pixel(x, y), noCube.pixel(x, y)) > 3) ++layer;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(gizmo, 500);
    // Likewise for the layer model: its left edge must be found in the cut picture, or the zero
    // count of changed pixels would hold without any layer drawn. The search spans 3 pixels to
    // each side because the line is thin.
    const QPoint edge = Pixel(QVector3D(lo.x() - 5, c.y(), 30));
    bool layerSeen = false;
    for (int dx = -3; dx <= 3; ++dx)
        layerSeen = layerSeen || glh::Diff(cut.pixel(edge.x() + dx, edge.y()), Background()) > 30;
    EXPECT_TRUE(layerSeen);
    EXPECT_EQ(layer, 0);
}

TEST_F(SceneTest, PurgeTowerNeedsTwoNozzles)
{
    const QVector3D c = PlateCentre(r);
    const QVector3D lo(c.x() - 10, c.y() - 10, 0), hi(c.x() + 10, c.y() + 10, 20);
    const int id = LoadBox(P3(lo.x(), lo.y(), 0), P3(20, 20, 20));
    const int tower = doc->AddSubModelByFile(id, SMT_PurgeTower, true, pc->GetDir("ExeData") + "/PurgeTower_1.stl");
    ASSERT_GT(tower, 0);
    // The record must have reached the renderer before its pointer and its box are read below.
    WaitRecord(tower);
    ShaderData* t = r->GetShaderDataByID(tower);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->HasType(T_PurgeTower));
    const QVector3D tlo = t->boxMin, thi = t->boxMax;
    // The view takes in cube and tower together, so one framing serves all three pictures.
    const QVector3D ulo(std::min(lo.x(), tlo.x()), std::min(lo.y(), tlo.y()), 0);
    const QVector3D uhi(std::max(hi.x(), thi.x()), std::max(hi.y(), thi.y()), std::max(hi.z(), thi.z()));
    FrameOn(ulo, uhi, 1.5f);
    const QImage one = h->Grab("purge_tower_one_nozzle");
    r->SetEntityFlag(tower, S_Hidden, BIT_SET);
    // The reference picture, with the tower hidden by its flag; the flag is cleared again so that
    // only the nozzle count decides in the last picture.
    const QImage none = h->Grab();
    r->SetEntityFlag(tower, S_Hidden, BIT_CLEAR);
    pc->CfgManager().GetGeneralConfig().SetItemIntValue("Extruder 2", 1);
    ASSERT_EQ(pc->getNozzleNum(), 2);
    const QImage two = h->Grab("purge_tower_two_nozzles");
    const QRect box = ProjectedBox(tlo, thi, 0.2);
    // An empty box would make n zero, so the equality below would hold with nothing compared and
    // the share would be 0 / 0.
    ASSERT_FALSE(box.isEmpty());
    long same1 = 0, diff2 = 0, n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x, ++n) {
            if (glh::Diff(one.pixel(x, y), none.pixel(x, y)) <= 3) ++same1;
            if (glh::Diff(two.pixel(x, y), none.pixel(x, y)) > 6) ++diff2;
        }
    // With one nozzle not a single pixel may show the tower, although its record exists and it is
    // not hidden.
    EXPECT_EQ(same1, n);
    EXPECT_GE(double(diff2) / double(n), 0.5);
}

TEST_F(SceneTest, LayerLinesRangeLinksAndPoints)
{
    const QVector3D c = PlateCentre(r);
    r->SetPathSimuMode(3);
    // Three layers far apart, each a 20 mm square further along x.
    const float x0 = c.x() - 40, y0 = c.y() - 10;
    const float z[3] = {10, 30, 50};
    // Each square is 20 mm wide and starts 30 mm after the one before, which leaves gaps of 10 mm
    // where a travel link can be seen apart from the outlines.
    const int id = AddLayers(9003,
                             {{z[0], QRectF(x0, y0, 20, 20)},
                              {z[1], QRectF(x0 + 30, y0, 20, 20)},
                              {z[2], QRectF(x0 + 60, y0, 20, 20)}},
                             0);
    ShaderData* s = r->GetShaderDataByID(id);
    ASSERT_TRUE(s);
    // The colours and the points below are those of the line drawing, so the record must not have
    // been built as tubes.
    ASSERT_FALSE(s->HasType(T_PathMesh));
    ASSERT_EQ(s->LayerCount(), 3);
    pc->setShow2D(1);
    r->UnSelectAllEntity();
    pc->setShow2D(1);
    FrameOn(QVector3D(x0, y0, 0), QVector3D(x0 + 80, y0 + 20, 50), 1.2f);
    const QImage none = [&] {
        r->SetEntityFlag(id, S_Hidden, BIT_SET);
        QImage img = h->Grab();
        r->SetEntityFlag(id, S_Hidden, BIT_CLEAR);
        return img;
    }();

    // The brightest pixel near the middle of layer i's left edge.
    auto edgePixel = [&](const QImage& img, int i) {
        // The line is thin and may fall a few pixels off the projected point, so the 7 by 7 block
        // around it is searched. The largest red minus blue picks the line's orange: (255, 102,
        // 77) scores 178, a grey pixel 0.
        const QPoint p = Pixel(QVector3D(x0 + 30 * i, y0 + 10, z[i]));
        QRgb best = img.pixel(p);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const QRgb q = img.pixel(p.x() + dx, p.y() + dy);
                if (qRed(q) - qBlue(q) > qRed(best) - qBlue(best)) best = q;
            }
        return best;
    };
    // Extruder colours: (1.0, 0.4, 0.3) selected, half of it otherwise.
    const QImage unselected = h->Grab("layers_unselected");
    r->SelectEntities(true, {id});
    const QImage selected = h->Grab("layers_selected");
    for (int i = 0; i < 3; ++i) {
        const QRgb a = edgePixel(selected, i), b = edgePixel(unselected, i);
        // As bytes, 1.0, 0.4 and 0.3 become 255, 102 and 77, and their halves 128, 51 and 38.
        EXPECT_TRUE(glh::Near(a, 255, 102, 77, 3)) << i << " " << std::hex << a;
        EXPECT_TRUE(glh::Near(b, 128, 51, 38, 3)) << i << " " << std::hex << b;
    }

    // Only layer 1 in the shown range.
    r->SetShownLayers(1, 1);
    const QImage one = h->Grab("layers_range_1");
    EXPECT_TRUE(glh::Near(edgePixel(one, 1), 255, 102, 77, 3));
    for (int i : {0, 2}) EXPECT_LE(glh::Diff(edgePixel(one, i), edgePixel(none, i)), 3) << i;
    r->SetShownLayers(0, 2);

    // The travel link from layer 0 to layer 1 only with links shown.
    auto linkDiff = [&](const QImage& img) {
        // The midpoint between the two squares' starting corners: from (x0, y0, 10) to (x0 + 30,
        // y0, 30) it is (x0 + 15, y0, 20). The largest difference in a 5 by 5 block is taken so
        // that a slight offset does not miss the line.
        const QPoint p = Pixel(QVector3D(x0 + 15, y0, (z[0] + z[1]) / 2));
        int d = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                d = std::max(d, glh::Diff(img.pixel(p.x() + dx, p.y() + dy), none.pixel(p.x() + dx, p.y() + dy)));
        return d;
    };
    EXPECT_LE(linkDiff(selected), 3);
    // The switch is a toggle, so each use is paired with a second one; otherwise the links would
    // still show in the points picture.
    r->ToggleShowLink();
    EXPECT_GT(linkDiff(h->Grab("layers_links")), 60);
    r->ToggleShowLink();

    // Points: 6-pixel squares in (1.0, 0.3, 0.3) at the vertices.
    r->ToggleShowPoint();
    const QImage points = h->Grab("layers_points");
    r->ToggleShowPoint();
    const QPoint corner = Pixel(QVector3D(x0 + 30 + 20, y0 + 20, z[1]));
    // xs and xe start out crossed, so with no matching pixel the width comes out negative and
    // fails. Both ends are counted: columns -3 to 2 give 2 + 3 + 1 = 6.
    int pointPixels = 0, xs = 1000, xe = -1;
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx)
            if (glh::Near(points.pixel(corner.x() + dx, corner.y() + dy), 255, 77, 77, 3)) {
                ++pointPixels;
                xs = std::min(xs, dx);
                xe = std::max(xe, dx);
            }
    EXPECT_GE(pointPixels, 12);
    EXPECT_EQ(xe - xs + 1, 6);
}

TEST_F(SceneTest, ShadowUnderAModelOnlyWithThePlatformSeenFromAbove)
{
    const QVector3D c = PlateCentre(r);
    // Lifted well above the plate, so that its shadow shows beside it.
    const QVector3D lo = c - QVector3D(10, 10, -40), hi = c + QVector3D(10, 10, 60);
    const QVector3D flo(lo.x(), lo.y(), 0), fhi(hi.x(), hi.y(), 0);
    // Frames the same box before every picture, from the plate up to the cube's top, so that each
    // can be compared with none pixel by pixel.
    auto shot = [&](const char* name) {
        FrameOn(flo, hi, 2.0f);
        return h->Grab(name);
    };
    const QImage none = shot("");
    const int id = LoadBox(P3(lo.x(), lo.y(), lo.z()), P3(20, 20, 20));
    r->UnSelectAllEntity();
    const QImage above = shot("shadow_above");
    const QRect foot = ProjectedBox(flo, fhi, 0.2);
    const QRect cube = ProjectedBox(lo, hi);
    // If the cube covered its own footprint on screen, darker would measure the model's shading
    // instead of the shadow.
    ASSERT_FALSE(foot.intersects(cube)) << "the footprint must show beside the model";
    auto darker = [&](const QImage& img) {
        long n = 0, hit = 0;
        for (int y = foot.top(); y <= foot.bottom(); ++y)
            for (int x = foot.left(); x <= foot.right(); ++x, ++n) {
                const QRgb a = img.pixel(x, y), b = none.pixel(x, y);
                // A shadow is taken as a drop in green of more than 10 against the same pixel of
                // the empty plate.
                if (qGreen(a) + 10 < qGreen(b)) ++hit;
            }
        return double(hit) / double(n);
    };
    EXPECT_GE(darker(above), 0.9);

    // Hidden platform: no shadow.
    r->SetEntityFlag(100, S_Hidden, BIT_SET);
    const QImage noPlate = shot("shadow_platform_hidden");
    r->SetEntityFlag(100, S_Hidden, BIT_CLEAR);
    // The reference still has the plate in it, so this also relies on the background's green not
    // being more than 10 below the plate's.
    EXPECT_EQ(darker(noPlate), 0.0);

    // From below the platform: no shadow pass, the plate in its back colour.
    auto calls = [&] {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        return r->m_FrameStats.nDrawCalls;
    };
    // The last frame had the platform hidden; a new one is drawn so that the count read next is
    // that of the full scene seen from above.
    shot("");
    const int fromAbove = calls();
    EXPECT_FALSE(r->m_bViewFromBelow);
    FrameOn(flo, hi, 2.0f);
    // The turn comes after the framing and shot is not used here, since it would frame the scene
    // again just before the grab.
    r->ResetRot(180, 1, 0, 0);
    const QImage below = h->Grab("shadow_view_from_below");
    EXPECT_TRUE(r->m_bViewFromBelow);
    // Exactly one draw call fewer: the shadow pass is left out and everything else is still drawn.
    EXPECT_EQ(calls(), fromAbove - 1);
    // 30 mm from the centre in x and y, well outside the cube's 10 mm half width, so the plate
    // itself is sampled.
    const QRgb plateBelow = below.pixel(Pixel(QVector3D(c.x() + 30, c.y() + 30, 0)));
    EXPECT_GT(qRed(plateBelow), qGreen(plateBelow)) << std::hex << plateBelow;
    (void)id;
}

TEST_F(SceneTest, PauseLayersShowAsPointsInTheShownRange)
{
    const QVector3D c = PlateCentre(r);
    r->SetPathSimuMode(3);
    const float x0 = c.x() - 40, y0 = c.y() - 10;
    const int id = AddLayers(9004,
                             {{10, QRectF(x0, y0, 20, 20)},
                              {30, QRectF(x0 + 30, y0, 20, 20)},
                              {50, QRectF(x0 + 60, y0, 20, 20)}},
                             0);
    pc->setShow2D(1);
    FrameOn(QVector3D(x0, y0, 0), QVector3D(x0 + 80, y0 + 20, 50), 1.2f);
    // Marks the layer with index 1, the middle one at z = 30, of this entity.
    r->SetPauseLayers({{id, {1}}});
    auto pink = [&](const QImage& img, int layer) {
        // The far corner of the layer's square, a vertex where a point must appear: for layer 1 it
        // is (x0 + 50, y0 + 20, 30). Counting at all three layers shows that the mark does not
        // spread to its neighbours.
        const QPoint p = Pixel(QVector3D(x0 + 30 * layer + 20, y0 + 20, 10 + 20 * layer));
        int n = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                if (glh::Near(img.pixel(p.x() + dx, p.y() + dy), 255, 110, 180, 3)) ++n;
        return n;
    };
    const QImage marked = h->Grab("pause_layer");
    EXPECT_GE(pink(marked, 1), 12);
    EXPECT_EQ(pink(marked, 0), 0);
    EXPECT_EQ(pink(marked, 2), 0);
    r->SetShownLayers(2, 2);
    // Layer 1 is still marked as a pause but lies outside the shown range, so its points must be
    // gone.
    EXPECT_EQ(pink(h->Grab(), 1), 0);
    r->SetPauseLayers({});
}
