// Relief surfaces made from grey-scale images: flat or wrapped around a
// vertical axis, optionally laid onto a model's surface.
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMatrix4x4>

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "document/CDataDoc.h"
#include "util/RegularFile.h"
#include "util/cfutility.h"

namespace {

// Turns a grey-scale image into a relief mesh and adds it to the document as a preview, a model or
// a sub-model of a parent. Image2Surface tiles the image over a grid of samples, optionally looks
// up the parent's surface under each, joins valid neighbours into triangles and closes them with a
// bottom and walls. Until the wrapping step x is height, y runs across and z up; ring mode then
// bends these coordinates around a vertical axis. Turning and placing come last, because they need
// the finished shape's box.
constexpr double kPi = 3.14159265358979323846;
// Marks a sample with no surface under it. The validity test uses a strict "greater than", so a
// marked sample never becomes part of a triangle.
constexpr double kNoSurface = -10000;
// Samples beyond this many make a relief no printer holds; such a request
// is refused like an empty relief instead of exhausting memory.
constexpr int64_t kMaxSamples = int64_t(1) << 26;

// One sample of the relief grid.
struct Sample {
    double base = 0;   // surface coordinate under the sample (x flat, radius ring)
    double u = 0;      // across
    double v = 0;      // up
    double grey = 0;   // 0 white .. 255 black
};

struct ReliefParams {
    // Flat reliefs use xSize, ySize and zSize, rings use dAngle in degrees, dHeight and dDepth.
    // nCopy repeats the image across and nCopyH upwards.
    bool preview = false;
    int parentID = 0;
    QString file;
    bool ring = false;
    int orient = 0;
    double xSize = 0, ySize = 0, zSize = 0, baseHeight = 0;
    bool uniRatio = false;
    int refer = 0;
    int subMeshType = 0;
    int nCopy = 0, nCopyH = 0;
    double dAngle = 0, dHeight = 0, dDepth = 0;
};

ReliefParams ReadParams(const QString& json)
{
    // Text that is not a JSON object gives an empty object, and absent fields become 0, false or
    // empty. Zero copies then make an empty grid, which Image2Surface refuses.
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    ReliefParams p;
    p.preview = o.value("preview").toBool();
    p.parentID = o.value("parentID").toInt();
    p.file = o.value("prevFile").toString();
    p.ring = o.value("mode").toString() == "Ring";
    p.orient = o.value("orient").toInt();
    p.xSize = o.value("xSize").toDouble();
    p.ySize = o.value("ySize").toDouble();
    p.zSize = o.value("zSize").toDouble();
    p.baseHeight = o.value("baseHeight").toDouble();
    p.uniRatio = o.value("uniRatio").toBool();
    p.refer = o.value("refer").toInt();
    p.subMeshType = o.value("subMeshType").toInt();
    p.nCopy = o.value("nCopy").toInt();
    p.nCopyH = o.value("nCopyH").toInt();
    p.dAngle = o.value("dAngle").toDouble();
    p.dHeight = o.value("dHeight").toDouble();
    p.dDepth = o.value("dDepth").toDouble();
    return p;
}

bool Finite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

void Translate(CMesh& mesh, const _Point3<double>& t)
{
    // Column-major, as in QMatrix4x4::constData, so the shift sits in elements 12 to 14.
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    mesh.Transform(m);
    mesh.m_OrgVertexes.clear();
}

}  // namespace

