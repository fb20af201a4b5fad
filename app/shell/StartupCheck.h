// The user's files that the program reads while it starts (its settings,
// the language table, the print configurations) may be damaged. The program
// starts with defaults for what it cannot read and tells the user once,
// naming each file and the reason.
#pragma once

#include <QString>
#include <QStringList>

namespace startupcheck {

// Checks the settings file of the organisation and application names set
// on the application object. A file in no readable settings format is moved
// aside to "<file>.damaged" (an older copy of that name is replaced), so the
// program starts with default settings and the user's bytes stay on disk.
// Returns the sentence that says so, or an empty string when the file is
// fine or absent.
QString CheckSettingsFile();

// One message for the window listing the problems, or an empty string.
QString Message(const QStringList& problems);

}  // namespace startupcheck
