// Job assembly.
#include "toolpath/ctask.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/orvassert.h"

namespace {

// The decimal number of a printer's model ID text (0 when it holds none).
int ModelIdNumber(const char* text, size_t size)
{
    char buf[64];
    // At most 63 characters are taken, which leaves room for the terminator and keeps strtol
    // within the copy even when the field is full and has no NUL.
    const size_t n = std::min(size, sizeof buf - 1);
    size_t i = 0;
    for (; i < n && text[i]; ++i) buf[i] = text[i];
    buf[i] = '\0';
    errno = 0;
    const long v = std::strtol(buf, nullptr, 10);
    // Where long has 64 bits, strtol accepts values an int cannot hold, so the range is tested as
    // well as errno; 3000000000 gives 0.
    if (errno != 0 || v > 2147483647L || v < -2147483647L - 1) return 0;
    return int(v);
}

bool Contains(const std::vector<int32_t>& list, int32_t v)
{
    return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

CTask::CTask() = default;

CTask::~CTask()
{
    // Only this one task is owned; those in the lists passed to the methods stay the caller's.
    delete m_pTask;
}

void CTask::SetQMPrintInfo(const tag_QMPrint* printer)
{
    m_PrintInfo = *printer;
    m_GenRaft.SetPrinter(*printer);
}

// An empty list leaves the box inverted, minimum 1e10 and maximum -1e10.
void CTask::GetTotalBoxInTaskInfo(const std::list<CPrintTask*>& printTasks, float minP[3], float maxP[3]) const
{
    for (int i = 0; i < 3; ++i) {
        minP[i] = 10000000000.0f;
        maxP[i] = -10000000000.0f;
    }
    for (const CPrintTask* t : printTasks) {
        const float* lo[3] = {&t->m_TaskInfo.dSizeX[0], &t->m_TaskInfo.dSizeY[0], &t->m_TaskInfo.dSizeZ[0]};
        for (int i = 0; i < 3; ++i) {
            minP[i] = std::min(minP[i], lo[i][0]);
            maxP[i] = std::max(maxP[i], lo[i][1]);
        }
    }
}

// The tests run in a fixed order and the first failure decides the code. The tasks' boxes are
// refreshed on the way, and PlaceTask relies on that.
int CTask::CanPrint(std::list<CPrintTask*>& printTasks)
{
    if (printTasks.empty()) return -1009;
    const tag_QMPrint& pr = m_PrintInfo;
    const int mat1 = pr.nMat1ID;
    const int mat2 = pr.nMat2ID;
    const int modelNumber = ModelIdNumber(pr.ModelID, sizeof(pr.ModelID));
    const int machineType = pr.nMachineType;

    const CPrintTask* first = printTasks.front();
    const bool twoMat = (first->m_TaskInfo.nPrintMode & PRINTMODE_TWO_MATERIAL) != 0;
    if (twoMat && pr.nNozzleNum < 2) return -1012;

    for (CPrintTask* t : printTasks) t->UpdateBoundBox();
    float mn[3], mx[3];
    GetTotalBoxInTaskInfo(printTasks, mn, mx);
    // Extents are compared, not positions: on a platform from 0 to 200, a box from 150 to 250
    // passes, since PlaceTask can still shift it.
    if (mx[0] - mn[0] > pr.dPlatMaxX - pr.dPlatMinX || mx[1] - mn[1] > pr.dPlatMaxY - pr.dPlatMinY ||
        mx[2] - mn[2] > pr.dHeightLimit)
        return -1004;

    double total1 = 0.0, total2 = 0.0;
    bool purge = false, thickDiffers = false;
    const float refThick = first->m_TaskInfo.dLayerThick;
    for (const CPrintTask* t : printTasks) {
        const TaskJobInfo& ti = t->m_TaskInfo;
        // An empty list of types or models accepts any printer.
        if (!ti.PrinterTypes.empty() && !Contains(ti.PrinterTypes, modelNumber)) return -1002;
        if (!ti.PrinterModels.empty() && !Contains(ti.PrinterModels, machineType)) return -1003;
        if (((ti.nPrintMode & PRINTMODE_TWO_MATERIAL) != 0) != twoMat) return -1012;
        // The extra 1e-6 absorbs float rounding at the limit: 0.41 against 0.40 passes, 0.42 does
        // not.
        if (std::fabs(double(ti.dNozzleDia) - pr.dNozzleDia) > 0.01 + 1e-6) return -1000;
        if (ti.Mats.empty() || ti.Mats[0].nMatID != mat1) return -1001;
        if (twoMat) {
            if (ti.Mats.size() < 2 || ti.Mats[1].nMatID != mat2) return -1011;
            if (!ti.MatUsage.empty()) total1 += ti.MatUsage[0];
            if (ti.MatUsage.size() > 1) total2 += ti.MatUsage[1];
        } else {
            // With one material, every usage entry draws on the first spool.
            for (float u : ti.MatUsage) total1 += u;
        }
        if (!t->m_AuxiModel.m_LayerList.empty()) purge = true;
        if (std::fabs(double(ti.dLayerThick) - double(refThick)) > 0.001 + 1e-6) thickDiffers = true;
    }
    if (purge && thickDiffers && twoMat) return -1013;
    if (total1 > (pr.dMat1Amount - pr.dMat1Used) * 1000.0) return -901;
    // A second usage of up to 0.1 is let through even when nothing is left of that material.
    if (total2 > 0.1 && total2 > (pr.dMat2Amount - pr.dMat2Used) * 1000.0) return -907;
    return 0;
}

int CTask::PlaceTask(std::list<CPrintTask*>& printTasks)
{
    const tag_QMPrint& pr = m_PrintInfo;
    float mn[3], mx[3];
    GetTotalBoxInTaskInfo(printTasks, mn, mx);
    if (mx[0] - mn[0] > pr.dPlatMaxX - pr.dPlatMinX || mx[1] - mn[1] > pr.dPlatMaxY - pr.dPlatMinY ||
        mx[2] - mn[2] > pr.dBuildHeight)
        return -1004;
    // The comparisons are strict, so a box that touches a platform edge is centred too.
    if (mn[0] > pr.dPlatMinX && mn[1] > pr.dPlatMinY && mx[0] < pr.dPlatMaxX && mx[1] < pr.dPlatMaxY) return 0;
    // Platform 0 to 200 and box 150 to 250 give 100 - 200 = -100, so the box lands on 50 to 150. Z
    // stays as it is.
    const float d[3] = {float((pr.dPlatMinX + pr.dPlatMaxX) * 0.5 - (double(mn[0]) + mx[0]) * 0.5),
                        float((pr.dPlatMinY + pr.dPlatMaxY) * 0.5 - (double(mn[1]) + mx[1]) * 0.5), 0.0f};
    // One shift for all tasks keeps their positions relative to each other.
    for (CPrintTask* t : printTasks) {
        t->m_ScanModel.transfer(d);
        t->m_AuxiModel.transfer(d);
    }
    return 0;
}

int CTask::MakeJob(std::list<CPrintTask*>& printTasks, CPrintJob* outJob)
{
    ORV_ASSERT(!printTasks.empty());
    ORV_ASSERT(outJob);
    int rc = CanPrint(printTasks);
    if (rc != 0) return rc;
    rc = PlaceTask(printTasks);
    if (rc != 0) return rc;

    CPrintTask* extra = new CPrintTask;
    const CPrintTask* first = printTasks.front();
    if (!first->m_TaskInfo.Mats.empty()) extra->m_TaskInfo.Mats.push_back(first->m_TaskInfo.Mats[0]);
    // The single usage slot must exist before entry 0 is reset below.
    extra->m_TaskInfo.MatUsage.assign(1, 0.0f);
    // A nonzero result means there is a task to print, which then passes to the caller through the
    // list.
    if (m_GenRaft.CreateRaft(printTasks, extra) != 0) {
        printTasks.push_back(extra);
        // The job adds up the time and usage of later tasks, so zeros keep this one out of those
        // sums.
        extra->m_TaskInfo.dPrintTime = 0.0f;
        extra->m_TaskInfo.MatUsage[0] = 0.0f;
    } else {
        delete extra;
    }
    // The job copies its settings from the first task added, so list order matters. It keeps the
    // pointers, so the tasks must outlive its writing.
    for (CPrintTask* t : printTasks) outJob->AddTaskandUpdateJobinfo(t);
    return 0;
}
