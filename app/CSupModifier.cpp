/*
 * Creates the single support model on first use, without a parent, and keeps it for the life of
 * the process.
 */
#include "CSupModifier.h"

CSupModifier* CSupModifier::Instance()
{
    static CSupModifier* const s_instance = new CSupModifier(nullptr);
    return s_instance;
}

CSupModifier::CSupModifier(QObject* parent) : QObject(parent) {}

void CSupModifier::SetCurSupIdx(int nEntityID)
{
    (void)nEntityID;
}
