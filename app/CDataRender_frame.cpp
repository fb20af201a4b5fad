// Picking and snapshots of the renderer.
// Until they are built, these keep the renderer's interface complete and do
// nothing.
#include "CDataRender.h"

typedef std::lock_guard<std::recursive_mutex> StateLock;

void CDataRender::PickEntityByColor(UintVec&) {}

void CDataRender::ScreenShot(QString, QString, int, int, bool, std::vector<int>) {}

void CDataRender::ScreenShot(QString path, QString imgFormat, int nWidth, int nHeight, bool bTransparent)
{
    ScreenShot(path, imgFormat, nWidth, nHeight, bTransparent, std::vector<int>());
}

void CDataRender::ScreenShot(QString path, QString imgFormat, int nWidth, int nHeight)
{
    ScreenShot(path, imgFormat, nWidth, nHeight, false);
}

void CDataRender::GetLayerImages() {}
void CDataRender::PaintAndReadPickBuffer(UintVec&) {}
void CDataRender::PickThingByID(int, int, UintVec) {}
void CDataRender::PickAxisByID(int) {}


