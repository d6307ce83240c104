#pragma once
// A line seen upside down: a receiver module whose output stage inverts, high between pulses.
#include <memory>
#include <utility>

#include "signal/signal_line.hpp"

class InvertedLine : public SignalLine {
  public:
    explicit InvertedLine(std::shared_ptr<SignalLine> line) : line_(std::move(line)) {}
    bool level_at(VirtualTime t) override { return !line_->level_at(t); }
    VirtualTime next_change_after(VirtualTime t) override { return line_->next_change_after(t); }

  private:
    std::shared_ptr<SignalLine> line_;
};
