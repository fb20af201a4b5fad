// Opening a file that comes from outside the program (a model, a print task,
// a path file, G-code to merge, a configuration, a project, a material
// database, an image) for reading. Only a regular file is opened: opening a
// FIFO blocks until some other process opens its other end -- for ever when
// none does -- a device may never end, and a folder or a socket holds
// nothing to read.
//
// The kind is looked at before anything is opened, and the open itself does
// not block and is checked again on the opened file, so a path that is
// swapped for a FIFO in between is refused as well. The descriptor handed
// out blocks as usual and is closed on exec.
#pragma once

#include <cstdio>
#include <string>

// A descriptor open for reading, or -1 with errno set. notRegular (when
// given) tells whether the path was refused for naming something other than
// a regular file (symbolic links followed); errno is then EISDIR for a
// folder and EINVAL for a FIFO, device or socket.
int OpenRegularFile(const std::string& path, bool* notRegular = nullptr);

// The same as a stream for the C library's reading functions; mode is a
// reading mode ("r", "rb", "rt"). Null with errno set on failure.
FILE* FOpenRegularFile(const std::string& path, const char* mode = "rb", bool* notRegular = nullptr);
