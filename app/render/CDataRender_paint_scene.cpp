// Scene elements of the frame besides the triangle records: layer models
// as lines, tool-path tubes, edge overlays, pause layers, the platform with
// its frame, the planes, the axis gizmo and the corner axis sign.
#include <QOpenGLFunctions_2_0>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

#include "render/CDataRender.h"
#include "render/ColorDef.h"
#include "base/orvassert.h"

namespace {

// Draws layers, edges, pause marks, platform, planes and axis handles with the current view's
// matrices, along two routes. Line and point geometry binds the path program, loads its colour
// table through SetPathColors and draws path ranges with DrawPaths. Triangle geometry goes through
// the mesh program, either directly for tubes or through RenderMesh for platform, planes and
// handles. Both routes for layers turn the shared range m_nLayerFirst to m_nLayerLast into draw
// ranges through LayerHeadIdx. RenderAxis and RenderAxisSign clear the depth buffer, so they have
// to follow whatever they should cover.
#define FRAME_CHECK(cond, text) ((cond) ? static_cast<void>(0) : ::orv::AssertFail(text, __FILE__, __LINE__))

// Puts the lowest byte in red and the highest in alpha, each divided by 255 so that an 8-bit
// colour buffer stores the byte exactly. ID 1000 (0x3E8) becomes red 232/255, green 3/255, blue 0,
// alpha 0.
QVector4D EncodeID(int id)
{
    const unsigned u = unsigned(id);
    return QVector4D(float(u & 255), float((u >> 8) & 255), float((u >> 16) & 255), float(u >> 24)) / 255.0f;
}

// Index i of a head list, limited to its last entry.
int ClampedHead(const std::vector<int>& head, int i)
{
    // An empty list yields 0 for both ends of a range, so callers see an empty range and draw
    // nothing.
    if (head.empty()) return 0;
    i = std::max(0, std::min(i, int(head.size()) - 1));
    return head[size_t(i)];
}

}  // namespace

// Sets a uniform of the currently bound program, so callers bind m_PathProgram first. The table
// must hold exactly LAYER_COLORS entries.
void CDataRender::SetPathColors(const std::vector<QVector4D>& colors)
{
    FRAME_CHECK(colors.size() == LAYER_COLORS, "pathColor.size() == LAYER_COLORS");
    m_PathProgram->setUniformValueArray(m_PathLoc[2], colors.data(), int(colors.size()));
}

// Collects the vertex ranges of paths first to last - 1 and draws them together. Arguments are
// path indices, not vertex indices: path k covers the vertices from PathHeadIdx[k] up to
// PathHeadIdx[k + 1].
void CDataRender::DrawPaths(const ShaderData& s, int first, int last, unsigned mode, bool bSkipLinks)
{
    m_MultiFirst.clear();
    m_MultiCount.clear();
    const std::vector<int>& head = s.PathHeadIdx;
    // The final head entry only closes the last path. Limiting last to size - 1 keeps the read of
    // k + 1 inside the list, and an empty list gives -1, so the loop never runs.
    last = std::min(last, int(head.size()) - 1);
    for (int k = std::max(first, 0); k < last; ++k) {
        int a = head[size_t(k)];
        int n = head[size_t(k) + 1] - a;
        // Skipping links drops the first two vertices of a path. With heads {0, 5, 7}, path 0
        // draws vertices 2 to 4, while path 1 has just two vertices and stays whole.
        if (n > 2 && bSkipLinks) {
            a += 2;
            n -= 2;
        }
        if (n <= 0) continue;
        m_MultiFirst.push_back(a);
        m_MultiCount.push_back(n);
        m_FrameStats.nVertices += n;
    }
    if (m_MultiFirst.empty()) return;
    // With the 2.0 functions all ranges go out in a single call; otherwise each path costs a draw
    // call of its own, which the statistics reflect.
    if (m_pGL2) {
        m_pGL2->glMultiDrawArrays(mode, m_MultiFirst.data(), m_MultiCount.data(), GLsizei(m_MultiFirst.size()));
        ++m_FrameStats.nDrawCalls;
        return;
    }
    for (size_t i = 0; i < m_MultiFirst.size(); ++i) glDrawArrays(mode, m_MultiFirst[i], m_MultiCount[i]);
    m_FrameStats.nDrawCalls += int(m_MultiFirst.size());
}

// ---------------------------------------------------------------- layers

