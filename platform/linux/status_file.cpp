/*
 * Turns a record of figures into metrics text and puts such text in place of a file in one step.
 * Figures the receiver tells are first copied into the record by add_receiver_figures, which
 * leaves out what is not known; prometheus_text then writes lines only for what is there. On the
 * file side, check_writable tries beforehand what replace_file needs later, and both word a failed
 * system call through file_error_text.
 */
#include "platform/linux/status_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "textkit/output_path.hpp"

namespace {

// 17 significant digits bring a double back exactly when read again, at the price of texts such as
// 0.10000000000000001 for 0.1. The longest result, with sign, point and a three-digit exponent, is
// 24 characters and fits the buffer.
std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}
// The overloads take exactly double, uint64_t and int64_t. An int, bool or uint32_t would be
// ambiguous among them, which is why prometheus_text casts such figures to uint64_t first.
std::string number(uint64_t v) {
    return std::to_string(v);
}
std::string number(int64_t v) {
    return std::to_string(v);
}

// A label value as the format quotes it: backslash, double quote and line feed escaped.
std::string label_value(const std::string& v) {
    std::string out;
    for (const char c : v) {
        // The backslash goes in front and the character itself follows below, so a"b becomes a\"b.
        // A line feed is replaced altogether, since a raw one would end the sample's line.
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// Appends to a string it only refers to, which must outlive it. A metric with labels calls begin
// once and appends its samples itself; one() does both for a metric with a single sample.
struct Family {
    std::string& out;
    void begin(const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    template <typename T>
    void one(const char* name, const char* type, const char* help, T value) {
        begin(name, type, help);
        out += std::string(name) + " " + number(value) + "\n";
    }
};

}  // namespace

std::string file_error_text(int error) {
    const char* why = nullptr;
    const char* name = nullptr;
    // Each case sets both words and an unlisted errno returns from the default, so neither pointer
    // is null when they are joined at the end.
    switch (error) {
        case ENOENT:
            why = "das Verzeichnis gibt es nicht", name = "ENOENT";
            break;
        case ENOTDIR:
            why = "ein Teil des Pfades ist kein Verzeichnis", name = "ENOTDIR";
            break;
        case EACCES:
            why = "keine Berechtigung", name = "EACCES";
            break;
        case EPERM:
            why = "keine Berechtigung", name = "EPERM";
            break;
        case EROFS:
            why = "das Dateisystem ist nur lesbar", name = "EROFS";
            break;
        case ENOSPC:
            why = "kein Platz mehr", name = "ENOSPC";
            break;
        case EISDIR:
            why = "das ist ein Verzeichnis", name = "EISDIR";
            break;
        case EDQUOT:
            why = "das Kontingent ist erschöpft", name = "EDQUOT";
            break;
        case EIO:
            why = "Ein-/Ausgabefehler", name = "EIO";
            break;
        // replace_file also sets this code itself, when its last look finds something unfit at the
        // path.
        case EEXIST:
            why = "dort steht keine gewöhnliche Datei mehr", name = "EEXIST";
            break;
        default:
            return "Fehler " + std::to_string(error);
    }
    return std::string(why) + " (" + name + ")";
}

std::string prometheus_text(const StatusFigures& f) {
    std::string out;
    Family m{out};
    m.one("zeitfang_start_time_seconds", "gauge", "System time when zeitfang started.",
          f.started_at);
    m.one("zeitfang_minute_shown_total", "counter", "Minutes shown since the start.",
          f.minutes_shown);
    // This asks whether the count is known, not whether it is above zero: a known 0 is written as
    // 0.
    if (f.minutes_not_shown) {
        m.one("zeitfang_minute_not_shown_total", "counter",
              "Minutes whose frame was not read whole enough to be shown.", *f.minutes_not_shown);
    }
    if (f.last_minute_utc_s) {
        m.one("zeitfang_last_minute_shown_timestamp_seconds", "gauge",
              "The minute shown last, as the Unix time of its start.", *f.last_minute_utc_s);
    }
    if (f.last_minute_shown_at) {
        m.one("zeitfang_last_minute_shown_at_seconds", "gauge",
              "System time when the last minute was shown.", *f.last_minute_shown_at);
    }
    if (f.lock_held) {
        m.one("zeitfang_lock_held", "gauge", "1 while the receiver holds the phase of the second.",
              static_cast<uint64_t>(*f.lock_held ? 1 : 0));
    }
    if (f.seconds_sure_last_minute) {
        m.one("zeitfang_seconds_sure", "gauge",
              "Seconds of the last minute whose bit was read surely (of 60).",
              static_cast<uint64_t>(*f.seconds_sure_last_minute));
    }
    // The record holds milliseconds, the metric seconds: a spread of 2.5 ms is written as 0.0025.
    if (f.phase_spread_ms) {
        m.one("zeitfang_phase_spread_seconds", "gauge",
              "Spread of the pulses' rises about the place the lock gives them.",
              *f.phase_spread_ms / 1000);
    }
    if (f.spikes) {
        m.one("zeitfang_spikes_total", "counter", "Spikes on the line that the receiver filtered.",
              *f.spikes);
    }
    if (f.spikes_last_minute) {
        m.one("zeitfang_spikes_last_minute", "gauge",
              "Spikes on the line in the last whole minute.", *f.spikes_last_minute);
    }
    // Either length may be known alone. The header is written once for both, and the loop skips
    // the one still missing.
    if (f.zero_pulse_ms || f.one_pulse_ms) {
        m.begin("zeitfang_pulse_length_seconds", "gauge",
                "Mean length of the pulses read surely lately, by the bit they carry.");
        for (const auto& [bit, ms] : {std::pair{"0", f.zero_pulse_ms}, {"1", f.one_pulse_ms}}) {
            if (ms)
                out += std::string("zeitfang_pulse_length_seconds{bit=\"") + bit + "\"} " +
                       number(*ms / 1000) + "\n";
        }
    }
    if (f.lock_state) {
        // One sample a state, 1 for the one the receiver is in: an enumeration as the format
        // has it.
        m.begin("zeitfang_lock_state", "gauge", "The receiver's lock: 1 for the state it is in.");
        // With the state "phase" the four samples read 0, 1, 0, 0. The comparison is by text, so a
        // state spelt differently from lock_states would give 0 everywhere.
        for (const char* state : lock_states) {
            out += std::string("zeitfang_lock_state{state=\"") + state + "\"} " +
                   (*f.lock_state == state ? "1" : "0") + "\n";
        }
    }
    if (f.decision_margin) {
        m.one("zeitfang_decision_margin", "gauge",
              "Lead of the time decided over the next candidate of its weakest field (clear "
              "readings).",
              *f.decision_margin);
    }
    if (f.line_inverted) {
        m.one("zeitfang_line_inverted", "gauge",
              "1 while the module's line is read upside down (high between pulses).",
              static_cast<uint64_t>(*f.line_inverted ? 1 : 0));
    }
    m.one("zeitfang_line_edges_total", "counter", "Changes of the line's level seen.",
          f.line_edges);
    m.one("zeitfang_clock_settings_total", "counter", "Settings of the system clock made.",
          f.clock_settings);
    // Two loops, because the format wants the samples of one metric together under their header; a
    // single loop would mix sent and lost lines. Without outputs the headers are left out too.
    if (!f.outputs.empty()) {
        m.begin("zeitfang_samples_sent_total", "counter", "Samples handed to the time daemon.");
        for (const OutputFigures& o : f.outputs) {
            out += "zeitfang_samples_sent_total{output=\"" + label_value(o.target) + "\"} " +
                   number(o.sent) + "\n";
        }
        m.begin("zeitfang_samples_lost_total", "counter",
                "Samples not delivered or never read by the time daemon.");
        for (const OutputFigures& o : f.outputs) {
            out += "zeitfang_samples_lost_total{output=\"" + label_value(o.target) + "\"} " +
                   number(o.lost) + "\n";
        }
    }
    return out;
}

Result<void> check_writable(const std::string& path) {
    const PathLook look = look_at_path(path);
    // A look that failed with an errno is answered with that reason, before the kind of file is
    // judged.
    if (look.kind == PathKind::unknown && look.error != 0) {
        return refused(file_error_text(look.error));
    }
    if (const std::string unfit = unfit_output_words(look); !unfit.empty()) {
        return refused("das ist " + unfit +
                       "; zeitfang schreibt nur eine gewöhnliche Datei oder legt sie an");
    }
    if (look.kind == PathKind::regular) {
        // Neither O_CREAT nor O_TRUNC, so the content stays untouched. If the path has changed
        // since the look, O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO without a reader
        // from blocking the start.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) return refused(file_error_text(errno));
        ::close(fd);
    }
    // A new file beside it, for the one replaced by a rename (and a recording's next one).
    const size_t slash = path.rfind('/');
    // The directory part keeps its slash: "/run/a.prom" gives "/run/.zeitfang-check.XXXXXX", and a
    // bare name gives a file in the working directory. mkostemp writes the final name over the
    // X's, so the string must be modifiable.
    std::string temp =
        (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + ".zeitfang-check.XXXXXX";
    const int made = mkostemp(temp.data(), O_CLOEXEC);
    if (made < 0) return refused(file_error_text(errno));
    ::close(made);
    unlink(temp.c_str());
    return {};
}

Result<void> replace_file(const std::string& path, const std::string& text) {
    // The new file must lie in the target's own directory, because rename cannot cross file
    // systems: "/run/a.prom" is written first as "/run/.a.prom.XXXXXX".
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A hidden name that a collector reading *.prom passes over.
    std::string temp = (slash == std::string::npos ? "" : dir) + "." + name + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return refused(file_error_text(errno));
    const char* p = text.data();
    size_t left = text.size();
    int error = 0;
    // write may take only part of the text, so the loop goes on from where it stopped. A return of
    // 0 sets no errno and is counted as EIO, which also keeps the loop from running forever.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Readable by the collector, which runs as another user.
    if (error == 0 && fchmod(fd, 0644) != 0) error = errno;
    // Closed on failure as well, so no descriptor is left open; an earlier error is kept as the
    // reason. A failing close counts too, since a write error may show only here, and it must stop
    // the rename.
    if (::close(fd) != 0 && error == 0) error = errno;
    // Something else put there meanwhile (a device node, a FIFO) is never replaced.
    if (error == 0 && !unfit_output_words(look_at_path(path)).empty()) error = EEXIST;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    // Whichever step failed, the old file is still in place and only the temporary one is removed.
    if (error != 0) {
        unlink(temp.c_str());
        return refused(file_error_text(error));
    }
    return {};
}

// Fields are only filled in, none is cleared, so a figure not told keeps what the caller's record
// held. A receiver without reception changes nothing.
void add_receiver_figures(const ReceiverFigures& told, StatusFigures& f) {
    if (!told.reception) return;
    f.minutes_not_shown = told.minutes_not_shown;
    f.spikes = told.spikes_filtered;
    f.line_inverted = told.line_inverted;
    f.lock_held = told.lock != LockFigure::searching;
    // What follows describes a lock that is held; while the receiver is searching those figures
    // are not taken over.
    if (!*f.lock_held) return;
    f.seconds_sure_last_minute = told.seconds_sure_last_minute;
    f.phase_spread_ms = told.phase_spread_ms;
    // A mean of 0 means no such pulse yet, and is left out rather than shown as a length.
    if (told.mean_zero_ms > 0) f.zero_pulse_ms = told.mean_zero_ms;
    if (told.mean_one_ms > 0) f.one_pulse_ms = told.mean_one_ms;
    f.spikes_last_minute = told.spikes_a_minute;
    // The enum value is the index, so LockFigure and lock_states must keep the same order and
    // length: LockFigure::minute is 2 and gives "minute".
    f.lock_state = lock_states[static_cast<size_t>(told.lock)];
    if (told.lock == LockFigure::time) f.decision_margin = told.margin;
}
