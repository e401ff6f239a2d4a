// CPU time of a process and of its main thread as /proc reports it (user and system), in clock
// ticks; -1 once the process has gone.
#pragma once

#include <sys/types.h>

namespace bench {

long long processTicks(pid_t pid);
// The main thread: the lobby server's event loop.
long long mainThreadTicks(pid_t pid);
double ticksPerSecond();

} // namespace bench
