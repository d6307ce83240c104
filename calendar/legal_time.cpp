/*
 * Converts between UTC instants and wall-clock readings under a zone's rules, and finds the next
 * change of offset. The rules come from TZif bytes or from a POSIX TZ string and end up in a
 * TzZone: its transition table answers up to the last entry, its footer rule after that.
 * zone_local_type is the basic lookup; the search for the next change and the reverse conversion
 * are built on it. The Berlin functions run the same lookups on one shared set of rules, loaded at
 * the first query and kept until another path is chosen.
 */
#include "legal_time.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr int64_t seconds_per_day = 86400;
// Later than every other instant, so a loop that runs up to some end time also stops when no
// change is left.
constexpr int64_t never = std::numeric_limits<int64_t>::max();

// The law in force since 1996, used when the zone file cannot be read. It matches the footer the
// tz database ships for Europe/Berlin, but knows nothing of earlier rules.
constexpr std::string_view berlin_fallback_rule = "CET-1CEST,M3.5.0,M10.5.0/3";

// ---- POSIX TZ string ----

class TzCursor {
  public:
    explicit TzCursor(std::string_view text) : text_(text) {}
    bool at_end() const { return pos_ == text_.size(); }
    // The '\0' at the end matches no letter, digit or delimiter, so callers need no bounds check
    // of their own.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    // Moves only on a match; after a failure the same character can be tried as something else.
    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // Steps over a zone abbreviation and checks only its form, since nothing here uses the text:
    // either three or more letters, or three or more characters in angle brackets.
    bool name() {
        if (take('<')) {
            size_t start = pos_;
            while (!at_end() && peek() != '>') ++pos_;
            if (!take('>')) return false;
            // pos_ is already past the '>', hence the 1: for "<+03>" start is 1 and pos_ 5, which
            // leaves 3.
            return pos_ - 1 - start >= 3;
        }
        size_t start = pos_;
        while (is_alpha(peek())) ++pos_;
        return pos_ - start >= 3;
    }

    // The limit is tested after each digit, so a long run of digits is refused before value can
    // overflow.
    std::optional<int32_t> number(int32_t max) {
        if (!is_digit(peek())) return std::nullopt;
        int32_t value = 0;
        while (is_digit(peek())) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            if (value > max) return std::nullopt;
        }
        return value;
    }

    // [+-]hh[:mm[:ss]] in seconds, sign as written.
    std::optional<int32_t> signed_hms(int32_t max_hours) {
        int32_t sign = 1;
        if (take('-')) {
            sign = -1;
        } else {
            take('+');
        }
        auto h = number(max_hours);
        if (!h) return std::nullopt;
        int32_t total = *h * 3600;
        if (take(':')) {
            auto m = number(59);
            if (!m) return std::nullopt;
            total += *m * 60;
            if (take(':')) {
                auto s = number(59);
                if (!s) return std::nullopt;
                total += *s;
            }
        }
        // The sign covers the whole sum: "-1:30" gives -5400, not -3600 + 1800.
        return sign * total;
    }

    std::optional<TzRuleDate> rule_date() {
        // Starts as the plain day-number form at 02:00, the time POSIX assumes where a rule has no
        // "/time": "M3.5.0" keeps 7200, "M10.5.0/3" gets 10800.
        TzRuleDate d{TzRuleForm::zero_based, 0, 0, 0, 0, 2 * 3600};
        if (take('M')) {
            auto m = number(12);
            if (!m || *m < 1 || !take('.')) return std::nullopt;
            auto w = number(5);
            if (!w || *w < 1 || !take('.')) return std::nullopt;
            auto wd = number(6);
            if (!wd) return std::nullopt;
            d.form = TzRuleForm::month_week_day;
            d.month = *m;
            d.week = *w;
            d.weekday = *wd;
        } else if (take('J')) {
            auto n = number(365);
            if (!n || *n < 1) return std::nullopt;
            d.form = TzRuleForm::julian_no_leap;
            d.day = *n;
        } else {
            auto n = number(365);
            if (!n) return std::nullopt;
            d.day = *n;
        }
        if (take('/')) {
            // Hours up to 167 and a sign are the extension zone files use for rules such as
            // "the day before at 24:00".
            auto t = signed_hms(167);
            if (!t) return std::nullopt;
            d.time = *t;
        }
        return d;
    }

  private:
    static bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
    size_t pos_ = 0;
};

