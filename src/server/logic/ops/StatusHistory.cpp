/*
 * Appends samples and drops expired ones from the front, so they must arrive in time order.
 */
#include "logic/ops/StatusHistory.h"

namespace server {

void StatusHistory::add(const Sample& s) {
    samples_.push_back(s);
    while (!samples_.empty() && samples_.front().at < s.at - span_) {
        samples_.pop_front();
    }
}

} // namespace server
