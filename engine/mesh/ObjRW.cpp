#include "mesh/ObjRW.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "mesh/cmesh.h"
#include "base/orvassert.h"
#include "files/regularfile.h"

namespace {

// White space as the C locale defines it.
inline bool IsWs(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline const char* SkipWs(const char* p)
{
    while (IsWs(*p))
        ++p;
    return p;
}

inline bool OnlyWs(const char* p)
{
    return *SkipWs(p) == 0;
}

// One white-space character followed by any further white space.
inline bool Ws(const char*& p)
{
    if (!IsWs(*p))
        return false;
    p = SkipWs(p);
    return true;
}

// A decimal number: optional sign, digits with an optional decimal point (at
// least one digit), optional exponent. Words such as "nan" or "inf" and values
// outside the double range are not numbers.
bool ReadDouble(const char*& p, double& out)
{
    const char* q = p;
    bool neg = false;
    if (*q == '+' || *q == '-') {
        neg = *q == '-';
        ++q;
    }
    const char* mant = q;
    int digits = 0;
    while (IsDigit(*q)) {
        ++q;
        ++digits;
    }
    if (*q == '.') {
        ++q;
        while (IsDigit(*q)) {
            ++q;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (IsDigit(*e)) {
            while (IsDigit(*e))
                ++e;
            q = e;
        }
    }
    double v = 0;
    const auto r = std::from_chars(mant, q, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != q)
        return false;
    out = neg ? -v : v;
    p = q;
    return true;
}

// A decimal int with an optional sign; values outside the int range fail.
bool ReadInt(const char*& p, int& out)
{
    const char* q = p;
    bool neg = false;
    if (*q == '+' || *q == '-') {
        neg = *q == '-';
        ++q;
    }
    const char* d = q;
    while (IsDigit(*q))
        ++q;
    if (q == d)
        return false;
    long long v = 0;
    const auto r = std::from_chars(d, q, v);
    if (r.ec != std::errc() || r.ptr != q)
        return false;
    if (neg)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int>(v);
    p = q;
    return true;
}

// A run of non-white-space characters.
std::string ReadWord(const char*& p)
{
    const char* s = p;
    while (*p && !IsWs(*p))
        ++p;
    return std::string(s, p);
}

// The whole-line forms "ws a ws b ws c" with nothing but white space after.
bool ReadTriple(const char* p, _Point3<double>& v)
{
    return Ws(p) && ReadDouble(p, v.x) && Ws(p) && ReadDouble(p, v.y) && Ws(p) &&
           ReadDouble(p, v.z) && OnlyWs(p);
}

// " name" with exactly one name.
bool ReadOneName(const char* p, std::string& name)
{
    if (!Ws(p) || !*p)
        return false;
    name = ReadWord(p);
    return OnlyWs(p);
}

enum FaceForm { FF_V, FF_VT, FF_VN, FF_VTN };

struct Corner {
    int v = 0, t = 0, n = 0;
};

enum CornerResult { CR_Match, CR_NoMatch, CR_Fail };

// Takes one character that must be c. The end of the text is never passed.
inline bool Expect(const char*& p, char c)
{
    if (*p == 0)
        return false;
    return *p++ == c;
}

// A corner ends with a white-space character or at the end of the text. Any
// other character is taken and the corner does not count.
inline bool Terminated(const char*& p)
{
    if (*p == 0)
        return true;
    return IsWs(*p++);
}

// Reads one corner of the given form. CR_Fail when an index is missing (the
// reading of the line stops there), CR_NoMatch when the corner is malformed
// but reading may go on after the characters taken.
CornerResult ReadCorner(const char*& p, FaceForm form, Corner& c)
{
    if (!ReadInt(p, c.v))
        return CR_Fail;
    switch (form) {
    case FF_V:
        break;
    case FF_VT:
        if (!Expect(p, '/'))
            return CR_NoMatch;
        if (!ReadInt(p, c.t))
            return CR_Fail;
        break;
    case FF_VN:
        if (!Expect(p, '/') || !Expect(p, '/'))
            return CR_NoMatch;
        if (!ReadInt(p, c.n))
            return CR_Fail;
        break;
    case FF_VTN:
        if (!Expect(p, '/'))
            return CR_NoMatch;
        if (!ReadInt(p, c.t))
            return CR_Fail;
        if (!Expect(p, '/'))
            return CR_NoMatch;
        if (!ReadInt(p, c.n))
            return CR_Fail;
        break;
    }
    return Terminated(p) ? CR_Match : CR_NoMatch;
}

// The form of a face line follows from what comes after its first index.
bool DetectForm(const char* p, FaceForm& form)
{
    int v;
    if (!ReadInt(p, v))
        return false;
    if (*p == 0 || IsWs(*p)) {
        form = FF_V;
    } else if (p[0] == '/' && p[1] == '/') {
        form = FF_VN;
    } else if (p[0] == '/') {
        ++p;
        int t;
        if (ReadInt(p, t) && (*p == 0 || IsWs(*p)))
            form = FF_VT;
        else
            form = FF_VTN;
    } else {
        form = FF_VTN;
    }
    return true;
}

}  // namespace

void ObjRW::ParseFace(const char* p)
{
    if (!Ws(p))
        return;
    FaceForm form;
    if (!DetectForm(p, form))
        return;

    Corner c1, c2, c3, ck;
    if (ReadCorner(p, form, c1) != CR_Match)
        return;
    p = SkipWs(p);
    if (ReadCorner(p, form, c2) != CR_Match)
        return;
    p = SkipWs(p);
    if (ReadCorner(p, form, c3) != CR_Match)
        return;

    const bool hasTex = form == FF_VT || form == FF_VTN;
    const bool hasNormal = form == FF_VN || form == FF_VTN;
    auto addTri = [&](const Corner& a, const Corner& b, const Corner& c) {
        objFaceVertexIdx.insert(objFaceVertexIdx.end(), {a.v, b.v, c.v});
        if (hasTex)
            objFaceTexIdx.insert(objFaceTexIdx.end(), {a.t, b.t, c.t});
        if (hasNormal)
            objFaceNormalIdx.insert(objFaceNormalIdx.end(), {a.n, b.n, c.n});
    };

    if (OnlyWs(p)) {
        addTri(c1, c2, c3);
        return;
    }
    // A polygon: its fourth corner must be well formed, further ones that
    // are not are passed over.
    p = SkipWs(p);
    Corner c4;
    if (ReadCorner(p, form, c4) != CR_Match)
        return;
    addTri(c1, c2, c3);
    addTri(c1, c3, c4);
    Corner prev = c4;
    for (;;) {
        p = SkipWs(p);
        if (*p == 0)
            break;
        const CornerResult r = ReadCorner(p, form, ck);
        if (r == CR_Fail)
            break;
        if (r == CR_Match) {
            addTri(c1, prev, ck);
            prev = ck;
        }
    }
}

void ObjRW::ParseLine(const char* s)
{
    const char* p = SkipWs(s);
    if (*p == 0 || *p == '#')
        return;
    const char* kw = p;
    while (*p && !IsWs(*p))
        ++p;
    const size_t len = static_cast<size_t>(p - kw);
    auto is = [&](const char* word) {
        return std::strlen(word) == len && std::memcmp(kw, word, len) == 0;
    };

    if (is("v")) {
        _Point3<double> v;
        if (ReadTriple(p, v)) {
            objVertices.push_back(v);
            objBox.Add(v);
        }
    } else if (is("vt")) {
        ObjTexPnt t;
        if (!Ws(p) || !ReadDouble(p, t.u) || !Ws(p) || !ReadDouble(p, t.v))
            return;
        if (!OnlyWs(p)) {
            double w = 0;
            if (!Ws(p) || !ReadDouble(p, w) || !OnlyWs(p))
                return;
            if (w != 0) {
                t.w = w;
                t.has_w = true;
            }
        }
        objTexPnts.push_back(t);
        ++number_of_texture_vertices;
    } else if (is("vn")) {
        _Point3<double> n;
        if (ReadTriple(p, n)) {
            objNormals.push_back(n);
            ++number_of_vertex_normals;
        }
    } else if (is("f") || is("fo")) {
        ParseFace(p);
    } else if (is("g")) {
        std::string name;
        if (OnlyWs(p))
            name = "default";
        else if (!ReadOneName(p, name))
            return;
        objgroupnames.push_back(name);
        ++number_of_group_names;
    } else if (is("s")) {
        std::string word;
        if (!ReadOneName(p, word))
            return;
        int group = 0;
        if (word != "off") {
            const char* w = word.c_str();
            if (!ReadInt(w, group) || *w != 0)
                return;
        }
        objsmoothgroup.push_back(group);
        ++number_of_smoothing_groups;
    } else if (is("o")) {
        std::string name;
        if (ReadOneName(p, name)) {
            objobjectnames.push_back(name);
            ++number_of_object_names;
        }
    } else if (is("mtllib")) {
        std::string name;
        if (ReadOneName(p, name)) {
            objmtllibnames.push_back(name);
            ++number_of_material_libraries;
        }
    } else if (is("usemtl")) {
        std::string name;
        if (ReadOneName(p, name)) {
            objmaterialnames.push_back(name);
            ++number_of_material_names;
        }
    }
}

bool ObjRW::Parse(FILE* fp)
{
    // Lines longer than the buffer are handled piece by piece.
    char line[1024];
    while (std::fgets(line, sizeof(line), fp))
        ParseLine(line);
    return true;
}

bool ObjRW::ReadObjFile(const std::string& path)
{
    FILE* fp = FOpenRegularFile(path, "rt");
    if (!fp)
        return false;
    Parse(fp);
    std::fclose(fp);
    return true;
}

unsigned int ObjRW::GetTextureVertexNum() const
{
    ORV_ASSERT(number_of_texture_vertices == objTexPnts.size());
    return number_of_texture_vertices;
}

unsigned int ObjRW::GetVertexNormalNum() const
{
    ORV_ASSERT(number_of_vertex_normals == objNormals.size());
    return number_of_vertex_normals;
}

unsigned int ObjRW::GetGroupNamesNum() const
{
    ORV_ASSERT(objgroupnames.size() == number_of_group_names);
    return number_of_group_names;
}

unsigned int ObjRW::GetSmoothGroupsNum() const
{
    ORV_ASSERT(objsmoothgroup.size() == number_of_smoothing_groups);
    return number_of_smoothing_groups;
}

unsigned int ObjRW::GetObjectNameNum() const
{
    ORV_ASSERT(objobjectnames.size() == number_of_object_names);
    return number_of_object_names;
}

unsigned int ObjRW::GetMaterialLibNum() const
{
    ORV_ASSERT(objmtllibnames.size() == number_of_material_libraries);
    return number_of_material_libraries;
}

unsigned int ObjRW::GetMaterialNameNum() const
{
    ORV_ASSERT(objmaterialnames.size() == number_of_material_names);
    return number_of_material_names;
}

int ReadObjFile(const std::string& path, CMesh& mesh)
{
    ObjRW obj;
    if (!obj.ReadObjFile(path))
        return -1;
    const std::vector<_Point3<double>>& verts = obj.objVertices;
    const std::vector<int>& idx = obj.objFaceVertexIdx;
    const size_t m = idx.size();
    const long long n = static_cast<long long>(verts.size());
    if (m < 3 || n == 0)
        return -1;

    // File indices: 1-based from the front, negative from the back of the
    // whole vertex list; 0 and anything outside the list mean the first.
    auto resolve = [n](int i) -> size_t {
        long long k = i > 0 ? static_cast<long long>(i) - 1 : (i < 0 ? n + i : 0);
        if (k < 0 || k >= n)
            k = 0;
        return static_cast<size_t>(k);
    };

    // A file none of whose triangles gives a facet (every one collapses to a
    // line or a point once welded, or has a corner that is not a number) is
    // no model: it fails like an STL file without a facet, before the mesh
    // is touched. A scratch mesh welds the triangles until one holds; for a
    // usable file that is the first.
    {
        CMesh probe;
        probe.InitStorage(10);
        bool usable = false;
        for (size_t t = 0; t + 2 < m && !usable; t += 3)
            usable = probe.AddFacet3P(&verts[resolve(idx[t])], &verts[resolve(idx[t + 1])],
                                      &verts[resolve(idx[t + 2])]);
        if (!usable)
            return -1;
    }

    mesh.InitStorage(static_cast<unsigned>(m / 3));
    for (size_t t = 0; t + 2 < m; t += 3) {
        mesh.AddFacet3P(&verts[resolve(idx[t])], &verts[resolve(idx[t + 1])],
                        &verts[resolve(idx[t + 2])]);
    }
    mesh.BuildTopology();
    return 0;
}
