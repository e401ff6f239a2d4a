/*
 * Counts the entries of /proc/self/fd other than the dot ones; 0 when that folder cannot be
 * opened.
 */
#include "OpenDescriptors.h"

#include <dirent.h>

namespace support {

int OpenDescriptorCount() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(d);
        --count; // the directory's own descriptor
    }
    return count;
}

} // namespace support
