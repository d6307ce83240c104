/*
 * A list of command lines is run, either one after another in this process or spread over forked
 * workers, and the outcomes come back by run index. Each worker goes through its share with
 * run_one and writes one Record per run to its own pipe. The parent polls the pipes, puts the
 * records back together and fills the outcomes, then reaps the workers and marks the runs that
 * sent nothing.
 */
#include "tools/sweep_runs.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "pcsim/pc_setup.hpp"
#include "pcsim/pcsim_options.hpp"

namespace {

// Each step that can refuse returns early with its reason in error and leaves stats at their
// defaults. The collector has to be attached before the program runs and finished after it. logs
// and collector are declared after sim, so they are destroyed before it.
SweepOutcome run_one(const std::vector<std::string>& words) {
    SweepOutcome out;
    const Result<PcsimOptions> parsed = parse_pcsim_options(words);
    if (!parsed) {
        out.error = parsed.refusal();
        return out;
    }
    PcsimRun sim;
    if (const Result<void> set_up = set_up_pc(*parsed, 0, sim); !set_up) {
        out.error = set_up.refusal();
        return out;
    }
    // The logs (none asked for) make the transmitter forget what lies behind: a run of any
    // length holds a few minutes.
    RunLogs logs;
    if (const Result<void> opened = logs.open(*parsed, sim); !opened) {
        out.error = opened.refusal();
        return out;
    }
    StatsCollector collector;
    collector.watch_line(parsed->reception);
    collector.attach(sim);
    run_on_sim(sim.pc, program_entry(parsed->program, sim));
    // The text that finish writes goes into a stream nobody reads.
    std::ostringstream ignored;
    logs.finish(sim, ignored);
    out.stats = collector.finish(sim);
    return out;
}

// What a worker sends back for each run: fixed size, so that the parent reads whole records.
struct Record {
    uint32_t index = 0;
    char error[240] = {};
    RunStats stats;
};
// Records cross the pipe as raw bytes, so a member such as std::string, whose pointer means
// nothing in another process, must not get in.
static_assert(std::is_trivially_copyable_v<Record>);

// A write to a pipe may take only part of the data, so this goes on from where the last one
// stopped and retries after a signal. False means that the record may be incomplete.
bool write_all(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

class Progress {
  public:
    explicit Progress(size_t total) : total_(total), tty_(isatty(STDERR_FILENO) == 1) {}
    void update(size_t done) {
        const double s = seconds();
        // At most about one line a second, but the last run is always reported. On a terminal the
        // line is overwritten in place and ends with a newline only at the end.
        if (done < total_ && s - shown_at_ < 1.0) return;
        shown_at_ = s;
        std::fprintf(stderr, "%sseed_sweep: %zu of %zu runs, %.1f s%s", tty_ ? "\r" : "", done,
                     total_, s, tty_ && done < total_ ? "" : "\n");
        std::fflush(stderr);
    }

  private:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    size_t total_;
    bool tty_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double shown_at_ = 0;
};

}  // namespace

std::vector<SweepOutcome> run_sweep(const std::vector<std::vector<std::string>>& runs,
                                    unsigned processes) {
    std::vector<SweepOutcome> outcomes(runs.size());
    Progress progress(runs.size());
    // No more workers than runs: 8 processes for 3 runs become 3. With no runs the outer max gives
    // 1, and the loop below does nothing.
    processes = std::max(1U, std::min<unsigned>(processes, static_cast<unsigned>(runs.size())));
    if (processes == 1) {
        for (size_t i = 0; i < runs.size(); ++i) {
            outcomes[i] = run_one(runs[i]);
            progress.update(i + 1);
        }
        return outcomes;
    }
    // Text still buffered at the fork would be copied into each child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    struct Worker {
        pid_t pid;
        int fd;
        std::string buffer;
    };
    std::vector<Worker> workers;
    for (unsigned w = 0; w < processes; ++w) {
        int fds[2];
        if (pipe(fds) != 0) break;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Worker w takes every processes-th run: with 10 runs and 4 workers, worker 1 takes 1,
            // 5 and 9. No two workers share an index.
            for (size_t i = w; i < runs.size(); i += processes) {
                const SweepOutcome o = run_one(runs[i]);
                Record r;
                r.index = static_cast<uint32_t>(i);
                // Longer reasons are cut to 239 characters and the terminator.
                std::snprintf(r.error, sizeof r.error, "%s", o.error.c_str());
                r.stats = o.stats;
                if (!write_all(fds[1], &r, sizeof r)) _exit(1);
            }
            // _exit leaves without running the exit handlers and stdio flushing inherited from the
            // parent.
            _exit(0);
        }
        // The parent must drop its write end, or read would never report the end of the pipe and
        // the loop below would not finish.
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            break;
        }
        workers.push_back({pid, fds[0], {}});
    }
    std::vector<bool> got(runs.size(), false);
    size_t done = 0;
    size_t open = workers.size();
    while (open > 0) {
        std::vector<pollfd> polls;
        for (const Worker& w : workers) {
            if (w.fd >= 0) polls.push_back({w.fd, POLLIN, 0});
        }
        // After an interrupted poll the revents are still 0, so the pass skips every pipe and
        // polls again.
        if (poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) break;
        for (const pollfd& p : polls) {
            if (p.revents == 0) continue;
            Worker& w = *std::find_if(workers.begin(), workers.end(),
                                      [&](const Worker& x) { return x.fd == p.fd; });
            char chunk[65536];
            const ssize_t n = read(w.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // End of pipe or a read error retires the worker; fd -1 keeps it out of later polls,
            // while its entry stays for waitpid.
            if (n <= 0) {
                close(w.fd);
                w.fd = -1;
                --open;
                continue;
            }
            w.buffer.append(chunk, static_cast<size_t>(n));
            // A read can end in the middle of a record or hold several, so whole ones are taken
            // off the front and the rest waits for more bytes.
            while (w.buffer.size() >= sizeof(Record)) {
                Record r;
                std::memcpy(&r, w.buffer.data(), sizeof r);
                w.buffer.erase(0, sizeof r);
                if (r.index >= runs.size()) continue;
                outcomes[r.index].stats = r.stats;
                outcomes[r.index].error = r.error;
                got[r.index] = true;
                progress.update(++done);
            }
        }
    }
    for (const Worker& w : workers) waitpid(w.pid, nullptr, 0);
    for (size_t i = 0; i < runs.size(); ++i) {
        // Also covers the share of a worker that could not be started, since the stride stays the
        // same.
        if (!got[i]) outcomes[i].error = "the worker process running it ended early";
    }
    return outcomes;
}

std::string pcsim_command(const std::vector<std::string>& words) {
    std::string command = "pcsim";
    for (const std::string& word : words) {
        command += ' ';
        if (!word.empty() && word.find_first_of(" '\"\\$") == std::string::npos) {
            command += word;
            continue;
        }
        command += '\'';
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting reopened: it's becomes 'it'\''s'.
        for (const char c : word) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += '\'';
    }
    return command;
}