void CDataRender::RenderLayerList(const std::vector<ShaderData*>& list, const VisContext& ctx)
{
    if (m_nEditMode == Edit_Support || m_nEditMode == Edit_Texture) return;
    for (ShaderData* s : list) {
        FRAME_CHECK(s->HasType(T_Layers), "sData->typeFlag[T_Layers]");
        if (s->HasType(T_PathMesh)) {
            RenderPathMesh(*s, GL_FILL, GL_FILL, ctx);
            // The wireframe is a second pass over the filled tubes; RenderPathMesh recognises it
            // by the GL_LINE front mode and pulls it slightly forward.
            if (s->TestState(S_Wireframe)) RenderPathMesh(*s, GL_LINE, GL_LINE, ctx);
            continue;
        }
        RenderLayers(*s, m_nPaintMode == Pick_Snapshot ? GL_POLYGON : GL_LINE_STRIP, ctx);
        if (m_nShowFlags & 2) RenderLayers(*s, GL_POINTS, ctx);
    }
}

// Draws the chosen layers through the path program. Here LayerHeadIdx holds path indices, which
// DrawPaths then resolves to vertices; for tubes the same list holds vertex indices.
void CDataRender::RenderLayers(ShaderData& s, unsigned mode, const VisContext& ctx)
{
    FRAME_CHECK(s.HasType(T_Layers), "data.typeFlag[T_Layers]");
    if (!__IsVisible(&s, ctx) || !m_PathProgram || !m_PathProgram->isLinked() || !s.vbo.isCreated()) return;
    const ViewState& v = View();
    const ColorDef* cd = ColorDef::Instance();

    std::vector<QVector4D> colors(LAYER_COLORS);
    for (int i = 0; i < LAYER_COLORS; ++i) {
        if (m_nColorMode == 1)
            colors[size_t(i)] = ColorDef::At(cd->m_ExtruderColors, i / 16);
        else if (m_nColorMode == 2 || m_nColorMode == 3)
            colors[size_t(i)] = ColorDef::At(cd->m_GradualColors, i);
        else
            colors[size_t(i)] = ColorDef::At(cd->m_PathColors, i);
    }
    // Slots 14 and 15 are reserved for the layer colours in every colour mode, so they are written
    // after the palette.
    colors[14] = cd->m_LayerColor2;
    colors[15] = cd->m_LayerColor1;
    if (!IsSelectedLike(s))
        for (QVector4D& c : colors) c *= 0.5f;
    if (mode == GL_POINTS) std::fill(colors.begin(), colors.end(), QVector4D(1.0f, 0.3f, 0.3f, 0.9f));
    // Must stay the last change to the table: dimming or recolouring afterwards would alter the
    // bytes of the ID that picking reads back.
    if (m_nPaintMode == Pick_Entity) std::fill(colors.begin(), colors.end(), EncodeID(s.nEntityID));

    const int first = ClampedHead(s.LayerHeadIdx, m_nLayerFirst);
    // m_nLayerLast is inclusive, so the range ends at the head of the following layer. With heads
    // {0, 4, 9, 12} and layers 1 to 1 the paths are 4 to 8; a last layer beyond the list ends at
    // 12.
    const int last = ClampedHead(s.LayerHeadIdx, m_nLayerLast + 1);

    BindGeometry(s, true);
    m_PathProgram->bind();
    m_PathProgram->setUniformValue(m_PathLoc[0], v.matProject);
    m_PathProgram->setUniformValue(m_PathLoc[1], v.matCamera * v.matModelView * s.TransMat);
    SetPathColors(colors);
    DrawPaths(s, first, last, mode, !(m_nShowFlags & 4));
    m_PathProgram->release();
    ReleaseGeometry(s);
}

