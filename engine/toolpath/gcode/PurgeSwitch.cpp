// Nozzle switching and the purge tower: a layer group printed nozzle by
// nozzle, with each new nozzle priming itself on the tower first.
#include <cstdio>

#include "toolpath/gcode/GCode.h"
#include "base/orvassert.h"

namespace {

// First tower layer printed by the given nozzle, or null.
CScanLayer* FirstTowerLayerOf(CScanModel* tower, int nozzle)
{
    for (CScanLayer* l : tower->m_LayerList)
        if (l && l->m_nExtruder == nozzle) return l;
    return nullptr;
}

}  // namespace

// Layers in the group are taken to share one height: the first layer's height and index stand for
// all of them. Each nozzle's layers keep their given order, while the nozzles themselves are
// reordered to start with the one already in use.
int CPrintJob::GenNCCodeofLayers_MultiNozzle(std::vector<CScanLayer*>& layers)
{
    if (layers.empty()) return 0;
    const double h = layers.front()->m_dHeight;
    const int index = layers.front()->LayerIndex();

    std::vector<std::vector<CScanLayer*>> perNozzle(size_t(m_nNozzle > 0 ? m_nNozzle : 1));
    for (CScanLayer* l : layers) {
        const int n = l->m_nExtruder;
        // With m_nNozzle at 0 or below, this test rejects every layer, so the modulo further down
        // is never reached with a zero divisor.
        if (n < 0 || n >= m_nNozzle) {
            // A task file can carry any extruder number: such a layer is
            // left out of the job rather than stopping it.
            std::printf("GenNCCodeofLayers_MultiNozzle layer %d skipped, nozzleIdx out of range: %d\n",
                        l->LayerIndex(), n);
            continue;
        }
        perNozzle[size_t(n)].push_back(l);
    }

    // Starting from the loaded nozzle prints its layers before any switch. With three nozzles and
    // nozzle 2 current, the order is 2, 0, 1.
    const int start = m_nCurNozzle < 0 ? 0 : m_nCurNozzle;
    int changes = 0;
    for (int c = 0; c < m_nNozzle; ++c) {
        const int n = (start + c) % m_nNozzle;
        std::vector<CScanLayer*>& list = perNozzle[size_t(n)];
        if (list.empty()) continue;
        // The job's very first nozzle only gets its switch script. That does not count as a
        // change, so the tower can still receive its part for this height after the loop.
        if (m_nCurNozzle < 0) {
            RunSwitchCode(list.front()->m_SwitchCodes);
        } else if (m_nCurNozzle != n) {
            SwitchNozzle(m_nCurNozzle, n, list.front(), h);
            ++changes;
        }
        m_nCurNozzle = n;
        GenNCCodeofLayers_NoOpt(list, false);
        // A layer flagged with a prime line counts as a change too, which keeps the tower-only
        // pass below from running.
        if (list.front()->m_nLayerFlag & SCANLAYER_FLAG_PRIME_LINE) ++changes;
    }
    // Without a change the tower would gain nothing at this height and fall behind the part, so up
    // to m_nTowerEndLayer a switch from the nozzle to itself prints it.
    if (changes == 0 && index <= m_nTowerEndLayer) SwitchNozzle(m_nCurNozzle, m_nCurNozzle, nullptr, h);
    return 0;
}

// Prints the outgoing nozzle's tower part, then the incoming one's, with the switch script in
// between. When from equals to, another nozzle found on the tower plays the outgoing role, so the
// job makes a round trip and ends on the same nozzle.
int CPrintJob::SwitchNozzle(int from, int to, CScanLayer* layer, double height)
{
    ORV_ASSERT(!m_TaskList.empty());
    CScanModel* tower = &m_TaskList.front()->m_AuxiModel;

    int first = from;
    if (from == to) {
        first = -1;
        for (CScanLayer* l : tower->m_LayerList) {
            if (l && l->m_nExtruder != from) {
                first = l->m_nExtruder;
                RunSwitchCode(l->m_SwitchCodes);
                break;
            }
        }
    }
    // The switch script of the target nozzle: the given layer's when it is
    // that nozzle's, else the first tower layer's of that nozzle.
    auto runScriptOf = [&](int nozzle) {
        if (layer && layer->m_nExtruder == nozzle) {
            RunSwitchCode(layer->m_SwitchCodes);
        } else if (CScanLayer* t = FirstTowerLayerOf(tower, nozzle)) {
            RunSwitchCode(t->m_SwitchCodes);
        }
    };
    // Going from 1 to 0 runs the script first, so nozzle 1's tower part is printed with nozzle 0's
    // temperature.
    if (from == 1 && to == 0) {
        runScriptOf(0);
        PrintAuxiModel(tower, 1, 0, height);
    } else {
        PrintAuxiModel(tower, first, first, height);
        runScriptOf(to);
    }
    PrintAuxiModel(tower, to, to, height);
    // Counted only after both tower parts, so the two parts of one switch get the same feed and
    // speed factors.
    ++m_nSwitchCount;
    return 0;
}

