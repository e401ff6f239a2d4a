#include "logic/relay/ThreadLoad.h"

#include <algorithm>
#include <limits>

namespace server {

namespace {

// How much a new window weighs against what was measured before. A late timer weighs less:
// one moment without a core on a busy machine says little, only lateness that lasts.
constexpr double kNewWeight = 0.5;
constexpr double kNewLagWeight = 0.25;
// Fewer games say more of the loop's own cost than of theirs.
constexpr int kGamesToLearnFrom = 4;

} // namespace

void ThreadLoad::measured(double share, double lateMs, int games) {
    busy_ = busy_ * (1 - kNewWeight) + share * kNewWeight;
    lagMs_ = lagMs_ * (1 - kNewLagWeight) + lateMs * kNewLagWeight;
    if (games == gamesThen_ && games >= kGamesToLearnFrom) {
        const double each = share / games;
        perGame_ = perGame_ == 0 ? each : perGame_ * (1 - kNewWeight) + each * kNewWeight;
    }
    gamesThen_ = games;
}

double ThreadLoad::projected(double busy, double perGame, int games) {
    return std::max(busy, perGame * games);
}

double ThreadLoad::room(double busy, double perGame, int games, double limit) {
    if (perGame <= 0) {
        return std::numeric_limits<double>::infinity();
    }
    return std::max(0.0, (limit - projected(busy, perGame, games)) / perGame);
}

} // namespace server
