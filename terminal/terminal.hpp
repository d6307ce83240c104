#pragma once
// The real terminal as the PC's console and keyboard. Used by the Linux platform operations and
// by pcsim, which shows a simulated PC's screen here.
//
// Order of use: terminal_usable() (changes nothing), then terminal_take() once, then a
// TerminalConsole on its window and a TerminalKeyboard with its typeahead. terminal_restore() at
// the end; the signal handlers that terminal_take() installs restore on their own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/text_screen.hpp"
#include "terminal/key_decoder.hpp"
#include "terminal/terminal_window.hpp"
#include "textkit/bounded_text.hpp"
#include "textkit/result.hpp"

// ---- The terminal itself: one per process ----

// Done when standard input and output are a terminal of at least 80x25; otherwise refused with
// the one German line to write to standard error, "<program>: ...". Changes nothing.
Result<void> terminal_usable(std::string_view program_name);

struct TerminalStart {
    TerminalWindow window;
    std::vector<uint8_t> typeahead;  // bytes typed before the start: they belong to the keyboard
    bool cursor_answered = false;    // the terminal told where its cursor was
};

// Takes the terminal: keyboard raw and without echo (Ctrl-C, Ctrl-\ and Ctrl-Z still signal),
// a scroll region over the window, and handlers that put the terminal back:
// SIGINT, SIGTERM, SIGHUP and SIGQUIT restore and end with exit code 128 + signal; SIGTSTP
// restores and stops; SIGCONT takes raw mode and the scroll region back and lets
// terminal_take_resumed() tell it. Asks the terminal where its cursor is (ESC [ 6 n), waiting at
// most cursor_answer_wait_ms. The screen's content and the cursor stay as they are.
constexpr int cursor_answer_wait_ms = 1000;
TerminalStart terminal_take(std::string_view program_name);

// Puts back every terminal setting that terminal_take() changed; the screen's content and the
// cursor stay. Safe to call more than once.
void terminal_restore();

// The terminal row of the last row that holds the program's text (0: none). Every way out
// (restore, the signals, a stop) then leaves the cursor at the start of the row below it.
void terminal_leave_below(uint16_t row);

// True once after the program came back from a stop: whoever sees it draws the window anew.
bool terminal_take_resumed();

// From here on SIGINT, SIGTERM, SIGHUP and SIGQUIT restore the terminal and are noted instead of
// ending the process, so that the caller can write what it has and end with 128 + signal; a
// second one ends the process at once. Nothing more is written to the terminal after the first.
void terminal_defer_exit_signals();
// The exit signal noted since, or 0.
int terminal_exit_signal();

// True once after the terminal changed its size (SIGWINCH).
bool terminal_take_resized();
struct TerminalSize {
    uint16_t columns = 0, rows = 0;  // 0x0 when the terminal cannot tell
};
TerminalSize terminal_size();
// Puts the scroll region over the 25 rows from terminal row top; 0: no region (whole terminal).
void terminal_set_window(uint16_t top);

// Writes the bytes whole. When the terminal fails, restores it and ends with exit code 2.
void terminal_write(std::string_view bytes);

// Restores the terminal, then ends the process with that code.
[[noreturn]] void terminal_exit(int code);

// Called on every way out that ends the process (terminal_exit, the exit signals, an abort, a
// failed write), before the terminal is put back; not on a stop. It must be safe in a signal
// handler. One hook; a later call replaces it.
void terminal_set_exit_hook(void (*hook)());

// ---- The console: the PC's 80x25 screen in the window ----

// Mirrors the screen in a TextScreen and sends the terminal what makes its window show the
// same: wrap at column 80, scroll at row 25 (of the window alone), clear to end of line and
// clear acting on columns 1 to 80 of the window, code page 437 shown as UTF-8; the columns right
// of the window are cleared at the start and after a stop or a resize. Every call ends
// with its output written and the terminal's cursor where the screen's cursor is.
class TerminalConsole {
  public:
    explicit TerminalConsole(const TerminalWindow& window);

    // The programs' console, one call each.
    void go_to(uint8_t column, uint8_t row);
    uint8_t cursor_row() const { return screen_.cursor_row(); }
    void clear_eol();
    void clear();
    void write(const BoundedText& text, uint16_t width);
    void newline();

    // A screen kept elsewhere (pcsim's simulated PC): the first call draws the whole window,
    // later ones the rows that changed; then the cursor is put where the screen has it.
    void render(const TextScreen& screen);

    // The whole window again from the picture held (after a stop, or a mess made by others).
    void redraw();
    // Redraws when the program has come back from a stop, or the terminal has changed its
    // size, since the last look. While the terminal is smaller than 80x25 it shows one line
    // saying so, and nothing else is drawn; the screen is kept and drawn whole when it fits.
    void resume_if_needed();

    const TextScreen& screen() const { return screen_; }

  private:
    void put(uint8_t c);
    void move_to_cursor();
    void move_to(uint8_t column, uint8_t row);
    void draw_row(uint8_t row);
    void flush();
    void fit_to_terminal();
    bool clear_beside();  // false where the terminal is no wider than the window

    TextScreen screen_;
    uint16_t top_;
    bool too_small_ = false;
    uint16_t last_text_row_ = 0;  // what terminal_leave_below() was last told
    // Where the terminal's cursor is, in screen positions; 0 when not known (right after
    // column 80 the terminal is right of the window, or waiting to wrap on an 80-column one).
    uint8_t at_column_ = 0;
    uint8_t at_row_ = 0;
    bool rendered_ = false;
    std::string out_;
};

// ---- The keyboard ----

// Reads the terminal's bytes without ever blocking in read() and hands out the PC's key codes.
class TerminalKeyboard {
  public:
    explicit TerminalKeyboard(std::vector<uint8_t> typeahead = {});

    // Tells whether a code is ready, asking the terminal at most every 0.2 ms. Never waits;
    // never consumes.
    bool key_waiting();
    // The next code; call only when key_waiting() said true. A 0 always has its scan code
    // ready behind it, so both codes of a key can be taken together.
    uint8_t take_code() { return decoder_.take_code(); }

    // Sleeps until the terminal sends something, the wait after a lone ESC runs out, a signal
    // arrives, or timeout_ms passes (-1: no limit). Returns early at once when a code is ready.
    void wait(int timeout_ms);

  private:
    bool look();  // asks the terminal now
    void read_available();
    void expire_if_due();

    KeyDecoder decoder_;
    int64_t last_byte_ms_ = 0;
    int64_t last_look_us_ = 0;
};
