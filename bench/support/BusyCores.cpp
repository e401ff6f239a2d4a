/*
 * Loads the machine by forking one child per core in this process's affinity mask, each pinned to
 * its core and spinning until killed. The pids the constructor keeps are what the destructor
 * signals and reaps; a core whose fork failed has no entry, and an unreadable mask leaves the
 * object with no children.
 */
#include "BusyCores.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

BusyCores::BusyCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) {
            continue;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Gone with the benchmark even if it dies before it can stop us.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            ::sched_setaffinity(0, sizeof one, &one);
            volatile unsigned spin = 0;
            for (;;) {
                spin = spin + 1u;
            }
        }
        if (pid > 0) {
            children_.push_back(pid);
        }
    }
}

BusyCores::~BusyCores() {
    for (const pid_t pid : children_) {
        ::kill(pid, SIGKILL);
    }
    // Reaped only after every kill has gone out, so no core stays busy while another child is
    // awaited.
    for (const pid_t pid : children_) {
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace bench