// Midnight of the rule's day in `year`, as days since the epoch.
int64_t rule_day(const TzRuleDate& d, int32_t year) {
    int64_t jan1 = days_from_civil(year, 1, 1);
    switch (d.form) {
        case TzRuleForm::julian_no_leap:
            // Day 60 is 1 March in every year. Counting from 1 January that is 59 days on, which
            // in a leap year is 29 February, so from day 60 on one more is added.
            return jan1 + d.day - 1 + ((is_leap_year(year) && d.day >= 60) ? 1 : 0);
        case TzRuleForm::zero_based:
            return jan1 + d.day;
        case TzRuleForm::month_week_day: {
            int64_t first = days_from_civil(year, d.month, 1);
            int32_t first_weekday = weekday_of(year, d.month, 1) % 7;  // 0 = Sunday
            // First the weekday's first date in the month, then whole weeks; week 5 can run past
            // the month and is taken back below. M10.5.0 in 2026: 1 October is a Thursday (4), (0
            // - 4 + 7) % 7 = 3 gives Sunday the 4th, four weeks on is 1 November, and one week
            // back is 25 October.
            int64_t day = first + (d.weekday - first_weekday + 7) % 7 + int64_t{7} * (d.week - 1);
            int64_t month_end = first + days_in_month(year, d.month);
            while (day >= month_end) day -= 7;
            return day;
        }
    }
    // Reached only by a value outside the enumeration; each named form returns above.
    return jan1;
}

struct FooterEvent {
    int64_t utc;
    TzLocalType type;
};

// The footer's switches in the years around `year`, in time order.
std::vector<FooterEvent> footer_events(const TzPosixRule& r, int32_t first_year,
                                       int32_t last_year) {
    std::vector<FooterEvent> events;
    for (int32_t y = first_year; y <= last_year; ++y) {
        // Each switch is read on the clock in force just before it, so the start loses the
        // standard offset and the end the summer one. For Berlin in 2026, 29 March 02:00 - 1 h and
        // 25 October 03:00 - 2 h are both 01:00 UTC.
        int64_t start_local = rule_day(r.start, y) * seconds_per_day + r.start.time;
        int64_t end_local = rule_day(r.end, y) * seconds_per_day + r.end.time;
        events.push_back({start_local - r.std_type.utoff, r.dst_type});
        events.push_back({end_local - r.dst_type.utoff, r.std_type});
    }
    // South of the equator the end falls before the start within a year, so the order of pushing
    // is not the order of time. Stability matters at equal instants: a summer of no length ends in
    // standard time, and an end that meets the next year's start leaves summer time in force.
    std::stable_sort(events.begin(), events.end(),
                     [](const FooterEvent& a, const FooterEvent& b) { return a.utc < b.utc; });
    return events;
}

// The years a rule is counted in: 0 to 9999. A table may end with a transition at the end of
// time (a file's way of saying "from here on, this"); past those years the rule is taken as in
// the last of them, and no change is found there.
constexpr int64_t earliest_counted_utc = -62'167'219'200;
constexpr int64_t latest_counted_utc = 253'402'300'799;

// Clamping comes before the addition, which could otherwise overflow near the ends of int64_t.
// Because the standard offset is used even in summer, the year can be one off around New Year;
// callers therefore also look at the neighbouring years.
int32_t footer_year_of(const TzPosixRule& r, int64_t utc) {
    return civil_from_seconds(std::clamp(utc, earliest_counted_utc, latest_counted_utc) +
                              r.std_type.utoff)
        .year;
}

TzLocalType footer_local_type(const TzPosixRule& r, int64_t utc) {
    if (!r.has_dst) return r.std_type;
    int32_t y = footer_year_of(r, utc);
    TzLocalType type = r.std_type;
    // The last event at or before utc decides. Starting a year early makes sure there is one even
    // in January, before this year's first switch.
    for (const FooterEvent& e : footer_events(r, y - 1, y + 1)) {
        if (e.utc > utc) break;
        type = e.type;
    }
    return type;
}

// ---- TZif ----

