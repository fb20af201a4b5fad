// The number of threads the engine's parallel work uses unless told
// otherwise.
#pragma once

// The count the environment variable ORV_WORKERS gives when it holds a
// positive number (at most 256), else the processors this process may run on
// (its affinity mask, so a process pinned to 6 cores gets 6), at most 16.
int ProcessWorkerCount();
