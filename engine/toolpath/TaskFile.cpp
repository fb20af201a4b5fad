// Binary task files (".tsk"), versions 102 to 105: header, parameter block,
// scripts, and every layer with its paths and points. Little-endian records
// without padding. Versions 104 and later store points quantised to 16 bits
// per coordinate (13 bytes a point plus a 32-byte block per path).
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "toolpath/PrintTask.h"
#include "base/orvassert.h"
#include "files/regularfile.h"
#include "files/safefile.h"

namespace {

// A chunk buffer is sized for 24-byte points, 256 * 24 = 6144 bytes, and also serves the 13-byte
// format. Both the writer and the reader move points through it, so a path of 16 million points
// needs no extra buffer of its own size.
constexpr int kChunk = 256;           // points per chunk
constexpr int kMaxScriptLine = 255;   // bytes per script line
// Upper limit, 2^24 - 1, for the paths of a layer and for the points of a path. The writer and the
// reader must use the same limit, or a file could be written that can't be loaded again.
constexpr int32_t kMaxCount = 16777215;
constexpr size_t kPoint24 = 24;       // versions 102, 103
constexpr size_t kPoint13 = 13;       // versions 104 and later
constexpr size_t kPointBlock = 32;
// Seven 4-byte words: height, material, extruder, flag, print time, material usage and path count.
// A path record below has eleven words and ends with its point count in the same way.
constexpr size_t kLayerRec = 28;
constexpr size_t kPathRec = 44;

// Stored heights and version-102/103 coordinates are scaled by factors that
// depend on the layer's path count or the path's point count. This format
// uses 1.0 for every count, so stored values equal the values in memory.
inline float HeightScale(int32_t /*count*/) { return 1.0f; }
// The writer multiplies by this factor and the reader divides by it, so a change here or in
// HeightScale alters what existing files mean.
inline float CoordScale(int32_t /*count*/) { return 1.0f; }

// Layout of a layer transform: entries 0, 1, 3 and 4 turn and scale x and y, entries 6, 7 and 8
// shift x, y and z. The last entry is a z shift, so it is 0 here and not the 1 of a usual 3x3
// identity. With entry 6 = 10 and entry 8 = 0.2, the point (1, 2, 3) becomes (11, 2, 3.2).
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};

// The largest extrusion range of a path seen so far by the writer (one value
// for the whole process; a developer diagnostic).
std::atomic<float> s_MaxExtrudeRange{0.0f};

static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4, "task files use 32-bit words");

