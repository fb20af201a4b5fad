// Names for new entries that no entry has yet: the program's temporaries,
// journals and unpacked files are made under a stem, the making process's
// ID, "-" and a count, and an entry is only ever made new (never opened or
// replaced under a name something else took first).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// stem + the process's ID + "-" + the next count (below 100000, one count
// for the whole process) + tail.
std::string OwnName(const std::string& stem, const std::string& tail = std::string());

// The process that made an entry under an own name: the ID in the
// "<pid>-<count>" that ends name before its last tailSize bytes, both
// digits, the ID one to ten of them and at most INT_MAX. 0 when the name
// does not end so; else stemEnd (when given) gets where the ID starts, so
// that the caller can check the stem before it.
long OwnNameWriter(const std::string& name, size_t tailSize = 0, size_t* stemEnd = nullptr);

// Makes a new entry: make(name) creates it under name and gives a result
// >= 0, or -1 with errno. A name taken already (EEXIST) passes to the next
// name nextName gives, 100 names at most. The result of make, or -1 with
// errno (EEXIST when every name was taken); made (when given) gets the last
// name tried.
int MakeUnderFreshName(const std::function<std::string()>& nextName,
                       const std::function<int(const std::string& name)>& make, std::string* made = nullptr);

// The same under the names OwnName(stem, tail) gives.
int MakeUnderOwnName(const std::string& stem, const std::string& tail,
                     const std::function<int(const std::string& name)>& make, std::string* made = nullptr);

// Whether the process pid still runs (this one included), so that what it
// named may still be in use. A process of another user counts as running.
bool ProcessRuns(long pid);
