#pragma once
// The port viewer: one register page of 256 I/O ports as a 16 x 16 table of hex bytes, read
// again at every key; the keys 0 to 6 choose among the pages 000h-0FFh to 600h-6FFh.
#include <cstdint>

struct ViewerState {
    uint16_t page_first = 0x0300;  // first port of the page shown
    uint16_t page_last = 0x03FF;   // its last port, page_first + FFh
    int32_t read_count = 0;        // passes over a page since the start; never reset
    uint8_t last_key = 0;          // the last key code read, upper-cased; 0 before the first
};

// The whole program: the fixed screen, then a pass over the page at the start and after every
// key until ESC. Ends through program_exit(0). The run's state is `v`, which the program starts
// afresh, so a process can run it twice.
void portblick_program(ViewerState& v);

// The table. The header is written once; a page change rewrites only the labels, and the next
// pass overwrites the values.
void draw_row_labels(const ViewerState& v);
void draw_column_header();
void read_page(const ViewerState& v);
