// Input, normal repair and the timed view animations of the renderer.
// Until they are built, these keep the renderer's interface complete and do
// nothing.
#include "CDataRender.h"

typedef std::lock_guard<std::recursive_mutex> StateLock;

void CDataRender::onAnimating() {}
void CDataRender::Animat(int) {}

void CDataRender::StatisticNegativeSurf(UintVec&, std::vector<int>&, std::vector<int>&) {}
void CDataRender::CatchErrorNormal() {}
void CDataRender::FixNegativeSurfByImg(UintVec&) {}

void CDataRender::SetFixNormalCount(int nTimes, int nStep, QString fixParam)
{
    StateLock lock(m_StateMutex);
    m_nFixTimes = nTimes;
    m_nFixCount = 0;
    m_nFixStep = nStep;
    m_FixParam = fixParam;
}

void CDataRender::mousePressed(qreal, qreal, int, int, int) {}
void CDataRender::mouseMove(qreal, qreal, int, int, int) {}
void CDataRender::mouseRelease(qreal, qreal, int, int, int) {}
void CDataRender::mouseWheel(int, int, int) {}
void CDataRender::keyPressEvent(int, int) {}
