#pragma once
// What only the plain receiver keeps: the rise that the search for the minute mark measures
// from, and which second the rises begin for the time daemon.
#include "platform/platform.hpp"
#include "timesignal/plain/second_lock.hpp"

struct PlainReceiver {
    TimeOfDay reference_time{};  // the rise of a pulse A, in the search for the mark
    SecondLock second_lock;
};
