#include "signal/edge_file.hpp"

#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

namespace {

// One line of at most max_edge_line bytes, without its newline; false at the end of the input,
// on a read error (the stream's bad bit, the system's reason in failure) and on a longer line.
// A file's read error must not pass for its end.
bool read_line(std::istream& in, std::string& line, bool& too_long, std::string& failure) {
    line.clear();
    too_long = false;
    // Read from the buffer directly: the istream's own readers would turn an exception into the
    // bad bit and lose its message. The state bits must therefore be set by hand below.
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        int c = 0;
        try {
            c = buffer->sbumpc();
        } catch (const std::ios_base::failure& e) {
            failure = e.code().value() != 0 ? e.code().message() : e.what();
            in.setstate(std::ios::badbit);
            return false;
        } catch (...) {
            in.setstate(std::ios::badbit);
            return false;
        }
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            // A last line without a newline still counts; the next call finds nothing and ends the
            // loop.
            return !line.empty();
        }
        if (c == '\n') return true;
        // Tested before appending, so 4096 bytes pass and the 4097th is refused without being
        // stored.
        if (line.size() == max_edge_line) {
            too_long = true;
            return false;
        }
        line.push_back(static_cast<char>(c));
    }
}

}  // namespace

Result<EdgeList> read_edge_list(std::istream& in, double scale) {
    EdgeList out;
    std::string line;
    size_t number = 0;
    bool first = true;
    bool too_long = false;
    std::string failure = "cannot be read";
    VirtualTime last = 0;
    auto at_line = [&](const char* what) {
        return refused("line " + std::to_string(number) + ": " + what);
    };
    // read_line returns false for a long line too; the flag brings it into the body, where it gets
    // its number.
    while (read_line(in, line, too_long, failure) || too_long) {
        ++number;
        if (too_long) return at_line("longer than 4096 bytes");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        double seconds = 0;
        std::string level;
        std::string rest;
        words >> seconds;
        // A number too large for a double is a time out of range, not a malformed line.
        const bool huge =
            words.fail() && (std::fabs(seconds) == HUGE_VAL ||
                             std::fabs(seconds) == std::numeric_limits<double>::max());
        // A failed stream reads nothing more; once cleared, "1e999 1" still yields its level and
        // is refused for its time.
        if (huge) words.clear();
        if (!(words >> level) || (words >> rest) || !std::isfinite(seconds)) {
            if (huge) return at_line("time out of range");
            return at_line("not two numbers, SECONDS LEVEL");
        }
        if (level != "0" && level != "1") return at_line("the level is neither 0 nor 1");
        if (seconds < 0) return at_line("times go backwards");
        if (seconds / scale > max_edge_seconds) return at_line("time out of range");
        // With scale 1.0001, 10.001 s becomes 10 s, stored as 10,000,000.
        const auto at = static_cast<VirtualTime>(std::llround(seconds / scale * 1e6));
        if (!first && at < last) return at_line("times go backwards");
        if (out.edges.size() == max_edges) return at_line("more edges than a replay holds");
        // Only the first record can set the starting level; a later one at 0 is stored as an edge.
        // If the first lies after 0, the list starts low.
        if (first && at == 0) {
            out.initial_level = level == "1";  // the level the capture starts with
        } else {
            out.edges.push_back({at, level == "1"});
        }
        first = false;
        last = at;
    }
    // The failed line was never counted, hence the +1. This comes before the empty check, so that
    // an error on the first line is not reported as an empty list.
    if (in.bad()) return refused("line " + std::to_string(number + 1) + ": " + failure);
    // A list holding just a record at 0 passes, with a starting level and no edges.
    if (first) return refused("no edges");
    return out;
}

EdgeListWriter::EdgeListWriter(std::ostream& out, bool initial_level, const std::string& comment)
    : out_(out), level_(initial_level) {
    out_ << "# " << comment << '\n'
         << "# Columns: seconds since the start of the run, level after the edge (1 = high).\n";
}

EdgeListWriter::EdgeListWriter(std::ostream& out, bool level, Continuing)
    : out_(out), level_(level), begun_(true) {}

void EdgeListWriter::start(bool level) {
    if (begun_) return;
    level_ = level;
    begin();
}

// The opening line waits until the first edge after 0, or finish, because edges up to 0 may still
// change the level it states.
void EdgeListWriter::begin() {
    if (begun_) return;
    begun_ = true;
    char line[40];
    std::snprintf(line, sizeof line, "0.000000 %d\n", level_ ? 1 : 0);
    out_ << line;
}

void EdgeListWriter::add(const Edge& e) {
    // Edges up to the start only set the level the list starts with.
    if (e.at <= 0) {
        level_ = e.level;
        return;
    }
    begin();
    if (e.level == level_) return;
    char line[40];
    // Integer arithmetic keeps each microsecond: 61,000,250 prints as 61.000250.
    std::snprintf(line, sizeof line, "%lld.%06lld %d\n", static_cast<long long>(e.at / 1'000'000),
                  static_cast<long long>(e.at % 1'000'000), e.level ? 1 : 0);
    out_ << line;
    level_ = e.level;
}

void EdgeListWriter::finish() {
    begin();
}

void write_edge_list(std::ostream& out, bool initial_level, const std::vector<Edge>& edges,
                     VirtualTime until, const std::string& comment) {
    EdgeListWriter writer(out, initial_level, comment);
    for (const Edge& e : edges) {
        // An edge exactly at until is still written.
        if (e.at <= until) writer.add(e);
    }
    writer.finish();
}