// Draws the chosen layers of a tube model as triangles, filled or as wireframe depending on the
// polygon modes passed in.
void CDataRender::RenderPathMesh(ShaderData& s, unsigned frontMode, unsigned backMode, const VisContext& ctx)
{
    FRAME_CHECK(s.HasType(T_Layers) && s.HasType(T_PathMesh),
                "data.typeFlag[T_Layers] && data.typeFlag[T_PathMesh]");
    if (!__IsVisible(&s, ctx) || !m_MeshProgram || !m_MeshProgram->isLinked() || !s.vbo.isCreated()) return;
    const bool visible = m_nPaintMode == Paint_Normal;
    const bool linePass = frontMode == GL_LINE;
    const ViewState& v = View();

    const bool blend = visible && s.TestState(S_Transparent);
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_SRC_ALPHA);
        // Transparent tubes are tested against the depth buffer but don't write to it, so they
        // can't hide what is drawn after them.
        glDepthMask(GL_FALSE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    }
    const QMatrix4x4 model = v.matModelView * s.TransMat;
    QMatrix4x4 camera = v.matCamera;
    // Shifts the lines along z before the camera transform so they don't fight with the surface
    // they trace. The shift grows with distance and view angle: fFov 20 and fEyeDist 1000 give 2 *
    // 1000 * 2e-5 = 0.04.
    if (linePass) camera.translate(0, 0, std::sqrt(v.fFov / 5.0f) * v.fEyeDist * 2e-5f);
    ColorTable colors;
    QVector4D back;
    GetMeshColor(s, colors, back, linePass);
    const QVector4D highlight = linePass ? colors[0] : ColorDef::Instance()->m_PauseMeshColor;

    const int a = ClampedHead(s.LayerHeadIdx, m_nLayerFirst);
    // The heads of a tube model are vertex indices and go straight to glDrawArrays, hence the
    // limit to the record's vertex count.
    const int b = std::min(ClampedHead(s.LayerHeadIdx, m_nLayerLast + 1), s.DrawCount());
    if (b > a) {
        BindGeometry(s, false);
        m_MeshProgram->bind();
        SetMeshUniforms(s, model, camera, colors, back, highlight, m_nPaintMode);
        // Clip planes cut models only; layer models drawn as tubes stay whole
        // like those drawn as lines.
        m_MeshProgram->setUniformValue(m_MeshLoc[MU_ClipEnable], 0);
        if (m_pGL2) {
            m_pGL2->glPolygonMode(GL_FRONT, frontMode);
            m_pGL2->glPolygonMode(GL_BACK, backMode);
        }
        glDrawArrays(GL_TRIANGLES, a, b - a);
        ++m_FrameStats.nDrawCalls;
        m_FrameStats.nVertices += b - a;
        m_MeshProgram->release();
        ReleaseGeometry(s);
    }
    if (blend) {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
    }
    if (linePass && visible && m_pGL2) m_pGL2->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Draws all paths of a record as dark overlay lines, with the same z shift as the wireframe pass
// of RenderPathMesh.
void CDataRender::RenderMeshEdge(ShaderData& s, unsigned mode, const VisContext& ctx)
{
    if (!__IsVisible(&s, ctx) || !m_PathProgram || !m_PathProgram->isLinked() || !s.vbo.isCreated()) return;
    const ViewState& v = View();
    QMatrix4x4 mv = v.matCamera;
    mv.translate(0, 0, std::sqrt(v.fFov / 5.0f) * v.fEyeDist * 2e-5f);
    mv *= v.matModelView * s.TransMat;
    std::vector<QVector4D> colors = ColorDef::Instance()->m_PathColors;
    // Brings the palette to the exact size SetPathColors demands, and makes the writes to slots 0
    // and 15 valid even when the palette is shorter.
    colors.resize(LAYER_COLORS, QVector4D(0.1f, 0.1f, 0.1f, 0.5f));
    colors[0] = QVector4D(0.1f, 0.1f, 0.1f, 0.5f);
    colors[15] = QVector4D(0.1f, 0.1f, 0.1f, 0.5f);
    BindGeometry(s, true);
    m_PathProgram->bind();
    m_PathProgram->setUniformValue(m_PathLoc[0], v.matProject);
    m_PathProgram->setUniformValue(m_PathLoc[1], mv);
    SetPathColors(colors);
    DrawPaths(s, 0, int(s.PathHeadIdx.size()) - 1, mode, false);
    m_PathProgram->release();
    ReleaseGeometry(s);
}

// ---------------------------------------------------------------- pauses

void CDataRender::RenderPauseLayers(const VisContext& ctx)
{
    if (m_PauseLayers.empty()) return;
    glLineWidth(5);
    for (const auto& kv : m_PauseLayers) {
        auto it = m_SDataMap.find(kv.first);
        // Pauses may name an entity that has no record; those are passed over.
        if (it == m_SDataMap.end()) continue;
        for (int layer : kv.second) {
            if (it->second.HasType(T_PathMesh))
                RenderPauseLayerMesh(it->second, layer, ctx);
            else
                RenderPauseLayer(it->second, layer, ctx);
        }
    }
    glLineWidth(3);
}