class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t remaining() const { return bytes_.size() - pos_; }
    bool skip(uint64_t n) {
        // Comparing with what is left, instead of adding to pos_, keeps a huge count from wrapping
        // around.
        if (n > remaining()) return false;
        pos_ += static_cast<size_t>(n);
        return true;
    }
    std::optional<uint64_t> be(size_t width) {
        if (width > remaining()) return std::nullopt;
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) v = (v << 8) | bytes_[pos_ + i];
        pos_ += width;
        return v;
    }
    std::optional<int64_t> be_signed(size_t width) {
        auto v = be(width);
        if (!v) return std::nullopt;
        // Copies the sign bit upwards: the four bytes FF FF F1 F0 become -3600. Width 8 needs no
        // filling, and a shift by 64 would be undefined.
        if (width < 8 && (*v >> (width * 8 - 1)) != 0) *v |= ~uint64_t{0} << (width * 8);
        return static_cast<int64_t>(*v);
    }
    std::span<const uint8_t> rest() const { return bytes_.subspan(pos_); }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// The fields stand in the order of the file's header, which read_tzif_header relies on when it
// fills them by position.
struct TzifCounts {
    uint64_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
};

std::optional<TzifCounts> read_tzif_header(ByteReader& in, bool& v2_or_later) {
    auto magic = in.be(4);
    auto version = in.be(1);
    if (!magic || *magic != 0x545A6966 || !version || !in.skip(15)) return std::nullopt;  // "TZif"
    // The version is an ASCII digit, and a zero byte in version 1 files, so those compare as
    // lower.
    v2_or_later = *version >= '2';
    std::array<uint64_t, 6> c{};
    for (auto& v : c) {
        auto x = in.be(4);
        if (!x) return std::nullopt;
        v = *x;
    }
    return TzifCounts{c[0], c[1], c[2], c[3], c[4], c[5]};
}

// ---- Berlin's cached rules ----

struct BerlinRules {
    TzZone zone;
    bool from_file;
};

// The mutex guards both path and cache. The rules themselves are const once cached, so they are
// read without the lock.
struct BerlinState {
    std::mutex mutex;
    std::string path = berlin_default_tzif_path;
    std::shared_ptr<const BerlinRules> cache;
};

// A function-local object, so that other units' static initialisers may already ask for the time.
BerlinState& berlin_state() {
    static BerlinState state;
    return state;
}

// Loading happens under the lock, so simultaneous first callers load once. The returned shared_ptr
// keeps a caller's rules alive even if berlin_set_tzif_path drops the cache meanwhile.
std::shared_ptr<const BerlinRules> berlin_rules() {
    BerlinState& s = berlin_state();
    std::lock_guard lock(s.mutex);
    if (!s.cache) {
        auto rules = std::make_shared<BerlinRules>();
        if (auto zone = load_tzif_file(s.path)) {
            rules->zone = std::move(*zone);
            rules->from_file = true;
        } else {
            // The fallback is cached too: a file that appears later is not noticed until the path
            // is set again.
            rules->zone = zone_from_posix(*parse_posix_tz(berlin_fallback_rule));
            rules->from_file = false;
        }
        s.cache = std::move(rules);
    }
    return s.cache;
}

}  // namespace

CivilTime civil_from_seconds(int64_t s) {
    // Rounding down keeps the second of the day within 0 to 86399 before 1970 as well: -1 is day
    // -1, second 86399, or 1969-12-31 23:59:59.
    const int64_t days = floor_div(s, seconds_per_day);
    const int64_t sod = s - days * seconds_per_day;
    const CivilDate date = civil_from_days(days);
    return CivilTime{date.year,
                     date.month,
                     date.day,
                     static_cast<int32_t>(sod / 3600),
                     static_cast<int32_t>(sod / 60 % 60),
                     static_cast<int32_t>(sod % 60)};
}

int32_t weekday_of(int32_t y, int32_t m, int32_t d) {
    return weekday_from_days(days_from_civil(y, m, d));
}

std::optional<TzPosixRule> parse_posix_tz(std::string_view text) {
    TzCursor in(text);
    TzPosixRule r{};
    if (!in.name()) return std::nullopt;
    auto std_offset = in.signed_hms(24);
    if (!std_offset) return std::nullopt;
    // POSIX counts west of Greenwich as positive, hence the minus: "CET-1" is stored as +3600.
    r.std_type = {-*std_offset, false};
    if (in.at_end()) return r;

    if (!in.name()) return std::nullopt;
    r.has_dst = true;
    // Summer time is one hour ahead of standard time unless the string gives an offset of its own.
    r.dst_type = {r.std_type.utoff + 3600, true};
    if (!in.at_end() && in.peek() != ',') {
        auto dst_offset = in.signed_hms(24);
        if (!dst_offset) return std::nullopt;
        r.dst_type.utoff = -*dst_offset;
    }
    // Without rules the switch dates would be whatever some C library assumes; refuse instead.
    if (!in.take(',')) return std::nullopt;
    auto start = in.rule_date();
    if (!start || !in.take(',')) return std::nullopt;
    auto end = in.rule_date();
    if (!end || !in.at_end()) return std::nullopt;
    r.start = *start;
    r.end = *end;
    return r;
}

