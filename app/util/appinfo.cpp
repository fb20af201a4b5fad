/*
 * Supplies the one definition behind each string constant the header declares.
 */
#include "util/appinfo.h"

namespace appinfo {
const char* const kOrganizationName = "Quillmar";
const char* const kApplicationName = "Orv Vavira3";
const char* const kVersion = "3.3.4";
}  // namespace appinfo
