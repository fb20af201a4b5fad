#include "CDataDoc.h"

CDataDoc::CDataDoc(QObject* parent) : QObject(parent) {}

CDataDoc::~CDataDoc() = default;

void CDataDoc::InitDoc() {}

void CDataDoc::SelectEntifyInfo(int) {}
void CDataDoc::ElementInfo(int, int) {}
void CDataDoc::PreviewModeChanged() {}
void CDataDoc::PickRegion(int, int, QVector<int>) {}