std::optional<TzZone> parse_tzif(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    bool v2 = false;
    auto c1 = read_tzif_header(in, v2);
    if (!c1 || !v2) return std::nullopt;
    // Bytes per entry in the 32-bit block: a 4-byte time and 1-byte index for a transition, 6 for
    // a type, 4 + 4 for a leap second. The counts have 32 bits each, so the 64-bit sum cannot
    // overflow.
    uint64_t v1_size = c1->timecnt * 5 + c1->typecnt * 6 + c1->charcnt + c1->leapcnt * 8 +
                       c1->isstdcnt + c1->isutcnt;
    if (!in.skip(v1_size)) return std::nullopt;

    auto c = read_tzif_header(in, v2);
    // At least one type is needed, as the first one becomes initial_type; more than 256 could not
    // be reached by a one-byte index.
    if (!c || !v2 || c->leapcnt != 0 || c->typecnt == 0 || c->typecnt > 256) return std::nullopt;
    // Each transition takes 8 bytes of time and 1 of index. With this settled, the reads in the
    // next two loops cannot fail and are dereferenced unchecked.
    if (c->timecnt > in.remaining() / 9) return std::nullopt;

    std::vector<int64_t> times;
    for (uint64_t i = 0; i < c->timecnt; ++i) {
        int64_t t = *in.be_signed(8);
        // Times must rise strictly, because the lookups search them by bisection.
        if (!times.empty() && t <= times.back()) return std::nullopt;
        times.push_back(t);
    }
    // The indices precede the types in the file, so they are kept and turned into types once those
    // are read.
    std::vector<uint8_t> indices;
    for (uint64_t i = 0; i < c->timecnt; ++i) {
        uint64_t idx = *in.be(1);
        if (idx >= c->typecnt) return std::nullopt;
        indices.push_back(static_cast<uint8_t>(idx));
    }
    std::vector<TzLocalType> types;
    for (uint64_t i = 0; i < c->typecnt; ++i) {
        auto utoff = in.be_signed(4);
        auto isdst = in.be(1);
        if (!utoff || !isdst || !in.skip(1)) return std::nullopt;  // abbreviation index unused
        // Admits offsets from -24:59:59 to +25:59:59, which also keeps them inside the two-day
        // window of zone_utc_from_local.
        if (*utoff <= -90000 || *utoff >= 93600 || *isdst > 1) return std::nullopt;
        types.push_back({static_cast<int32_t>(*utoff), *isdst == 1});
    }
    if (!in.skip(c->charcnt + c->isstdcnt + c->isutcnt)) return std::nullopt;

    TzZone zone;
    zone.transition_times = std::move(times);
    for (uint8_t idx : indices) zone.transition_types.push_back(types[idx]);
    zone.initial_type = types[0];
    zone.has_footer = false;
    zone.footer = {};

    // Footer: "\n" TZ-string "\n"; an empty string means no rule beyond the last transition.
    auto rest = in.rest();
    if (rest.size() < 2 || rest[0] != '\n') return std::nullopt;
    auto close = std::find(rest.begin() + 1, rest.end(), uint8_t{'\n'});
    if (close == rest.end()) return std::nullopt;
    std::string footer(rest.begin() + 1, close);
    if (!footer.empty()) {
        auto rule = parse_posix_tz(footer);
        // An unreadable footer refuses the whole file; for Berlin the built-in rule then takes
        // over.
        if (!rule) return std::nullopt;
        zone.has_footer = true;
        zone.footer = *rule;
    }
    return zone;
}

std::optional<TzZone> load_tzif_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    constexpr size_t max_size = 1 << 20;  // real zone files are a few kilobytes
    std::vector<uint8_t> bytes;
    char buffer[4096];
    // The last, short block makes read() fail but still leaves a count: 5000 bytes arrive as 4096,
    // then 904, and the next round ends the loop with 0.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + file.gcount());
        if (bytes.size() > max_size) return std::nullopt;
    }
    return parse_tzif(bytes);
}

TzZone zone_from_posix(const TzPosixRule& rule) {
    return TzZone{{}, {}, rule.std_type, true, rule};
}

