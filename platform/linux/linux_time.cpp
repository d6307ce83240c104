// The DOS clock and the busy wait on Linux. The system clock counts UTC; the PC programs, like
// the DCF77 signal, live in German legal time, so the clock is shown and set as Europe/Berlin
// whatever the process's TZ says.
#include <cerrno>
#include <ctime>
#include <string>

#include "calendar/civil_date.hpp"
#include "calendar/clock_step.hpp"
#include "calendar/legal_time.hpp"
#include "pc/dos_clock_rules.hpp"
#include "platform/linux/daemon_feed.hpp"
#include "platform/linux/line_port.hpp"
#include "platform/linux/service.hpp"
#include "platform/platform.hpp"

namespace {

int64_t now_utc_us() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// A refusal (no CAP_SYS_TIME) leaves the clock as it was and is not reported to the program, as
// on DOS; the service's log tells it. Gives the errno of a refusal, else 0.
int step_clock_to(int64_t utc_us) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(floor_div(utc_us, 1'000'000));
    t.tv_nsec = static_cast<long>((utc_us - floor_div(utc_us, 1'000'000) * 1'000'000) * 1000);
    return clock_settime(CLOCK_REALTIME, &t) == 0 ? 0 : errno;
}

std::string two(uint16_t v) {
    return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

}  // namespace

TimeOfDay clock_get_time() {
    const int64_t us = now_utc_us();
    const int64_t seconds = floor_div(us, 1'000'000);
    const CivilTime legal = berlin_legal_from_utc(seconds);
    TimeOfDay t;
    t.hour = static_cast<uint16_t>(legal.hour);
    t.minute = static_cast<uint16_t>(legal.minute);
    t.second = static_cast<uint16_t>(legal.second);
    t.hundredths = static_cast<uint16_t>((us - seconds * 1'000'000) / 10'000);
    return t;
}

CalendarDate clock_get_date() {
    const CivilTime legal = berlin_legal_from_utc(floor_div(now_utc_us(), 1'000'000));
    return {static_cast<uint16_t>(legal.year), static_cast<uint16_t>(legal.month),
            static_cast<uint16_t>(legal.day)};
}

// With a time daemon fed, the daemon keeps the clock: nothing is set here, as with /NOADJUST.
void clock_set_time(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {
    if (daemon_feed_active()) return;
    if (!dos_time_valid(hour, minute, second, hundredths)) return;
    const int error =
        step_clock_to(instant_for_set_time(now_utc_us(), hour, minute, second, hundredths));
    service_clock_set(true,
                      "Uhr gestellt auf " + two(hour) + ":" + two(minute) + ":" + two(second) +
                          "," + two(hundredths),
                      error);
}

void clock_set_date(uint16_t year, uint16_t month, uint16_t day) {
    if (daemon_feed_active()) return;
    if (!dos_date_valid(year, month, day)) return;
    const int error = step_clock_to(instant_for_set_date(now_utc_us(), year, month, day));
    service_clock_set(
        false, "Datum gestellt auf " + two(day) + "." + two(month) + "." + std::to_string(year),
        error);
}

void delay_ms(uint16_t milliseconds) {
    // The program does nothing else meanwhile, as in a busy wait; sleeping to a deadline on the
    // monotonic clock is the same to it and leaves the processor alone. A signal cuts a sleep
    // short, so it is taken up again until the deadline. The read after it is made at once.
    line_port_pace_reset();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
