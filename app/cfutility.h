// Free helpers of the application side: text conversion between QString and
// the locale's 8-bit encoding, and small file tests.
#pragma once

#include <QString>
#include <string>

// Encodes the text with the locale's codec. The result ends at the first zero
// byte of the encoded text.
std::string ConvertQString(const QString& str);

// True when the file's first 512 bytes (or all of them, if fewer) lie in the
// range 1..127; an empty file counts as text. False when the file cannot be
// opened for reading.
bool IsTextFile(const QString& path);
