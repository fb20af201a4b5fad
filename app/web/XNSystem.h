// Facts about the computer the program runs on, for reports to the vendor's
// service. Static only.
#pragma once

#include <QObject>
#include <QString>

class XNSystem : public QObject {
    Q_OBJECT
public:
    // The operating system's product name and version as the platform shows
    // it (a distribution's pretty name, or the system's name and version).
    // Read afresh on every call.
    static QString osVersion();

private:
    XNSystem() = default;
};
