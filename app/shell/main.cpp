#include <QUrl>

#include "shell/TGuiApplication.h"

int main(int argc, char** argv)
{
    return RunOrvApplication(argc, argv, QUrl(QStringLiteral("qrc:///src/main.qml")));
}