void CDataRender::RenderPauseLayer(ShaderData& s, int layer, const VisContext& ctx)
{
    FRAME_CHECK(s.HasType(T_Layers), "data.typeFlag[T_Layers]");
    // A pause mark appears only while its layer lies within the displayed range.
    if (!__IsVisible(&s, ctx) || layer < m_nLayerFirst || layer > m_nLayerLast) return;
    if (!m_PathProgram || !m_PathProgram->isLinked() || !s.vbo.isCreated()) return;
    const ViewState& v = View();
    // Every slot gets the pause colour, so the result doesn't depend on which slot a vertex refers
    // to.
    const std::vector<QVector4D> colors(LAYER_COLORS, ColorDef::Instance()->m_PauseColor);
    BindGeometry(s, true);
    m_PathProgram->bind();
    m_PathProgram->setUniformValue(m_PathLoc[0], v.matProject);
    m_PathProgram->setUniformValue(m_PathLoc[1], v.matCamera * v.matModelView * s.TransMat);
    SetPathColors(colors);
    DrawPaths(s, ClampedHead(s.LayerHeadIdx, layer), ClampedHead(s.LayerHeadIdx, layer + 1), GL_POINTS,
              !(m_nShowFlags & 4));
    m_PathProgram->release();
    ReleaseGeometry(s);
}

void CDataRender::RenderPauseLayerMesh(ShaderData& s, int layer, const VisContext& ctx)
{
    FRAME_CHECK(s.HasType(T_Layers) && s.HasType(T_PathMesh),
                "data.typeFlag[T_Layers] && data.typeFlag[T_PathMesh]");
    if (!__IsVisible(&s, ctx) || layer < m_nLayerFirst || layer > m_nLayerLast) return;
    if (!m_MeshProgram || !m_MeshProgram->isLinked() || !s.vbo.isCreated()) return;
    const ViewState& v = View();
    const ColorDef* cd = ColorDef::Instance();
    QMatrix4x4 camera = v.matCamera;
    // The same tubes may already be drawn at this depth by RenderPathMesh; the small z shift lets
    // the pause colour win.
    camera.translate(0, 0, std::sqrt(v.fFov / 5.0f) * v.fEyeDist * 2e-5f);
    ColorTable colors;
    QVector4D back;
    GetMeshColor(s, colors, back, false);
    // GetMeshColor is still needed for the back colour; only the front table is replaced.
    colors.fill(cd->m_PauseColor);
    const int a = ClampedHead(s.LayerHeadIdx, layer);
    const int b = std::min(ClampedHead(s.LayerHeadIdx, layer + 1), s.DrawCount());
    if (b <= a) return;
    BindGeometry(s, false);
    m_MeshProgram->bind();
    SetMeshUniforms(s, v.matModelView * s.TransMat, camera, colors, back, cd->m_PauseMeshColor, m_nPaintMode);
    // Has to follow SetMeshUniforms so that this value is the one in force at the draw.
    m_MeshProgram->setUniformValue(m_MeshLoc[MU_ClipEnable], 0);
    if (m_pGL2) m_pGL2->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDrawArrays(GL_TRIANGLES, a, b - a);
    ++m_FrameStats.nDrawCalls;
    m_FrameStats.nVertices += b - a;
    m_MeshProgram->release();
    ReleaseGeometry(s);
}

// ---------------------------------------------------------------- platform

void CDataRender::RenderPlat(const VisContext& ctx)
{
    std::vector<ShaderData*> plats = GetShaderDatas(T_Plat);
    for (ShaderData* s : plats) RenderMesh(*s, GL_FILL, GL_FILL, ctx);
    // Frame and stored bounds come from the first platform only. If it is hidden, m_PlatMin and
    // m_PlatMax keep their previous values.
    if (plats.empty() || !__IsVisible(plats.front(), ctx)) return;
    RenderPlatFrame(plats.front()->boxMin, plats.front()->boxMax);
    m_PlatMin = plats.front()->boxMin;
    m_PlatMax = plats.front()->boxMax;
}

