// How much a log line matters, as syslog's levels (the three the server uses).
#pragma once

namespace server {

// error: something stopped or failed that the host must see to; warning: a refusal, abuse or a
// peer's failure; info: the rest.
enum class LogPriority { error = 3, warning = 4, info = 6 };

} // namespace server
