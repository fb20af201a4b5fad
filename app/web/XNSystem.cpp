/*
 * Passes on Qt's readable system name unchanged, for display, not comparison.
 */
#include "web/XNSystem.h"

#include <QSysInfo>

QString XNSystem::osVersion()
{
    return QSysInfo::prettyProductName();
}