void CDataRender::RenderPlatFrame(QVector3D lo, QVector3D hi)
{
    if (!m_pGL2) return;
    QOpenGLFunctions_2_0* gl = m_pGL2;
    const ViewState& v = View();
    const QVector4D& c = ColorDef::Instance()->m_PlatFrameColor;
    // Program 0 selects the fixed-function pipeline, which the matrix stacks and glBegin below
    // rely on.
    gl->glUseProgram(0);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPushMatrix();
    gl->glLoadIdentity();
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glPushMatrix();
    const QMatrix4x4 pc = v.matProject * v.matCamera;
    // Projection and camera are loaded as one product while the projection stack holds identity.
    // The model-view part is applied to each corner on the CPU further down.
    gl->glLoadMatrixf(pc.constData());
    gl->glColor4f(c.x(), c.y(), c.z(), c.w());
    gl->glLineWidth(2);
    gl->glEnable(GL_LINE_SMOOTH);
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const QVector3D corner[8] = {
        {lo.x(), lo.y(), lo.z()}, {hi.x(), lo.y(), lo.z()}, {hi.x(), hi.y(), lo.z()}, {lo.x(), hi.y(), lo.z()},
        {lo.x(), lo.y(), hi.z()}, {hi.x(), lo.y(), hi.z()}, {hi.x(), hi.y(), hi.z()}, {lo.x(), hi.y(), hi.z()}};
    // Corners 0 to 3 run round the lower face and 4 to 7 sit above them, so the list holds four
    // uprights, then the lower and the upper ring.
    static const int edges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {1, 2},
                                     {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    gl->glBegin(GL_LINES);
    for (const auto& e : edges)
        for (int k : e) {
            const QVector3D p = v.matModelView.map(corner[k]);
            gl->glVertex3f(p.x(), p.y(), p.z());
        }
    gl->glEnd();
    gl->glDisable(GL_LINE_SMOOTH);
    gl->glDisable(GL_BLEND);
    // The model-view stack is current here and is popped first; the projection stack follows, and
    // the matrix mode is left at GL_MODELVIEW.
    gl->glPopMatrix();
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPopMatrix();
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLineWidth(3);
}

void CDataRender::RenderPlane(const VisContext& ctx)
{
    for (ShaderData* s : GetShaderDatas(T_Plane)) RenderMesh(*s, GL_FILL, GL_FILL, ctx);
}

// ---------------------------------------------------------------- gizmos

namespace {

struct AxisRotation {
    float angle;
    QVector3D axis;
};

// Indexed by entity ID minus 200; entries 3 to 5 repeat the turns of 0 to 2. A model lying along x
// stays there, turns onto y, or turns onto z.
const AxisRotation kAxisRot[6] = {{0, {1, 0, 0}},  {90, {0, 0, 1}},  {90, {0, -1, 0}},
                                  {0, {1, 0, 0}},  {90, {0, 0, 1}},  {90, {0, -1, 0}}};

}  // namespace

void CDataRender::RenderAxis(const VisContext& ctx)
{
    std::vector<ShaderData*> axises;
    for (auto& kv : m_SDataMap)
        if (kv.first >= 200 && kv.first <= 205 && kv.second.HasType(T_Axis)) axises.push_back(&kv.second);
    FRAME_CHECK(axises.size() <= 6, "axises.size() <= 6");
    if (axises.empty() || m_nCurAxis < 0) return;
    // Without old depth values the handles show in front of the scene, even when they sit inside a
    // model.
    glClear(GL_DEPTH_BUFFER_BIT);

    QVector3D lo, hi;
    __GetEntitiesBox(T_Mesh | T_Layers, lo, hi, true, true, false);
    // lo.x above hi.x marks an empty box; the query is then repeated with its first flag off.
    if (lo.x() > hi.x()) __GetEntitiesBox(T_Mesh | T_Layers, lo, hi, false, true, false);
    const QVector3D centre = (lo + hi) / 2.0f;
    const ViewState& v = View();
    // Scaling with distance and view angle keeps the handles at about the same size on screen.
    // fEyeDist 1500 with fFov 10 gives 1, and growth stops at 10.
    const float g = std::min(v.fEyeDist / 1500.0f * v.fFov / 10.0f, 10.0f);

    QVector3D scale[6], offset[6];
    for (int i = 0; i < 6; ++i) scale[i] = QVector3D(1, 1, 1);
    int chosen = -1;
    if (m_nCurAxis >= 0 && m_nCurAxis <= 2) {
        chosen = m_nCurAxis;
        scale[chosen] = QVector3D(1.1f, 2, 2);
    } else if (m_nCurAxis >= 16 && m_nCurAxis <= 18) {
        // Codes 16 to 18 stand for handles 3 to 5, matching the table in PickAxisByID: 17 becomes
        // index 4.
        chosen = m_nCurAxis - 13;
        scale[chosen] = QVector3D(2, 2, 2);
        offset[chosen] = QVector3D(-15, 0, 0);
    }
    for (size_t k = 0; k < axises.size(); ++k) {
        ShaderData& s = *axises[k];
        const int i = s.nEntityID - 200;
        if (m_nEditMode == Edit_Texture && i >= 3) continue;
        QMatrix4x4 m;
        m.translate(centre);
        m.rotate(kAxisRot[i].angle, kAxisRot[i].axis);
        m.scale(scale[i] * g);
        // The last call acts on the vertices first: offset, scale, rotation, then the move to the
        // centre. With g = 1 the chosen handle 4 is therefore shifted by -15 * 2 = -30 along y.
        m.translate(offset[i]);
        s.TransMat = m;
        s.undoList.clear();
        // The active handle is drawn opaque, the others transparent.
        s.SetStateFlag(S_Transparent, i == chosen ? BIT_CLEAR : BIT_SET);
        RenderMesh(s, GL_FILL, GL_FILL, ctx);
    }
}

void CDataRender::RenderAxisSign(const VisContext& ctx)
{
    std::vector<ShaderData*> axises;
    for (auto& kv : m_SDataMap)
        if (kv.first >= 200 && kv.first <= 205 && kv.second.HasType(T_Axis)) axises.push_back(&kv.second);
    if (axises.empty()) return;
    ViewState& v = View();
    const qreal dpr = m_pWindow ? m_pWindow->effectiveDevicePixelRatio() : 1.0;
    // glViewport counts framebuffer pixels, so the 100-unit square is scaled by the pixel ratio:
    // 150 pixels at a ratio of 1.5.
    const int side = qRound(100 * dpr);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 60, side, side);

    // Copies, not references: v is the live view, and its matrices are overwritten below and put
    // back after the loop. An early return in between would leave the scene with the sign's
    // camera.
    const QMatrix4x4 proj = v.matProject, camera = v.matCamera, modelView = v.matModelView;
    v.matProject.setToIdentity();
    v.matProject.perspective(15, 1, 400, 600);
    v.matCamera.setToIdentity();
    v.matCamera.translate(0, 0, -500);
    // Clearing the translation keeps only the turning of the scene, so the sign rotates with it
    // but stays in its corner.
    v.matModelView.setColumn(3, QVector4D(0, 0, 0, 1));

    // A scale of 0 hides a handle, so normally just the first three show. For m_nCurAxis 17, entry
    // 1 grows to 1.5 and entry 4 appears at 1.
    std::vector<float> axisScale = {1, 1, 1, 0, 0, 0};
    if (m_nCurAxis >= 0 && m_nCurAxis <= 2) {
        axisScale[size_t(m_nCurAxis)] = 1.5f;
    } else if (m_nCurAxis >= 16 && m_nCurAxis <= 18) {
        axisScale[size_t(m_nCurAxis - 16)] = 1.5f;
        axisScale[size_t(m_nCurAxis - 13)] = 1.0f;
    }
    FRAME_CHECK(axisScale.size() >= axises.size(), "axisScale.size() >= axises.size()");
    for (ShaderData* s : axises) {
        const int i = s->nEntityID - 200;
        const float sc = axisScale[size_t(i)];
        if (sc <= 0) continue;
        QMatrix4x4 m;
        m.rotate(kAxisRot[i].angle, kAxisRot[i].axis);
        // Only y and z are scaled, which thickens the arm without lengthening it.
        m.scale(1, sc, sc);
        // RenderAxis writes the matrices of these same records, so each of the two sets TransMat
        // afresh before drawing.
        s->TransMat = m;
        s->undoList.clear();
        RenderMesh(*s, GL_FILL, GL_FILL, ctx);
    }

    v.matProject = proj;
    v.matCamera = camera;
    v.matModelView = modelView;
    // Restores the viewport to the whole view; a size not yet set falls back to the side of the
    // sign, as zero would show nothing.
    glViewport(0, 0, v.viewSize[0] > 0 ? v.viewSize[0] : side, v.viewSize[1] > 0 ? v.viewSize[1] : side);
}
