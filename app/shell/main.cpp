/*
 * Calls SetHeapGrowthStep before the application object exists, then runs the program.
 */
#include <QUrl>

#include "base/heap_growth.h"
#include "shell/TGuiApplication.h"

int main(int argc, char** argv)
{
    SetHeapGrowthStep();
    return RunOrvApplication(argc, argv, QUrl(QStringLiteral("qrc:///src/main.qml")));
}
