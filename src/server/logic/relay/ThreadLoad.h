// A relay thread's load as admission reads it, from a measurement every quarter second: the
// share of a core it used and how late its timer came, each smoothed, and what one of its games
// takes, learnt from the windows whose games all ran throughout. The share it will use once
// the games just given to it run is its games times that, so that a burst of new games counts
// before their load shows.
#pragma once

namespace server {

class ThreadLoad {
public:
    // One window: the share of a core used in it, how late its timer came, the games held at
    // its end (given and not yet over).
    void measured(double share, double lateMs, int games);

    double busy() const { return busy_; }
    double lagMs() const { return lagMs_; }
    // The share of a core one game takes; 0 until learnt.
    double perGame() const { return perGame_; }
    // What a thread whose smoothed share is busy, one of whose games takes perGame, will use
    // with games: never less than it uses now.
    static double projected(double busy, double perGame, int games);
    // The games a thread can still take below limit (a share of a core): unbounded while it
    // has not learnt what a game takes, never below 0.
    static double room(double busy, double perGame, int games, double limit);

private:
    double busy_ = 0;
    double lagMs_ = 0;
    double perGame_ = 0;
    int gamesThen_ = 0;
};

} // namespace server
