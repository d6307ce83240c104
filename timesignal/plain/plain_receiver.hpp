#pragma once
// What only the plain receiver keeps: the rise that the search for the minute mark measures
// from, which second the rises begin for the time daemon, and whether the count is in step.
#include "platform/platform.hpp"
#include "timesignal/plain/second_lock.hpp"

struct PlainReceiver {
    TimeOfDay reference_time{};  // the rise of a pulse A, in the search for the mark
    SecondLock second_lock;
    // The count has lost the second of the minute: the gap came at another count, or the count
    // came to 0 without it. The frame in hand is dropped and the mark searched for again.
    bool out_of_step = false;
};
