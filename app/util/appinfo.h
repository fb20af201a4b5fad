// Names and version the application announces.
#pragma once

namespace appinfo {
extern const char* const kOrganizationName;
extern const char* const kApplicationName;
extern const char* const kVersion;
}  // namespace appinfo