// Relies on m_fLastAuxiHeight and m_nSwitchCount. The first part at a new height sets the
// thickness, and later parts at that height reuse it. After 0.4, height 0.6 gives 0.2 thick and a
// feed of 0.8 before the factors.
void CPrintJob::CalcAuxiFeedAndSpeed(double height, float* feed, float* speed)
{
    ORV_ASSERT(!m_TaskList.empty());
    const CPrintTask* first = m_TaskList.front();
    const bool noRaft = (m_JobInfo.nPrintMode & PRINTMODE_NO_RAFT) != 0;
    float thick;
    if (height > double(m_fLastAuxiHeight)) {
        // This value marks that no tower layer was printed yet, so there is no height to subtract
        // and the task's own thickness is used.
        if (m_fLastAuxiHeight == -2147483648.0f)
            thick = noRaft ? first->m_TaskInfo.dLayerThick : first->m_TaskParam.dRaftThick;
        else
            thick = float(height - double(m_fLastAuxiHeight));
        m_fAuxiLayerThick = thick;
        m_fLastAuxiHeight = float(height);
    } else {
        thick = m_fAuxiLayerThick;
    }

    // Tower extrusion is stored for a 0.25 mm layer.
    float f = thick * 4.0f;
    float v = 0.0f;
    const int i = m_nSwitchCount;
    const PrintTaskParam& p = first->m_TaskParam;
    if (noRaft) {
        if (i == 0) {
            f *= 1.5f;
            v = p.dRaftSpeed[0];
        }
    } else if (i == 0) {
        f *= p.dRaftExtrude[0] * 0.9f;
        v = p.dRaftSpeed[0];
    } else if (i == 1) {
        f *= 1.3f;
        v = p.dRaftSpeed[1];
    } else if (i == 2 || i == 3) {
        v = p.dRaftSpeed[i];
    }
    *feed = f;
    *speed = v;
}

int CPrintJob::PrintAuxiModel(CScanModel* tower, int nozzle, int tempNozzle, double height)
{
    if (!tower || tower->m_LayerList.empty()) return 0;

    CScanLayer* chosen = nullptr;
    // The early breaks need layers sorted by rising height. The last match up to height + 0.01
    // wins, or else the first match within 1 mm above. At height 0.4, matching layers at 0.2, 0.4
    // and 0.6 give 0.4.
    if (m_JobInfo.nVersion > 104) {
        for (CScanLayer* l : tower->m_LayerList) {
            if (!l) continue;
            if (double(l->m_dHeight) > height + 1.0) break;
            if (chosen && double(l->m_dHeight) > height + 0.01) break;
            if (l->m_nExtruder == nozzle) chosen = l;
        }
    } else {
        chosen = FirstTowerLayerOf(tower, nozzle);
    }
    if (!chosen) return 0;

    CScanLayer work;
    work.Copy(chosen);
    if (work.m_nStoreMode != CScanLayer::SCANLAYER_IN_MEM) {
        // The working copy holds its paths in memory from here on.
        if (!work.GetPathList()) work.ReleasePath();
        work.m_nStoreMode = CScanLayer::SCANLAYER_IN_MEM;
        work.m_pFile = nullptr;
    }

    if (nozzle != tempNozzle) {
        if (CScanLayer* t = FirstTowerLayerOf(tower, tempNozzle)) {
            std::list<CScanPath*>* paths = t->GetPathList();
            if (paths && !paths->empty()) work.ModifyTemperature(paths->front()->m_nTemp);
            if (t->m_nStoreMode != CScanLayer::SCANLAYER_IN_MEM) t->ReleaseTempPath();
        }
    }

    float feed = 0.0f, speed = 0.0f;
    // Called only once a layer is chosen, because it advances the stored tower height; a nozzle
    // without a tower layer leaves that height alone.
    CalcAuxiFeedAndSpeed(height, &feed, &speed);
    work.ModifyFeedSpeed(feed, speed);
    // The chosen layer may lie at another height, so it is shifted in z: a layer at 0.9 used for
    // height 0.4 gets -0.5.
    const float d[3] = {0.0f, 0.0f, float(height - double(work.m_dHeight))};
    work.Transfer(d);

    m_strCodeBuffer.AppendF(";Purge Tower @ %d layer, swtich nozzle from %d -> %d\n", chosen->LayerIndex(), nozzle,
                            tempNozzle);
    m_JobInfo.dPrintTime += ConvertPushCodeToCmd(m_strCodeBuffer, nullptr);

    std::vector<CScanLayer*> one = {&work};
    GenNCCodeofLayers_NoOpt(one, true);
    return 0;
}