// memcpy is used because fields need not be aligned, such as the float at offset 6 of a 13-byte
// point. It keeps the byte order of the machine, so these four helpers match the little-endian
// format on little-endian hosts only.
inline void PutI32(unsigned char* p, int32_t v) { std::memcpy(p, &v, 4); }
inline void PutF32(unsigned char* p, float v) { std::memcpy(p, &v, 4); }
inline int32_t GetI32(const unsigned char* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
inline float GetF32(const unsigned char* p) { float v; std::memcpy(&v, p, 4); return v; }
// Put together byte by byte, low byte first, so unlike the 32-bit helpers this does not depend on
// the byte order of the machine.
inline uint16_t GetU16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void PutU16(unsigned char* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

bool WriteAll(FILE* fp, const void* data, size_t n)
{
    return n == 0 || std::fwrite(data, 1, n, fp) == n;
}

// Reads from a task file while tracking the position, so that counts taken
// from the file can be checked against what the rest of the file can hold.
struct TaskIn {
    // pos has to mirror the real position of fp. When other code has moved fp, OpenIn must be
    // called again before this reader is used further.
    FILE* fp;
    int64_t pos;
    int64_t size;

    bool Read(void* dst, size_t n)
    {
        if (n == 0) return true;
        // Checked before reading, so a record cut off by the end of the file fails without moving
        // fp or pos.
        if (int64_t(n) > size - pos) return false;
        if (std::fread(dst, 1, n, fp) != n) return false;
        pos += int64_t(n);
        return true;
    }
    bool Skip(int64_t n)
    {
        // fseeko would go past the end of the file without an error, so the limit has to be tested
        // here.
        if (n > size - pos) return false;
        if (fseeko(fp, off_t(n), SEEK_CUR) != 0) return false;
        pos += n;
        return true;
    }
    int64_t Left() const { return size - pos; }
};

bool OpenIn(FILE* fp, TaskIn& in)
{
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) return false;
    // Starts at the current position of fp, not at the start of the file. This lets a caller pick
    // up where another reader of the same FILE stopped. On failure the TaskIn is left untouched.
    off_t pos = ftello(fp);
    if (pos < 0) return false;
    in = TaskIn{fp, int64_t(pos), int64_t(st.st_size)};
    return true;
}

int ReadScript(TaskIn& in, std::vector<std::string>& lines)
{
    // Returns 0 on success and a negative code on failure, so callers can test the result directly
    // as an error. Lines read before a failure stay in the list.
    unsigned char b[4];
    if (!in.Read(b, 4)) return -1;
    int32_t count = GetI32(b);
    lines.clear();
    char text[kMaxScriptLine + 1];
    for (int32_t i = 0; i < count; ++i) {
        if (!in.Read(b, 4)) return -2;
        int32_t len = GetI32(b);
        // The length is checked before the read because text holds 255 bytes and a terminator. A
        // longer line makes the whole block fail, as the start of the next line could not be
        // trusted.
        if (len < 0 || len > kMaxScriptLine) return -3;
        if (!in.Read(text, size_t(len))) return -4;
        text[len] = 0;
        // strnlen ends the line at the first zero byte inside it, while the file position still
        // moves on by the full stored length.
        lines.emplace_back(text, strnlen(text, size_t(len)));
    }
    return 0;
}

// Length of a script line as stored: at most 255 bytes, cut before a UTF-8
// continuation byte so that no character is split.
size_t StoredLineLength(const std::string& s)
{
    size_t n = s.size();
    if (n <= size_t(kMaxScriptLine)) return n;
    // s[n] is the first byte left out. If it continues a character, n moves back to the lead byte,
    // which is then left out too. For a three-byte character at bytes 254 to 256, s[255] is a
    // continuation byte and s[254] is not, so 254 bytes are stored.
    n = kMaxScriptLine;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Quantisation of one quantity over a path: q = trunc((v - lo) * f) with
// f = 65000 / (hi - lo); a constant quantity has step 0 and q 0.
// A quantised value as the reader decodes it.
inline float Dequant(uint16_t q, float step, float lo)
{
    // The reader and the grid search both decode through this one function, in float arithmetic.
    // Values are compared with == elsewhere, so a second, slightly different formula would make
    // points look off their grid.
    return float(q) * step + lo;
}

// The step of a grid read from a file that a value is written back on: the
// nearest one, when it decodes to the value exactly; else -1.
inline int32_t GridStepOf(float x, float lo, float step)
{
    // With lo = 10 and step = 0.5, x = 12 gives step 4, which decodes to 12 and is accepted. x =
    // 12.1 also rounds to 4, but 12 is not 12.1, so the result is -1. Callers make sure that step
    // is above 0.
    const double i = std::nearbyint((double(x) - double(lo)) / double(step));
    // Written as a negated test so that a NaN index is refused as well, before the cast to
    // uint16_t.
    if (!(i >= 0.0 && i <= 65535.0)) return -1;
    return Dequant(uint16_t(i), step, lo) == x ? int32_t(i) : -1;
}

// Turns one quantity of a path (x, y, z or speed) into 16-bit integers. A path first goes through
// InitGrid if it has a grid from a file, and through Init if that fails or there is none. Only
// then are lo and step valid for the path block and Q for its points. The object is reused from
// path to path, so one of the two must succeed for each path.
struct Quant {
    float lo = 0.0f;
    double f = 0.0;
    float step = 0.0f;
    // Values are the steps of a grid read from a file, in qs (see InitGrid).
    bool grid = false;
    std::vector<uint16_t> qs;

    // Takes the grid (gridLo, gridStep) a path was read on when every value
    // lies on it: a pinned step where the path keeps one that decodes to the
    // value, else the nearest step. False, and nothing taken, when a value
    // is off the grid.
    template <typename Get>
    bool InitGrid(float gridLo, float gridStep, int axis, const CScanPath& path, Get get)
    {
        grid = false;
        // A step of 0 marks a quantity that was constant over the path. It is left to Init, which
        // gives step 0 again if the values are still all equal.
        if (!(gridStep > 0.0f) || !std::isfinite(gridStep) || !std::isfinite(gridLo)) return false;
        const std::vector<CScanVector>& pts = path.m_vecList;
        const std::vector<CScanPath::GridPin>& pins = path.m_GridPins;
        // The pins are walked once, alongside the points, which works only while they are sorted
        // by point and then by axis. ReadPathFromFile adds them in that order. Pins of other axes
        // are passed over.
        auto pin = pins.begin();
        qs.resize(pts.size());
        for (size_t k = 0; k < pts.size(); ++k) {
            const float x = get(pts[k]);
            while (pin != pins.end() && (pin->point < k || (pin->point == k && pin->axis < axis))) ++pin;
            // A pin counts only while it still decodes to the current value. After a point has
            // been changed its old pin is ignored and the nearest step is tried instead.
            if (pin != pins.end() && pin->point == k && pin->axis == axis && Dequant(pin->q, gridStep, gridLo) == x) {
                qs[k] = pin->q;
                continue;
            }
            const int32_t q = GridStepOf(x, gridLo, gridStep);
            // One value off the grid gives up the grid for the whole quantity. Only grid and qs
            // have been touched by then, and the caller goes on to Init.
            if (q < 0) return false;
            qs[k] = uint16_t(q);
        }
        lo = gridLo;
        step = gridStep;
        f = 1.0 / double(gridStep);
        grid = true;
        return true;
    }

    void Init(float mn, float mx)
    {
        grid = false;
        lo = mn;
        // For values from 0 to 130, f is 500 and step is 0.002. The value 1.003 gives 501.5, is
        // cut to 501 and decodes to 1.002, so a value can lose up to about one step. The largest
        // value gets 65000, which leaves room below 65535 for rounding.
        float range = mx - mn;
        if (range > 0.0f && std::isfinite(range)) {
            f = 65000.0 / double(range);
            step = float(1.0 / f);
        } else {
            // Reached when all values are equal or the range is infinite or NaN. Every point then
            // stores 0 and decodes to lo.
            f = 0.0;
            step = 0.0f;
        }
    }
    // The stored integer of point k with value v.
    uint16_t Q(size_t k, float v) const
    {
        // On a grid the integers were already found in InitGrid, so k must be the index in the
        // whole path, not in a chunk.
        if (grid) return qs[k];
        if (f == 0.0) return 0;
        double x = double(v - lo) * f;
        // Catches NaN as well as negative values, which must not reach the integer casts below.
        if (!(x >= 0.0)) return 0;
        if (x >= 4294967295.0) return 0xFFFF;
        return uint16_t(uint32_t(int64_t(x)) & 0xFFFFu);
    }
};

}  // namespace

// ------------------------------------------------------------ script blocks

int SaveScriptCode(FILE* fp, const std::vector<std::string>& lines)
{
    unsigned char b[4];
    // The block is a line count followed by a 4-byte length and the bare bytes of each line,
    // without a terminator. An empty list still writes its count of 0, because the reader expects
    // every block to be present.
    PutI32(b, int32_t(lines.size()));
    if (!WriteAll(fp, b, 4)) return -1;
    for (const std::string& s : lines) {
        size_t n = StoredLineLength(s);
        PutI32(b, int32_t(n));
        if (!WriteAll(fp, b, 4) || !WriteAll(fp, s.data(), n)) return -1;
    }
    return 0;
}

int ReadScriptCode(FILE* fp, std::vector<std::string>& lines)
{
    TaskIn in;
    if (!OpenIn(fp, in)) return -1;
    return ReadScript(in, lines);
}

// ------------------------------------------------------------------ header

int SaveTaskJobInfo(const TaskJobInfo* info, FILE* fp)
{
    size_t nMats = info->Mats.size();
    // MatUsage and NozzleOffset run parallel to Mats and are stored inside the same record, so
    // each needs exactly one entry per material.
    if (info->PrinterTypes.size() > 256 || info->PrinterModels.size() > 256 || nMats < 1 || nMats > 256 ||
        info->MatUsage.size() != nMats || info->NozzleOffset.size() != nMats) {
        std::printf("Task header can't be stored: bad list sizes\n");
        return -1;
    }
    // Values the reader refuses are not written either.
    if (info->nVersion <= 101 || !(info->dNozzleDia >= 0.001f && info->dNozzleDia <= 10.0f) ||
        info->nLayerNum < 1 || info->nLayerNum > 100000 ||
        !(info->dLayerThick >= 0.001f && info->dLayerThick <= 100.0f)) {
        std::printf("Task header can't be stored: version, nozzle, layer count or thickness out of range\n");
        return -1;
    }
    // The fixed part is 4 bytes of version, two 64-byte names, 6 integers and 11 floats, which
    // makes 200 bytes. The count of printer types follows at offset 200 and brings the first write
    // to 204.
    unsigned char b[204];
    PutI32(b, info->nVersion);
    std::memcpy(b + 4, info->JobName, 64);
    std::memcpy(b + 68, info->UserName, 64);
    const int32_t ints[6] = {info->nReserved[0], info->nReserved[1], info->nReserved[2],
                             info->nTag, int32_t(info->nPrintMode), info->nLayerNum};
    for (int i = 0; i < 6; ++i) PutI32(b + 132 + 4 * i, ints[i]);
    const float fl[11] = {info->dLayerThick, info->dPathWidth, info->dSpare, info->dPrintTime, info->dNozzleDia,
                          info->dSizeX[0], info->dSizeX[1], info->dSizeY[0], info->dSizeY[1],
                          info->dSizeZ[0], info->dSizeZ[1]};
    for (int i = 0; i < 11; ++i) PutF32(b + 156 + 4 * i, fl[i]);
    PutI32(b + 200, int32_t(info->PrinterTypes.size()));
    if (!WriteAll(fp, b, 204)) return -1;
    for (int32_t id : info->PrinterTypes) {
        PutI32(b, id);
        if (!WriteAll(fp, b, 4)) return -1;
    }
    PutI32(b, int32_t(info->PrinterModels.size()));
    if (!WriteAll(fp, b, 4)) return -1;
    for (int32_t id : info->PrinterModels) {
        PutI32(b, id);
        if (!WriteAll(fp, b, 4)) return -1;
    }
    PutI32(b, int32_t(nMats));
    if (!WriteAll(fp, b, 4)) return -1;
    for (size_t i = 0; i < nMats; ++i) {
        std::memcpy(b, &info->Mats[i], 60);
        PutF32(b + 60, info->MatUsage[i]);
        size_t n = 64;
        // A material takes 60 bytes plus 4 for its usage, 64 in all, in version 102. Later
        // versions add 24 bytes for the nozzle offset. Only x, y and z are filled there, and the
        // memset keeps leftovers of b out of the other 12 bytes.
        if (info->nVersion > 102) {
            const CScanVector& o = info->NozzleOffset[i];
            std::memset(b + 64, 0, 24);
            PutF32(b + 64, o.x);
            PutF32(b + 68, o.y);
            PutF32(b + 72, o.z);
            n = 88;
        }
        if (!WriteAll(fp, b, n)) return -1;
    }
    return 0;
}

static int ReadHeader(TaskJobInfo* info, TaskIn& in)
{
    // The lists are filled with push_back below, so a TaskJobInfo that is used again must first
    // lose its old entries. A failed read leaves the fields read so far in place.
    info->PrinterTypes.clear();
    info->PrinterModels.clear();
    info->Mats.clear();
    info->MatUsage.clear();
    info->NozzleOffset.clear();

    unsigned char b[204];
    if (!in.Read(b, 132)) return 0;
    info->nVersion = GetI32(b);
    std::memcpy(info->JobName, b + 4, 64);
    std::memcpy(info->UserName, b + 68, 64);
    // The names come from the file as raw bytes and may fill all 64, so the last byte is forced to
    // zero.
    info->JobName[63] = 0;
    info->UserName[63] = 0;
    // The version decides how the rest is laid out, so it is tested after the first 132 bytes. The
    // version and both names are already in info when an older file is refused.
    if (info->nVersion <= 101) return 0;
    if (!in.Read(b, 68)) return 0;
    for (int i = 0; i < 3; ++i) info->nReserved[i] = GetI32(b + 4 * i);
    info->nTag = GetI32(b + 12);
    info->nPrintMode = uint32_t(GetI32(b + 16));
    info->nLayerNum = GetI32(b + 20);
    info->dLayerThick = GetF32(b + 24);
    info->dPathWidth = GetF32(b + 28);
    info->dSpare = GetF32(b + 32);
    info->dPrintTime = GetF32(b + 36);
    info->dNozzleDia = GetF32(b + 40);
    info->dSizeX[0] = GetF32(b + 44);
    info->dSizeX[1] = GetF32(b + 48);
    info->dSizeY[0] = GetF32(b + 52);
    info->dSizeY[1] = GetF32(b + 56);
    info->dSizeZ[0] = GetF32(b + 60);
    info->dSizeZ[1] = GetF32(b + 64);
    // These limits are the same as in SaveTaskJobInfo and must be changed in both places. The
    // negated form also refuses NaN.
    if (!(info->dNozzleDia >= 0.001f && info->dNozzleDia <= 10.0f)) return 0;
    if (info->nLayerNum < 1 || info->nLayerNum > 100000) return 0;
    if (!(info->dLayerThick >= 0.001f && info->dLayerThick <= 100.0f)) return 0;

    for (std::vector<int32_t>* list : {&info->PrinterTypes, &info->PrinterModels}) {
        if (!in.Read(b, 4)) return 0;
        int32_t n = GetI32(b);
        if (n < 0 || n > 256) return 0;
        for (int32_t i = 0; i < n; ++i) {
            if (!in.Read(b, 4)) return 0;
            list->push_back(GetI32(b));
        }
    }
    if (!in.Read(b, 4)) return 0;
    int32_t nMats = GetI32(b);
    if (nMats < 1 || nMats > 256) return 0;
    for (int32_t i = 0; i < nMats; ++i) {
        TaskMaterial mat;
        if (!in.Read(b, 64)) return 0;
        std::memcpy(&mat, b, 60);
        mat.Name[sizeof(mat.Name) - 1] = 0;
        CScanVector off;
        if (info->nVersion >= 103) {
            unsigned char o[24];
            if (!in.Read(o, 24)) return 0;
            off.x = GetF32(o);
            off.y = GetF32(o + 4);
            off.z = GetF32(o + 8);
        }
        info->Mats.push_back(mat);
        info->MatUsage.push_back(GetF32(b + 60));
        info->NozzleOffset.push_back(off);
    }
    return 1;
}

// Returns 1 on success and 0 on failure, the opposite sense of SaveTaskJobInfo, which returns 0 on
// success. Reading starts at the current position of fp.
int ReadTaskJobInfo(TaskJobInfo* info, FILE* fp)
{
    TaskIn in;
    if (!OpenIn(fp, in)) return 0;
    return ReadHeader(info, in);
}

// ------------------------------------------------------------------ layers

int CScanLayer::SaveToTaskFile(FILE* fp, int version)
{
    // A layer kept in its file has no points in memory, so they are read back for the time of the
    // save. Any pending transform is applied during that read, so the moved points are what gets
    // written.
    bool kept = m_nStoreMode == SCANLAYER_IN_FILE;
    if (kept && !ReadPathFromFile(READ_ALL)) {
        std::printf("Can't read layer data\n");
        return -2;
    }
    struct TempPaths {  // a kept layer frees the paths it read on every way out
        CScanLayer* l;
        bool kept;
        ~TempPaths() { if (kept) l->ReleaseTempPath(); }
    } temp{this, kept};

    int32_t nPath = int32_t(m_PathList.size());
    // The reader refuses a layer with no paths, so writing one would make the whole file
    // unreadable.
    if (nPath < 1 || m_PathList.size() > size_t(kMaxCount)) {
        std::printf("Layer without paths can't be stored\n");
        return -2;
    }
    if (version > 102) {
        if (SaveScriptCode(fp, m_SwitchCodes) || SaveScriptCode(fp, m_LayerHeadCodes) ||
            SaveScriptCode(fp, m_LayerTailCodes))
            return -2;
    }
    // Sized for the path record, the longer of the two. The layer record uses its first 28 bytes.
    unsigned char rec[kPathRec];
    const float hs = HeightScale(nPath);
    PutF32(rec, m_dHeight * hs);
    PutI32(rec + 4, m_nMaterial);
    PutI32(rec + 8, m_nExtruder);
    PutI32(rec + 12, m_nLayerFlag);
    PutF32(rec + 16, m_dPrintTime);
    PutF32(rec + 20, m_dMatUsage);
    PutI32(rec + 24, nPath);
    if (!WriteAll(fp, rec, kLayerRec)) return -2;

    unsigned char chunk[kChunk * kPoint24];
    Quant qx, qy, qz, qs;  // their step buffers serve every path of the layer
    for (const CScanPath* path : m_PathList) {
        // The path record is written with the material of the layer, so a path with another one
        // would be changed silently. The extruder may differ if the path has head codes of its own
        // or an extruder number of 100 or more.
        if (path->m_nMaterial != m_nMaterial ||
            !(m_nExtruder == path->m_nExtruder || !path->m_HeadCodes.empty() || path->m_nExtruder >= 100)) {
            std::printf("Path material or extruder differs from its layer's\n");
            return -3;
        }
        const std::vector<CScanVector>& pts = path->m_vecList;
        int32_t nPoint = int32_t(pts.size());
        // The bounds below start from pts[0] and the reader refuses a point count of 0, so an
        // empty path must not get past here.
        ORV_ASSERT(nPoint > 0 && pts.size() <= size_t(kMaxCount));
        if (version > 102) {
            if (SaveScriptCode(fp, path->m_HeadCodes) || SaveScriptCode(fp, path->m_TailCodes)) return -3;
        }
        PutI32(rec, path->m_nType);
        PutI32(rec + 4, int32_t(path->m_nFlag));
        PutF32(rec + 8, path->m_dHeight * HeightScale(nPath));
        PutI32(rec + 12, m_nMaterial);
        PutI32(rec + 16, path->m_nExtruder);
        PutF32(rec + 20, path->m_dSpeed);
        PutF32(rec + 24, path->m_dAcc);
        PutI32(rec + 28, path->m_nTemp);
        PutF32(rec + 32, path->m_dPrintTime);
        PutF32(rec + 36, path->m_dMatUsage);
        PutI32(rec + 40, nPoint);
        if (!WriteAll(fp, rec, kPathRec)) return -3;

        if (version < 104) {
            const float sx = CoordScale(nPath), sy = CoordScale(nPath), sz = CoordScale(nPoint);
            // A path of 600 points goes out in chunks of 256, 256 and 88. These versions store
            // plain floats, so nothing is lost to quantisation.
            for (int32_t i = 0; i < nPoint; i += kChunk) {
                int32_t n = std::min(kChunk, nPoint - i);
                unsigned char* p = chunk;
                for (int32_t k = 0; k < n; ++k, p += kPoint24) {
                    const CScanVector& v = pts[size_t(i + k)];
                    PutF32(p, v.x * sx);
                    PutF32(p + 4, v.y * sy);
                    PutF32(p + 8, v.z * sz);
                    PutF32(p + 12, v.extrude);
                    PutF32(p + 16, v.speed);
                    PutI32(p + 20, int32_t(v.flag));
                }
                if (!WriteAll(fp, chunk, size_t(n) * kPoint24)) return -3;
            }
            continue;
        }

        CScanVector mn = pts[0], mx = pts[0];
        uint32_t flags = 0;
        for (const CScanVector& v : pts) {
            mn.x = std::min(mn.x, v.x);
            mx.x = std::max(mx.x, v.x);
            mn.y = std::min(mn.y, v.y);
            mx.y = std::max(mx.y, v.y);
            mn.z = std::min(mn.z, v.z);
            mx.z = std::max(mx.z, v.z);
            mn.extrude = std::min(mn.extrude, v.extrude);
            mx.extrude = std::max(mx.extrude, v.extrude);
            mn.speed = std::min(mn.speed, v.speed);
            mx.speed = std::max(mx.speed, v.speed);
            flags |= v.flag;
        }
        // Points have a single byte for the flag from version 104 on. The OR of all flags shows
        // whether any point uses a higher bit, and the save fails rather than dropping it.
        if (flags & 0xFFFFFF00u) {  // possible in points read from a version-102/103 file
            std::printf("Point flags don't fit in 8 bits\n");
            return -3;
        }
        float eRange = mx.extrude - mn.extrude;
        float seen = s_MaxExtrudeRange.load();
        // A failed exchange loads the current maximum into seen, so the loop ends once this thread
        // has stored its value or another has stored one at least as large.
        while (eRange > seen && !s_MaxExtrudeRange.compare_exchange_weak(seen, eRange)) {
        }
        // After a successful exchange seen still holds the old maximum, so the message appears
        // only when this path raised it.
        if (eRange > seen) std::printf("   @@@@@@   max A: %g   @@@\n", double(eRange));

        // Points read from a quantised file are written back with the same integers where they
        // still lie on the old grid, so repeated loading and saving does not make them drift. Each
        // quantity decides for itself: a path moved only in z can keep its grids for x, y and
        // speed. The axis numbers 0 to 3 must match the order of m_GridLo, m_GridStep and the
        // pins.
        const bool g = path->m_bFileGrid;
        const float* gl = path->m_GridLo;
        const float* gs = path->m_GridStep;
        const CScanPath& P = *path;
        if (!g || !qx.InitGrid(gl[0], gs[0], 0, P, [](const CScanVector& v) { return v.x; })) qx.Init(mn.x, mx.x);
        if (!g || !qy.InitGrid(gl[1], gs[1], 1, P, [](const CScanVector& v) { return v.y; })) qy.Init(mn.y, mx.y);
        if (!g || !qz.InitGrid(gl[2], gs[2], 2, P, [](const CScanVector& v) { return v.z; })) qz.Init(mn.z, mx.z);
        if (!g || !qs.InitGrid(gl[3], gs[3], 3, P, [](const CScanVector& v) { return v.speed; }))
            qs.Init(mn.speed, mx.speed);
        unsigned char block[kPointBlock];
        // Four low values come first, then four steps. The reader takes the steps from offset 16.
        const float bv[8] = {qx.lo, qy.lo, qz.lo, qs.lo, qx.step, qy.step, qz.step, qs.step};
        for (int k = 0; k < 8; ++k) PutF32(block + 4 * k, bv[k]);
        if (!WriteAll(fp, block, kPointBlock)) return -3;
        for (int32_t i = 0; i < nPoint; i += kChunk) {
            int32_t n = std::min(kChunk, nPoint - i);
            unsigned char* p = chunk;
            for (int32_t k = 0; k < n; ++k, p += kPoint13) {
                // The index over the whole path, which Q needs to find the stored step of a grid.
                const size_t at = size_t(i + k);
                const CScanVector& v = pts[at];
                PutU16(p, qx.Q(at, v.x));
                PutU16(p + 2, qy.Q(at, v.y));
                PutU16(p + 4, qz.Q(at, v.z));
                // Extrusion is stored as a full float and is not quantised, so it comes back
                // exactly. The 13 bytes are three 2-byte coordinates, 4 bytes of extrusion, 2 of
                // speed and 1 of flag.
                PutF32(p + 6, v.extrude);
                PutU16(p + 10, qs.Q(at, v.speed));
                p[12] = uint8_t(v.flag);
            }
            if (!WriteAll(fp, chunk, size_t(n) * kPoint13)) return -3;
        }
    }
    return 0;
}

// Returns 1 on success and 0 on failure. A failure part way leaves the paths read so far in the
// layer. On success the file stands right behind the layer, and __ReadTaskFile relies on this to
// find the next one.
int CScanLayer::ReadPathFromFile(ReadMode mode)
{
    // A layer always lies behind the header, so position 0 can only mean that none was set.
    if (!m_pFile || m_nFilePos <= 0) return 0;
    ReleasePath();
    ResetCache();
    bool identity = true;
    for (int i = 0; i < 9; ++i) identity = identity && m_Transform[i] == kIdentity[i];
    const bool kept = m_nStoreMode == SCANLAYER_IN_FILE;
    const bool transform = kept && !identity;
    // While a task is loaded, a kept layer needs only its records read and its end found, so its
    // points are skipped. READ_ALL brings in the points in either store mode.
    const bool keepPoints = !(mode == READ_LOAD && kept);

    if (fseeko(m_pFile, off_t(m_nFilePos), SEEK_SET) != 0) return 0;
    TaskIn in;
    if (!OpenIn(m_pFile, in)) return 0;
    ORV_ASSERT(m_nVersion > 0);
    const int version = m_nVersion;

    if (version > 102) {
        // ReadScript returns 0 on success, so any nonzero result ends the read.
        if (ReadScript(in, m_SwitchCodes) || ReadScript(in, m_LayerHeadCodes) || ReadScript(in, m_LayerTailCodes))
            return 0;
    }
    unsigned char rec[kPathRec];
    if (!in.Read(rec, kLayerRec)) return 0;
    int32_t nPath = GetI32(rec + 24);
    if (nPath < 1 || nPath > kMaxCount) return 0;
    m_dHeight = GetF32(rec) / HeightScale(nPath);
    m_nMaterial = GetI32(rec + 4);
    m_nExtruder = GetI32(rec + 8);
    m_nLayerFlag = GetI32(rec + 12);
    m_dPrintTime = GetF32(rec + 16);
    m_dMatUsage = GetF32(rec + 20);
    // A transform pending on a kept layer moves its heights as well.
    if (transform) m_dHeight += m_Transform[8];

    const size_t pointSize = version < 104 ? kPoint24 : kPoint13;
    const int64_t blockSize = version < 104 ? 0 : int64_t(kPointBlock);
    unsigned char chunk[kChunk * kPoint24];
    for (int32_t ip = 0; ip < nPath; ++ip) {
        CScanPath* path = new CScanPath;
        m_PathList.push_back(path);  // owned by the layer from here on
        if (version > 102) {
            if (ReadScript(in, path->m_HeadCodes) || ReadScript(in, path->m_TailCodes)) return 0;
        }
        if (!in.Read(rec, kPathRec)) return 0;
        path->m_nType = GetI32(rec);
        path->m_nFlag = uint32_t(GetI32(rec + 4));
        path->m_dHeight = GetF32(rec + 8) / HeightScale(nPath);
        if (transform) path->m_dHeight += m_Transform[8];
        path->m_nMaterial = GetI32(rec + 12);
        path->m_nExtruder = GetI32(rec + 16);
        path->m_dSpeed = GetF32(rec + 20);
        path->m_dAcc = GetF32(rec + 24);
        path->m_dAcc2 = path->m_dAcc;
        path->m_nTemp = GetI32(rec + 28);
        path->m_dPrintTime = GetF32(rec + 32);
        path->m_dMatUsage = GetF32(rec + 36);
        int32_t nPoint = GetI32(rec + 40);
        if (nPoint < 1 || nPoint > kMaxCount) return 0;
        // The rest of the file must hold the points before room is made.
        if (int64_t(nPoint) * int64_t(pointSize) + blockSize > in.Left()) return 0;
        if (!keepPoints) {
            if (!in.Skip(int64_t(nPoint) * int64_t(pointSize) + blockSize)) return 0;
            continue;
        }
        path->m_vecList.reserve(size_t(nPoint));

        float lo[4] = {0, 0, 0, 0}, step[4] = {0, 0, 0, 0};
        if (version >= 104) {
            unsigned char block[kPointBlock];
            if (!in.Read(block, kPointBlock)) return 0;
            for (int k = 0; k < 4; ++k) {
                lo[k] = GetF32(block + 4 * k);
                step[k] = GetF32(block + 16 + 4 * k);
                path->m_GridLo[k] = lo[k];
                path->m_GridStep[k] = step[k];
            }
            // Transformed points no longer lie on the steps stored in the file, so the grid is
            // given up and a later save works out a new one.
            path->m_bFileGrid = !transform;
        }
        const float sx = CoordScale(nPath), sy = CoordScale(nPath), sz = CoordScale(nPoint);
        for (int32_t i = 0; i < nPoint; i += kChunk) {
            int32_t n = std::min(kChunk, nPoint - i);
            if (!in.Read(chunk, size_t(n) * pointSize)) return 0;
            const unsigned char* p = chunk;
            for (int32_t k = 0; k < n; ++k, p += pointSize) {
                CScanVector v;
                if (version < 104) {
                    v.x = GetF32(p) / sx;
                    v.y = GetF32(p + 4) / sy;
                    v.z = GetF32(p + 8) / sz;
                    v.extrude = GetF32(p + 12);
                    v.speed = GetF32(p + 16);
                    v.flag = uint32_t(GetI32(p + 20));
                } else {
                    const uint16_t q[4] = {GetU16(p), GetU16(p + 2), GetU16(p + 4), GetU16(p + 10)};
                    v.x = Dequant(q[0], step[0], lo[0]);
                    v.y = Dequant(q[1], step[1], lo[1]);
                    v.z = Dequant(q[2], step[2], lo[2]);
                    v.extrude = GetF32(p + 6);
                    v.speed = Dequant(q[3], step[3], lo[3]);
                    v.flag = p[12];
                    if (path->m_bFileGrid) {
                        // The steps the writer would not find again from the values.
                        const float val[4] = {v.x, v.y, v.z, v.speed};
                        for (int a = 0; a < 4; ++a) {
                            // Several steps can decode to the same float when the step is finer
                            // than float precision. With lo = 1000 and step = 0.00001, step 1
                            // decodes to 1000, for which GridStepOf finds step 0. A pin then
                            // records the 1, so that a save writes the same integer again.
                            if (step[a] > 0.0f && GridStepOf(val[a], lo[a], step[a]) != int32_t(q[a]))
                                path->m_GridPins.push_back({uint32_t(i + k), q[a], uint8_t(a)});
                        }
                    }
                }
                if (transform) {
                    // Both old values are copied first because v.x is overwritten before v.y is
                    // worked out from it.
                    float x = v.x, y = v.y;
                    const float* m = m_Transform;
                    v.x = m[0] * x + m[3] * y + m[6];
                    v.y = m[1] * x + m[4] * y + m[7];
                    v.z += m[8];
                }
                // Must come after the transform, so that the box covers the points as they are
                // kept.
                AddToBox(v);
                path->m_vecList.push_back(v);
            }
        }
    }
    // When the points were skipped the first path is empty, and the head point is left as it was.
    if (!m_PathList.empty() && !m_PathList.front()->m_vecList.empty())
        m_HeadPoint = m_PathList.front()->m_vecList.front();
    return 1;
}

// -------------------------------------------------------------------- task

namespace {

bool LayerInsideHeader(CScanLayer* layer, const TaskJobInfo& info)
{
    float mn[3], mx[3];
    layer->GetBoundBox(mn, mx);
    if (!(mn[0] < 1e9f)) return true;  // no point
    const float* lo[3] = {&info.dSizeX[0], &info.dSizeY[0], &info.dSizeZ[0]};
    for (int i = 0; i < 3; ++i) {
        // Each side may be exceeded by 0.1, so a header range of 0 to 200 accepts points from -0.1
        // to 200.1. The negated test also turns down NaN.
        if (!(mn[i] >= lo[i][0] - 0.1f && mx[i] <= lo[i][1] + 0.1f)) return false;
    }
    return true;
}

}  // namespace

// Records what the layers looked like right after a complete read, together with the box from the
// header. LayersAsRead compares against this later, and must walk the two models in the same
// order.
void CPrintTask::NoteReadLayers()
{
    m_ReadLayers.clear();
    for (CScanModel* m : {&m_ScanModel, &m_AuxiModel}) {
        for (CScanLayer* l : m->m_LayerList) {
            ReadLayer r{l, l->m_nStoreMode == CScanLayer::SCANLAYER_IN_FILE, {0, 0, 0}, {0, 0, 0}};
            // The points of a kept layer are not in memory at this time, so no box is taken and
            // its entry stays zero.
            if (!r.kept) l->GetBoundBox(r.min, r.max);
            m_ReadLayers.push_back(r);
        }
    }
    const TaskJobInfo& t = m_TaskInfo;
    const float box[6] = {t.dSizeX[0], t.dSizeX[1], t.dSizeY[0], t.dSizeY[1], t.dSizeZ[0], t.dSizeZ[1]};
    std::copy(std::begin(box), std::end(box), std::begin(m_FileBox));
    m_bFileBox = true;
}

// Tells whether the header box of the file still fits the layers. It does not look for every
// change: points edited without changing the box of their layer pass, which is enough because only
// the box is reused. Added, removed, replaced or reordered layers give false.
bool CPrintTask::LayersAsRead()
{
    if (!m_bFileBox) return false;
    auto r = m_ReadLayers.begin();
    for (CScanModel* m : {&m_ScanModel, &m_AuxiModel}) {
        for (CScanLayer* l : m->m_LayerList) {
            if (r == m_ReadLayers.end() || r->layer != l) return false;
            const bool kept = l->m_nStoreMode == CScanLayer::SCANLAYER_IN_FILE;
            if (kept != r->kept) return false;
            if (kept) {
                // Its points come from the file, moved by what is pending.
                if (!std::equal(std::begin(l->m_Transform), std::end(l->m_Transform), std::begin(kIdentity)))
                    return false;
            } else {
                float mn[3], mx[3];
                l->GetBoundBox(mn, mx);
                // Compared exactly, since an untouched layer gives the very same floats.
                if (!std::equal(mn, mn + 3, r->min) || !std::equal(mx, mx + 3, r->max)) return false;
            }
            ++r;
        }
    }
    // Entries left over mean that layers were removed from the end.
    return r == m_ReadLayers.end();
}

int32_t CPrintTask::SaveTaskFile(const char* path, int version)
{
    if (!path || !*path || version < 102) return -1;
    m_TaskInfo.nVersion = version;
    // Has to run before the box of the file is put back, or its result would replace that box
    // again. With the layers unchanged, the saved header then carries the same six values as the
    // file that was read.
    UpdateBoundBox();
    if (LayersAsRead()) {
        TaskJobInfo& t = m_TaskInfo;
        float* box[6] = {&t.dSizeX[0], &t.dSizeX[1], &t.dSizeY[0], &t.dSizeY[1], &t.dSizeZ[0], &t.dSizeZ[1]};
        for (int i = 0; i < 6; ++i) *box[i] = m_FileBox[i];
    }

    // Written under a temporary name and renamed when complete, so a failed
    // save never leaves a half file under the target name (and a task kept in
    // its own file can be saved over it).
    CSafeFile out;
    if (!out.Open(path)) {
        std::cout << "SaveTaskFile() Error:-1   " << out.Error() << "\n";
        return -1;
    }
    FILE* fp = out.File();

    // The parameter block is written as the plain memory image of PrintTaskParam, and the reader
    // expects the same size. Any change to that struct changes the file format.
    bool ok = SaveTaskJobInfo(&m_TaskInfo, fp) == 0 && WriteAll(fp, &m_TaskParam, sizeof(PrintTaskParam));
    if (ok && version > 102)
        ok = SaveScriptCode(fp, m_ScanModel.m_StartCodes) == 0 && SaveScriptCode(fp, m_ScanModel.m_EndCodes) == 0;
    const CScanModel* models[2] = {&m_ScanModel, &m_AuxiModel};
    // Version 102 has no list of auxiliary layers, not even a count of 0, so only the first model
    // is written.
    for (int k = 0; k < (version > 102 ? 2 : 1) && ok; ++k) {
        unsigned char b[4];
        PutI32(b, int32_t(models[k]->m_LayerList.size()));
        ok = WriteAll(fp, b, 4);
        for (CScanLayer* l : models[k]->m_LayerList) {
            if (!ok) break;
            ok = l->SaveToTaskFile(fp, version) == 0;
        }
    }
    // Called after success and failure alike, with the flag telling which it was. The result -2
    // therefore covers both a failed write and a failed commit.
    if (!out.Commit(!ok)) {
        return -2;
    }
    return 1;
}

int32_t CPrintTask::ReadTaskFile(const char* path, int headerOnly, int* cancel, int* progress)
{
    CloseModelFile();
    FILE* fp = path ? FOpenRegularFile(path, "rb") : nullptr;
    if (!fp) return 0;
    int32_t r = __ReadTaskFile(fp, headerOnly, cancel, progress);
    // Kept layers read their points from this FILE later on, so it stays open and the task holds
    // on to it. In all other cases it is closed below.
    if (r == 1 && m_bKeepInFile && !headerOnly) {
        m_pTaskFile = fp;
        return 1;
    }
    // The layers must not point at the closed file.
    for (CScanModel* m : {&m_ScanModel, &m_AuxiModel})
        for (CScanLayer* l : m->m_LayerList)
            if (l->m_pFile == fp) l->m_pFile = nullptr;
    // Layers of a partly read task remain in their lists. With m_pFile null, ReadPathFromFile
    // returns 0 for them and does not touch the closed file.
    std::fclose(fp);
    return r;
}

int32_t CPrintTask::__ReadTaskFile(FILE* fp, int headerOnly, int* cancel, int* progress)
{
    m_ScanModel.ReleaseLayer();
    m_AuxiModel.ReleaseLayer();
    // The task may already hold this very file, which must then stay open for the read that
    // follows.
    if (m_pTaskFile != fp) CloseModelFile();
    m_pTaskFile = nullptr;
    // Cleared at the start and set again only by NoteReadLayers after a full read. After a failed
    // or header-only read, SaveTaskFile thus uses the box it has worked out itself.
    m_bFileBox = false;
    m_ReadLayers.clear();

    TaskIn in;
    if (!OpenIn(fp, in) || !ReadHeader(&m_TaskInfo, in)) {
        std::printf("Can't read taks info\n");
        return 0;
    }
    if (!in.Read(&m_TaskParam, sizeof(PrintTaskParam))) {
        std::printf("can't read print param\n");
        return 0;
    }
    if (headerOnly) return 1;
    const int version = m_TaskInfo.nVersion;
    if (version > 102) {
        if (ReadScript(in, m_ScanModel.m_StartCodes) || ReadScript(in, m_ScanModel.m_EndCodes)) {
            std::printf("Can't read task scripts\n");
            return 0;
        }
    }
    unsigned char b[4];
    if (!in.Read(b, 4)) {
        std::printf("Can't read layer number\n");
        return 0;
    }
    // No room is made ahead for this count. If it is too large for the file, the loop ends with a
    // failed layer read at the end of the data.
    const int32_t nLayer = GetI32(b);
    for (int32_t i = 0; i < nLayer; ++i) {
        if (cancel && *cancel == 1) {
            std::printf("Task reading cancelled\n");
            return 0;
        }
        // Layer 3 of 40 reports 300 / 40 = 7. The value stays below 100 even for the last layer,
        // and the 64-bit product can't overflow.
        if (progress) *progress = int(int64_t(i) * 100 / nLayer);
        // The layer stores its position as a 32-bit integer, so each layer has to start within the
        // first 2 GiB of the file.
        if (in.pos > INT32_MAX) {
            std::printf("Can't read layer data\n");
            return 0;
        }
        CScanLayer* layer = new CScanLayer;
        m_ScanModel.m_LayerList.push_back(layer);  // kept even when its read fails
        layer->SetPosInFile(fp, int32_t(in.pos));
        // The store mode and the version must be set before the read, which uses them to decide
        // whether to skip the points and how the records are laid out.
        layer->m_nStoreMode = m_bKeepInFile ? CScanLayer::SCANLAYER_IN_FILE : CScanLayer::SCANLAYER_IN_MEM;
        layer->m_nVersion = version;
        // The layer reads through a TaskIn of its own, which leaves the position in this one out
        // of date. OpenIn takes it again from fp, which now stands at the start of the next layer.
        if (!layer->ReadPathFromFile(CScanLayer::READ_LOAD) || !OpenIn(fp, in)) {
            std::printf("Can't read layer data\n");
            return 0;
        }
        // The points of a kept layer were skipped, so there is nothing to compare with the task
        // box. The check is made only for layers held in memory.
        if (m_bKeepInFile) {
            layer->ReleaseTempPath();
        } else if (version >= 105 && !LayerInsideHeader(layer, m_TaskInfo)) {
            std::printf("Layer lies outside the task box\n");
            return 0;
        }
    }
    if (version < 103) {
        NoteReadLayers();
        return 1;
    }
    if (!in.Read(b, 4)) {
        std::printf("Can't read auxi layer number!\n");
        return 0;
    }
    const int32_t nAux = GetI32(b);
    for (int32_t i = 0; i < nAux; ++i) {
        if (in.pos > INT32_MAX) {
            std::printf("Can't read auxi layer data\n");
            return 0;
        }
        CScanLayer* layer = new CScanLayer;
        m_AuxiModel.m_LayerList.push_back(layer);
        layer->SetPosInFile(fp, int32_t(in.pos));
        layer->m_nVersion = version;
        // READ_ALL loads the points of auxiliary layers even when the main layers are kept in the
        // file. This loop neither checks cancel nor reports progress.
        if (!layer->ReadPathFromFile(CScanLayer::READ_ALL) || !OpenIn(fp, in)) {
            std::printf("Can't read auxi layer data\n");
            return 0;
        }
        if (version >= 105 && !LayerInsideHeader(layer, m_TaskInfo)) {
            std::printf("Layer lies outside the task box\n");
            return 0;
        }
    }
    // Reached only when every layer of both models has been read, so the noted state always
    // describes a complete task.
    NoteReadLayers();
    return 1;
}
