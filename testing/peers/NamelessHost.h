// A host name of the calling thread's own that nothing resolves (no hosts entry, no DNS), as on
// a machine in a namespace of its own: the thread moves into a new UTS namespace for the
// object's life, and threads it starts meanwhile stay there. Needs root; the caller skips
// without it.
#pragma once

#include <string>

namespace support {

class NamelessHost {
public:
    NamelessHost();
    ~NamelessHost();
    NamelessHost(const NamelessHost&) = delete;
    NamelessHost& operator=(const NamelessHost&) = delete;

    // Empty when the thread has the name; else why not.
    const std::string& unavailable() const { return why_; }
    const std::string& name() const { return name_; }

private:
    int home_ = -1;
    bool moved_ = false;
    std::string name_;
    std::string why_;
};

} // namespace support
