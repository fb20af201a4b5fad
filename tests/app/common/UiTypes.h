// The QML types of the real window that the window tests register from the
// application itself: the model tree, the parameter model, the menu and
// tray types of the utility module and the bound of the texts laid out.
#pragma once

#include <QtQml>

#include "shell/MyMenu.h"
#include "shell/SystemTrayIcon.h"
#include "models/TreeModel.h"
#include "settings/paramcontrol.h"
#include "util/BoxText.h"

namespace qmlharness {

inline void RegisterRealUiTypes()
{
    qmlRegisterType<TreeModel>("TreeModel", 1, 0, "TreeModel");
    qmlRegisterType<ParamControl>("ParamControl", 1, 0, "ParamControl");
    qmlRegisterType<MyMenu>("Quillmar.utility", 1, 0, "MyMenu");
    qmlRegisterType<MyAction>("Quillmar.utility", 1, 0, "MyAction");
    qmlRegisterType<MySeparator>("Quillmar.utility", 1, 0, "MySeparator");
    qmlRegisterType<SystemTrayIcon>("Quillmar.utility", 1, 0, "SystemTrayIcon");
    boxtext::ForQml::Register();
}

}  // namespace qmlharness
