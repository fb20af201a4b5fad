/*
 * Hands out configurations per entity, making them on first request: the main one starts from the
 * general configuration, a sub-configuration from its entity's main one. Both live in std::map,
 * whose elements do not move on insertion, so a returned pointer stays valid while further entries
 * are added.
 */
#include "CDataDoc.h"

#include <cmath>

#include "ConfigManager.h"
#include "paramcontrol.h"

CDataDoc::CDataDoc(QObject* parent) : QObject(parent) {}

CDataDoc::~CDataDoc() = default;

void CDataDoc::InitDoc() {}

ParamTree* CDataDoc::GetEntityCurMainConfig(int nEntityID)
{
    if (nEntityID < 0) return nullptr;
    ParamTree& t = m_MainConfigs[nEntityID];
    // An empty root marks an entry that operator[] has just made; a tree emptied later is refilled
    // here in the same way.
    if (t.m_Root.empty()) t = ParamControl::Instance()->CfgManager().GetGeneralConfig();
    return &t;
}

ParamTree* CDataDoc::GetEntitySubConfig(int nEntityID, int nIdx)
{
    ParamTree* main = GetEntityCurMainConfig(nEntityID);
    if (!main || nIdx < 0) return nullptr;
    // Reached only with nIdx of 0 or more, so a negative index adds no sub-entry, though the call
    // above may already have made the main one.
    ParamTree& t = m_SubConfigs[{nEntityID, nIdx}];
    if (t.m_Root.empty()) t = *main;
    return &t;
}

double CDataDoc::GetLayerHeight(int, int)
{
    return -2147483648.0;
}

void CDataDoc::SetPickAngle(double a0, double a1)
{
    // Only the size of an angle counts: SetPickAngle(-15, 30) stores 15 and 30.
    m_PickAngles[0] = std::fabs(a0);
    m_PickAngles[1] = std::fabs(a1);
}

void CDataDoc::SelectEntifyInfo(int) {}
void CDataDoc::ElementInfo(int, int) {}
void CDataDoc::PreviewModeChanged() {}
void CDataDoc::PickRegion(int, int, QVector<int>) {}
void CDataDoc::ReleaseEntityData(QVector<int>) {}
