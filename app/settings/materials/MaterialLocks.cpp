/*
 * Loads the three brands' codes from the application settings on the first request and answers
 * later requests from memory, so a setting changed meanwhile shows after a restart. A value that
 * fails the format check leaves its slot empty, as if not configured.
 */
#include "settings/materials/MaterialLocks.h"

#include <QSettings>
#include <QString>

#include <array>
#include <mutex>

namespace matlock {

namespace {

std::array<std::string, 3> LoadCodes()
{
    static const char* const kKeys[3] = {"QUILLMAR", "PELLAN3D", "CORVEX"};
    std::array<std::string, 3> codes;
    QSettings settings;
    for (int i = 0; i < 3; ++i) {
        const std::string v = settings.value(QString::fromLatin1(kKeys[i])).toString().toStdString();
        if (IsLockCodeText(v))
            codes[static_cast<size_t>(i)] = v;
    }
    return codes;
}

} // namespace

bool IsLockCodeText(const std::string& code)
{
    if (code.size() != 32)
        return false;
    for (char c : code)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string BrandLockCode(int brand)
{
    static std::once_flag once;
    static std::array<std::string, 3> codes;
    std::call_once(once, [] { codes = LoadCodes(); });
    // Brand 1 maps to slot 0 and brand 3 to slot 2; other numbers must stop here, before the
    // index.
    if (brand < 1 || brand > 3)
        return std::string();
    return codes[static_cast<size_t>(brand - 1)];
}

}  // namespace matlock
