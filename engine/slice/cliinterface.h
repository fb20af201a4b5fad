// Writer of Common Layer Interface files (ascii and binary) from a layer
// stack; coordinates in millimetres.
#pragma once

#include <string>

class CLayers;

class CLIInterface {
public:
    // 0 after writing, -1 when the file cannot be written (nothing is left
    // under the target name then).
    static int SaveCLI_Ascii(const std::string& path, const CLayers& layers);
    static int SaveCLI_Binary(const std::string& path, const CLayers& layers);
};