// Returns 0 for a preview and 1 otherwise, whether or not a relief was made; a caller can't tell
// success from the result.
int CDataDoc::Image2Surface(const QString& json, QVector3D& position)
{
    const ReliefParams prm = ReadParams(json);
    const int done = prm.preview ? 0 : 1;
    if (RefuseWhileBusy()) return done;

    // 1. Parent, offset, projection.
    CMesh* parent = prm.parentID != 0 ? GetMeshModel(prm.parentID) : nullptr;
    // A preview ignores the offset and is never projected, so it shows the plain shape.
    const _Point3<double> P = prm.preview ? _Point3<double>(0, 0, 0)
                                          : _Point3<double>(position.x(), position.y(), position.z());
    const bool projected = parent && !prm.preview && prm.orient == 0;

    // 2. The image.
    const QString path = URL2FileName(prm.file);
    QImage image = ReadRegularImage(path);
    if (image.isNull()) {
        Prompt(Context().Translator().Trans_QStr("Can't load image file") + ": " + path, 3);
        return done;
    }
    // After this each pixel is one 32-bit QRgb, which the cast of the scan lines below depends on.
    image = image.convertToFormat(QImage::Format_RGB32);

    // 3. Grid size; an empty grid makes no relief.
    const int64_t W64 = int64_t(prm.nCopy) * image.width();
    const int64_t H64 = int64_t(prm.nCopyH) * image.height();
    // Each side is tested before the product is formed: with both at most 2^26 the product stays
    // within 2^52 and can't overflow. The last test also keeps every sample index within int and
    // uint32_t.
    if (W64 <= 0 || H64 <= 0 || W64 > kMaxSamples || H64 > kMaxSamples || W64 * H64 > kMaxSamples) return done;
    const int W = int(W64), H = int(H64);

    // 4. Reference box.
    _BoundBox3 R;
    if (parent) {
        R = GetEntityCurBox(prm.parentID, false);
    } else {
        const _BoundBox3 B = MachineBuildSize(Context().GeneralConfig());
        const _Point3<double> s = B.max - B.min;
        // Without a parent the reference is the middle half of the build area: 0 to 200 gives 50
        // to 150. It stands on z = 0 and takes half the height.
        R.min = _Point3<double>(B.min.x + s.x / 4, B.min.y + s.y / 4, 0);
        R.max = _Point3<double>(B.max.x - s.x / 4, B.max.y - s.y / 4, s.z / 2);
    }
    const _Point3<double> c = R.Center();
    const double halfWidth = (R.max.x - R.min.x) / 2;

    // 5, 6. Pitches and origins.
    float sx = 0, sy = 0;
    double height = 0, uOrigin = 0, vOrigin = 0, span = 0;
    double ringX = 0, ringY = 0;
    int colsPerTurn = 0;
    const int halfCols = W / 2;
    if (!prm.ring) {
        // Three copies of a 200 pixel image make 600 columns; at a width of 60 the pitch is 0.1.
        sx = float(prm.xSize / W);
        if (prm.uniRatio) {
            sy = sx;
            height = double(H) * sx;
        } else {
            sy = float(prm.ySize / H);
            height = prm.ySize;
        }
        // A refer of 0 centres the relief on the reference box, other values start it at the box's
        // lower corner.
        uOrigin = (prm.refer == 0 ? c.y - prm.xSize / 2 : R.min.y) + P.y;
        vOrigin = (prm.refer == 0 ? c.z - height / 2 : R.min.z) + P.z;
    } else {
        // The unit of span, and so of sx, differs: degrees when projected, arc length otherwise.
        // 180 degrees at a half width of 20 gives about 62.83.
        span = projected ? prm.dAngle : prm.dAngle * kPi / 180 * halfWidth;
        // Nothing to wrap: no span, or no width to wrap around.
        if (span == 0 || (!projected && halfWidth == 0)) return done;
        sx = float(span / W);
        sy = float(prm.dHeight / H);
        height = prm.dHeight;
        vOrigin = c.z - prm.dHeight / 2 + P.z;
        ringX = c.x + P.x;
        ringY = c.y + P.y;
    }
    // The pitches are divisors further down, and a non-finite origin would spread into every
    // vertex.
    if (sx == 0 || sy == 0 || !Finite({double(sx), double(sy), uOrigin, vOrigin, height, prm.baseHeight}))
        return done;
    // Only the projected ring uses this, where sx is in degrees: a pitch of 0.5 gives 720 columns.
    if (prm.ring) colsPerTurn = int(360 / sx);

    // 7. The grid.
    std::vector<Sample> grid(size_t(W) * size_t(H));
    const int iw = image.width(), ih = image.height();
    for (int i = 0; i < H; ++i) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(i % ih));
        // Image rows run downwards and v upwards, so row 0 gets the highest v. With three rows and
        // a pitch of 0.5 the offsets are 1.0, 0.5 and 0. The remainders by ih and iw repeat the
        // image for the copies.
        const double v = double(float(H - 1 - i) * sy) + vOrigin;
        for (int j = 0; j < W; ++j) {
            Sample& s = grid[size_t(i) * W + j];
            s.u = double(float(j) * sx) + uOrigin;
            s.v = v;
            // Only red is read, as the three channels are equal in a grey image. White gives 0 and
            // is left out of the relief as a hole.
            s.grey = 255 - qRed(line[j % iw]);
        }
    }

    // 8. Laid onto the parent: the parent's outer surface under each sample.
    if (projected) {
        // Samples that no contour point reaches keep this mark. If the point cloud fails, all of
        // them do, no triangle is made and the function ends at the empty check.
        for (Sample& s : grid) s.base = kNoSurface;
        PointCloudParam pc;
        pc.mode = prm.ring ? 1 : 0;
        pc.z0 = vOrigin;
        pc.z1 = vOrigin + height + sy / 2.0;
        pc.step = sy;
        pc.spacing = sx;
        pc.missing = kNoSurface;
        pc.cx = ringX;
        pc.cy = ringY;
        CLayers layers;
        if (BuildXPointCloud(prm.parentID, layers, pc) == 0) {
            for (const CLayer& layer : layers) {
                // The inverse of the row formula in step 7; 0.1 keeps a quotient such as 1.9999
                // from being cut to 1. With H = 3, a pitch of 0.5 and a layer 1.0 above the
                // origin, int(2.1) is 2 and the row is 0.
                const int row = (H - 1) - int((layer.m_dHeight - vOrigin) / sy + 0.1);
                if (row < 0 || row >= H || layer.m_Contours.size() != 1) continue;
                for (const auto& p : layer.m_Contours.front()) {
                    int col;
                    double base;
                    if (!prm.ring) {
                        col = int((double(p.y) / 1000 - uOrigin) / sx + 0.1);
                        base = double(p.x) / 1000;
                    } else {
                        if (p.x <= 0) continue;
                        // Half the columns are added so that angle 0 falls in the middle. With 720
                        // columns of 0.5 degrees, -90 degrees gives column 180, and 270 gives 900,
                        // which the wrap below brings back to 180.
                        col = int(double(p.y) / 1000 / sx + 0.1 + halfCols);
                        if (colsPerTurn > 0 && col >= colsPerTurn) col -= colsPerTurn;
                        base = double(p.x) / 1000;
                    }
                    if (col >= 0 && col < W) grid[size_t(row) * W + col].base = base;
                }
            }
        }
    }

    // 9. Triangles of the valid samples; top facets, and unless previewing
    // bottom facets and walls along the edges no other triangle shares.
    const double depth = prm.ring ? prm.dDepth : prm.zSize;
    const double perGrey = double(float(depth / 255));
    // Neighbours whose bases lie further apart than this are not joined, so the relief breaks at a
    // step in the parent instead of bridging it. A flat depth of 2 allows less than 4.
    const double jump = prm.ring ? depth * 10 : depth * 2;
    auto valid = [&](const Sample& s, double ref) {
        return s.grey >= 1 && s.base > kNoSurface && std::fabs(s.base - ref) < jump;
    };
    std::vector<uint32_t> tris;
    for (int i = 0; i + 1 < H; ++i) {
        for (int j = 0; j + 1 < W; ++j) {
            // The cell's corners: a, b to its right, cc below a, d below b. Four valid corners
            // give two triangles, three give one, fewer give none. All are wound to face +x, away
            // from the base.
            const uint32_t a = uint32_t(i * W + j), b = a + 1, cc = a + uint32_t(W), d = cc + 1;
            const double ref = grid[a].base;
            const bool va = valid(grid[a], ref), vb = valid(grid[b], ref), vc = valid(grid[cc], ref),
                       vd = valid(grid[d], ref);
            auto add = [&](uint32_t p, uint32_t q, uint32_t r) { tris.insert(tris.end(), {p, q, r}); };
            if (va) {
                if (vd && vb) add(a, d, b);
                if (vd && vc) add(a, cc, d);
                if (!vd && vb && vc) add(a, cc, b);
            } else if (vb && vc && vd) {
                add(b, cc, d);
            }
        }
    }
    if (tris.empty()) return done;

    auto top = [&](uint32_t k) {
        const Sample& s = grid[k];
        return _Point3<double>(s.base + s.grey * perGrey, s.u, s.v);
    };
    auto bottom = [&](uint32_t k) {
        const Sample& s = grid[k];
        return _Point3<double>(s.base - prm.baseHeight, s.u, s.v);
    };
    CMesh mesh;
    // Reserves four facets per triangle, an estimate only, capped to fit the unsigned argument.
    mesh.InitStorage(unsigned(std::min<size_t>(tris.size() / 3 * 4, UINT32_MAX)));
    std::unordered_map<uint64_t, int> edges;
    if (!prm.preview) {
        edges.reserve(tris.size());
        for (size_t t = 0; t < tris.size(); t += 3)
            for (int e = 0; e < 3; ++e) {
                const uint32_t p = tris[t + e], q = tris[t + (e + 1) % 3];
                // The smaller index goes into the upper half, so both directions count as one
                // edge: 7 to 3 and 3 to 7 share a key. An edge inside the relief reaches 2, one on
                // the border stays at 1.
                ++edges[p < q ? (uint64_t(p) << 32 | q) : (uint64_t(q) << 32 | p)];
            }
    }
    for (size_t t = 0; t < tris.size(); t += 3) {
        const uint32_t k[3] = {tris[t], tris[t + 1], tris[t + 2]};
        const _Point3<double> T[3] = {top(k[0]), top(k[1]), top(k[2])};
        mesh.AddFacet3P(&T[0], &T[1], &T[2]);
        if (prm.preview) continue;
        const _Point3<double> B[3] = {bottom(k[0]), bottom(k[1]), bottom(k[2])};
        // The corners are taken in reverse so that the bottom faces away from the top.
        mesh.AddFacet3P(&B[2], &B[1], &B[0]);
        for (int e = 0; e < 3; ++e) {
            const int n = (e + 1) % 3;
            const uint32_t p = k[e], q = k[n];
            if (edges[p < q ? (uint64_t(p) << 32 | q) : (uint64_t(q) << 32 | p)] != 1) continue;
            // Two triangles close the strip between the top and bottom edge, holes left by white
            // pixels included.
            mesh.AddFacet3P(&T[e], &B[e], &B[n]);
            mesh.AddFacet3P(&T[e], &B[n], &T[n]);
        }
    }
    // 10.
    if (mesh.m_Facets.empty()) return done;

    // 11. Wrapped around the vertical axis through the ring centre.
    if (prm.ring) {
        for (_Point3<double>& p : mesh.m_Vertexes) {
            // Laid onto a parent, x is already the radius and y is in degrees. Otherwise x is
            // height above a cylinder of halfWidth and y is arc length. With a span of 62.83 and a
            // half width of 20, y = 0 goes to about -1.571, a quarter turn before the middle.
            const double r = projected ? p.x : p.x + halfWidth;
            const double angle = projected ? (p.y - prm.dAngle / 2) * kPi / 180 : (p.y - span / 2) / halfWidth;
            p = _Point3<double>(ringX + r * std::cos(angle), ringY + r * std::sin(angle), p.z);
        }
    }
    // The vertexes were written directly, so the box is brought up to date before the placing
    // below reads it.
    mesh.CalcBoundBox();

    // 12. Facing.
    if (prm.orient == 1 || prm.orient == 2) {
        QMatrix4x4 turn;
        // Turns the relief's height direction from +x to +y, or in the other branch to +z.
        if (prm.orient == 1)
            turn.rotate(90, 0, 0, 1);
        else
            turn.rotate(-90, 0, 1, 0);
        mesh.Transform(turn.constData());
        mesh.m_OrgVertexes.clear();
    }

    // 13. A flat relief of its own is put against the reference box.
    if (!prm.ring && !projected) {
        const _BoundBox3 b = mesh.m_Box;
        // The box already contains P through the origins; the difference cancels that share, so
        // adding P afterwards counts it once.
        _Point3<double> t = prm.refer == 0 ? c - b.Center() : R.min - b.min;
        t += P;
        // On the facing axis the shift is replaced, P included, so that the lowest point touches
        // the reference box. With R.max.x = 100 and b.min.x = -2 the shift is 102 and the back
        // lies at 100.
        if (prm.orient == 1)
            t.y = R.max.y - b.min.y;
        else if (prm.orient == 2)
            t.z = R.max.z - b.min.z;
        else
            t.x = R.max.x - b.min.x;
        Translate(mesh, t);
    }

    // 14.
    mesh.BuildTopology();
    static int s_nImageCounter = 0;
    const QString name = QString("img_%1").arg(++s_nImageCounter);
    const int id = GenNewEntityID(-1);

    // 15, 16.
    if (prm.preview) {
        m_nPreviewID = id;
        if (prm.ring) mesh.m_Box = R;
        _AddMesh2Doc(mesh, name, id, 49);
        Emit_ProcessCmd("move z setaxis");
        return 0;
    }
    if (parent)
        _AddSubMesh2Entity(prm.parentID, mesh, ConvertQString(name), SubModelType(prm.subMeshType), false);
    else
        _AddMesh2Doc(mesh, name, id, 1);
    return 1;
}
