/*
 * Turns the replies the core sends through the root into lines of one log, in the order they
 * arrive, so that tests can compare them as text or count them by prefix with Count().
 */
#include "cmdfixture.h"

RootDouble::RootDouble()
{
    auto add = [this](const QString& s) { log << s; };
    connect(this, &RootDouble::cmdList, [add](QString s) { add("cmdList(" + s + ")"); });
    connect(this, &RootDouble::openWithFilter,
            [add](QString f, QString k) { add("openWithFilter(" + f + "," + k + ")"); });
    connect(this, &RootDouble::saveWithFilter,
            [add](QString f, QString k) { add("saveWithFilter(" + f + "," + k + ")"); });
    connect(this, &RootDouble::add2RecentFiles, [add](QString p) { add("add2RecentFiles(" + p + ")"); });
    // The parameter is dropped, so the entry is the bare word.
    connect(this, &RootDouble::docStarted, [add](QString) { add("docStarted"); });
    connect(this, &RootDouble::uiCmd, [add](QString c) { add("uiCmd(" + c + ")"); });
}

int RootDouble::Count(const QString& prefix) const
{
    int n = 0;
    for (const QString& s : log)
        if (s.startsWith(prefix)) ++n;
    return n;
}
