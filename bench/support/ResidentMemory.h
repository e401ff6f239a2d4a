// Resident memory as /proc reports it (VmRSS), in KiB; -1 once the process has gone.
#pragma once

#include <sys/types.h>

namespace bench {

long residentKiB(pid_t pid);
long selfResidentKiB();

} // namespace bench