TzLocalType zone_local_type(const TzZone& zone, int64_t utc) {
    const auto& times = zone.transition_times;
    // At exactly the last transition the table still answers; the footer begins one second later.
    // Without a footer the last type stays in force for good.
    if (zone.has_footer && (times.empty() || utc > times.back())) {
        return footer_local_type(zone.footer, utc);
    }
    // Finds the first transition after utc, so the one before it is in force. With times 100 and
    // 200 and no footer, 99 gives initial_type, 199 the first entry and 200 already the second.
    auto it = std::upper_bound(times.begin(), times.end(), utc);
    if (it == times.begin()) return zone.initial_type;
    return zone.transition_types[static_cast<size_t>(std::distance(times.begin(), it) - 1)];
}

int64_t zone_next_change(const TzZone& zone, int64_t utc) {
    const int32_t current = zone_local_type(zone, utc).utoff;
    const auto& times = zone.transition_times;
    auto it = std::upper_bound(times.begin(), times.end(), utc);
    for (; it != times.end(); ++it) {
        // Some transitions only rename the zone or flip isdst; they are not changes of offset.
        size_t i = static_cast<size_t>(std::distance(times.begin(), it));
        if (zone.transition_types[i].utoff != current) return *it;
    }
    if (!zone.has_footer || !zone.footer.has_dst) return never;

    // The table has been searched by now, so the footer counts only from its last transition on.
    int64_t from = times.empty() ? utc : std::max(utc, times.back());
    int32_t y = footer_year_of(zone.footer, from);
    // Two years ahead are enough even when this year's switches are past and y is one too low.
    for (const FooterEvent& e : footer_events(zone.footer, y - 1, y + 2)) {
        // Two switches at one instant (a summer of no length) leave the offset as it was.
        if (e.utc > from && footer_local_type(zone.footer, e.utc).utoff != current) return e.utc;
    }
    return never;
}

std::vector<int64_t> zone_utc_from_local(const TzZone& zone, int64_t local_seconds) {
    // Every offset ever used lies well within two days of zero, so the offsets in force anywhere
    // in this window are all a wall-clock reading can have been produced by.
    const int64_t window = 2 * seconds_per_day;
    std::vector<int32_t> offsets{zone_local_type(zone, local_seconds - window).utoff};
    for (int64_t t = zone_next_change(zone, local_seconds - window); t <= local_seconds + window;
         t = zone_next_change(zone, t)) {
        offsets.push_back(zone_local_type(zone, t).utoff);
    }
    std::vector<int64_t> instants;
    for (int32_t offset : offsets) {
        int64_t utc = local_seconds - offset;
        // An offset counts only if it is in force at the instant it leads to. In Berlin, 02:30 on
        // 25 October 2026 passes with both offsets, at 00:30 and 01:30 UTC; on 29 March 2026 both
        // fail, since 01:30 UTC is already summer and 00:30 UTC still winter.
        if (zone_local_type(zone, utc).utoff == offset) instants.push_back(utc);
    }
    std::sort(instants.begin(), instants.end());
    // An offset that returns within the window is listed twice and yields the same instant twice;
    // unique needs the sorting above.
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    return instants;
}

void berlin_set_tzif_path(const std::string& path) {
    BerlinState& s = berlin_state();
    std::lock_guard lock(s.mutex);
    // Path and cache change under one lock, so no query can cache the old file's rules under the
    // new path.
    s.path = path;
    s.cache.reset();
}

bool berlin_rules_from_file() {
    return berlin_rules()->from_file;
}

int32_t berlin_utc_offset(int64_t utc) {
    return zone_local_type(berlin_rules()->zone, utc).utoff;
}

bool berlin_is_summer(int64_t utc) {
    // Taken from the type's own flag, not derived from the size of the offset.
    return zone_local_type(berlin_rules()->zone, utc).isdst;
}

int64_t berlin_next_change(int64_t utc) {
    return zone_next_change(berlin_rules()->zone, utc);
}

CivilTime berlin_legal_from_utc(int64_t utc) {
    return civil_from_seconds(utc + berlin_utc_offset(utc));
}

std::vector<int64_t> berlin_utc_from_legal(const CivilTime& legal) {
    // Counts the wall-clock fields as if they were UTC, which is the zone-less scale that
    // zone_utc_from_local expects.
    int64_t local = days_from_civil(legal.year, legal.month, legal.day) * seconds_per_day +
                    int64_t{legal.hour} * 3600 + int64_t{legal.minute} * 60 + legal.second;
    return zone_utc_from_local(berlin_rules()->zone, local);
}
