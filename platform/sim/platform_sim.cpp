// The platform operations realised on the simulated PC.
#include "pc/arguments.hpp"
#include "pc/parallel_port_facts.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_pc.hpp"

void console_goto(uint8_t column, uint8_t row) {
    sim_pc().console_call();
    sim_pc().screen.go_to(column, row);
    sim_pc().console_done();
}

uint8_t console_row() {
    sim_pc().console_call();
    return sim_pc().screen.cursor_row();
}

void console_clear_eol() {
    sim_pc().console_call();
    sim_pc().screen.clear_eol();
    sim_pc().console_done();
}

void console_clear() {
    sim_pc().console_call();
    sim_pc().screen.clear();
    sim_pc().console_done();
}

void console_write(const BoundedText& text, uint16_t width) {
    sim_pc().console_call();
    sim_pc().screen.write(text, width);
    sim_pc().console_done();
}

void console_newline() {
    sim_pc().console_call();
    sim_pc().screen.newline();
    sim_pc().console_done();
}

bool key_waiting() {
    return sim_pc().key_waiting();
}
uint8_t read_key() {
    return sim_pc().read_key();
}

void delay_ms(uint16_t milliseconds) {
    sim_pc().busy_wait(VirtualTime{milliseconds} * 1000);
}

// The simulated PC's port tells no change: it waits as the DOS program does. The loop that
// waits so, with nothing else to do, is one the simulated PC may skip over while nothing the
// program sees changes (the line, a key) and its clock reads within what same_ms promises.
void line_wait_ms(uint16_t /*port*/, uint16_t poll_ms, uint16_t /*at_most_ms*/, uint16_t same_ms) {
    sim_pc().poll_wait(VirtualTime{poll_ms} * 1000, same_ms);
}

TimeOfDay clock_get_time() {
    const DosDateTime t = sim_pc().read_clock();
    return {t.hour, t.minute, t.second, static_cast<uint16_t>(t.microsecond / 10'000)};
}

CalendarDate clock_get_date() {
    const DosDateTime t = sim_pc().read_clock();
    return {t.year, t.month, t.day};
}

void clock_set_time(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {
    sim_pc().set_time(hour, minute, second, hundredths);
}

void clock_set_date(uint16_t year, uint16_t month, uint16_t day) {
    sim_pc().set_date(year, month, day);
}

uint8_t port_in(uint16_t port) {
    SimPc& pc = sim_pc();
    const uint8_t value = pc.port_in(port);
    const bool high = (value & lpt_status_ack) != 0;
    if (pc.line_high && high != *pc.line_high) {
        const uint32_t serial = ++pc.line_changes;
        pc.recent_edges[serial % pc.recent_edges.size()] = {serial, pc.now(), pc.clock_now()};
    }
    pc.line_high = high;
    return value;
}
void port_out(uint16_t port, uint8_t value) {
    sim_pc().port_out(port, value);
}

uint16_t argument_count() {
    return static_cast<uint16_t>(sim_pc().arguments.size());
}

BoundedText argument(uint16_t k) {
    return argument_of(sim_pc().arguments, k);
}

void program_exit(uint8_t code) {
    throw SimProgramExit{code};
}

uint32_t line_last_change() {
    return sim_pc().line_changes;
}

void second_edge_seen(uint32_t edge, int64_t utc_minute, uint8_t second, uint8_t leap) {
    SimPc& pc = sim_pc();
    const SimPc::LineEdge& e = pc.recent_edges[edge % pc.recent_edges.size()];
    if (!pc.on_second_edge || edge == 0 || e.serial != edge) return;
    SimPc::SecondEdge named;
    named.rose_at = e.at;
    named.clock_at_rise = e.clock_at;
    named.utc_minute = utc_minute;
    named.second = second;
    named.leap = leap;
    pc.on_second_edge(pc, named);
}

void minute_shown(const MinuteShown& minute) {
    SimPc& pc = sim_pc();
    if (pc.on_minute_shown) pc.on_minute_shown(pc, minute);
}

void minute_mark_wait(MarkWait state) {
    SimPc& pc = sim_pc();
    if (pc.on_mark_wait) pc.on_mark_wait(pc, state);
}

// Nothing here shows them: whoever runs the program on the simulated PC owns its record.
void receiver_figures(const ReceiverFigures& /*figures*/) {}
