// Opening outside files for reading through Qt, regular files only (see
// files/regularfile.h): a FIFO, a device, a socket or a folder named like a
// model, a project or a picture is refused before anything could block the
// window on it.
#pragma once

#include <QFile>
#include <QImage>
#include <QString>

// Opens file, by its file name, for reading with mode (ReadOnly, with Text
// where wanted). False when it cannot be opened; why (when given) then holds
// the sentence for a message: "The file does not exist.", "It is not a
// file." or "The file cannot be read: " and the system's reason. The file
// is open on a descriptor: it reads as usual, but operations by name
// (remove, rename) go through a QFile of its name.
bool OpenRegularQFile(QFile& file, QIODevice::OpenMode mode, QString* why = nullptr);

// The image a file holds, read as QImage reads a file by name (the format
// from the suffix, else from the content); a null image when the file cannot
// be read or is no image.
QImage ReadRegularImage(const QString& path);
