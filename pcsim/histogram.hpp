#pragma once
// A histogram of whole numbers (microseconds) that answers quantiles in bounded memory, however
// many values it is given: values below 2048 in magnitude each have a bucket of their own, larger
// ones share a bucket with those that agree in their 11 leading bits, so that a quantile is
// exact below 2.048 ms and within 0.05 % above. At most some 30,000 buckets a sign, up to 2^40.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

class Histogram {
  public:
    void add(int64_t value) {
        if (count_ == 0 || value > max_) max_ = value;
        if (count_ == 0 || value < min_) min_ = value;
        ++count_;
        std::vector<uint64_t>& side = value < 0 ? negative_ : positive_;
        const size_t i = bucket_of(static_cast<uint64_t>(std::llabs(value)));
        if (side.size() <= i) side.resize(i + 1);
        ++side[i];
    }

    uint64_t count() const { return count_; }
    int64_t max() const { return max_; }
    // The value of rank k (from 0) of the values in order, k < count(): the k-th smallest.
    int64_t at_rank(uint64_t k) const {
        for (size_t i = negative_.size(); i-- > 0;) {
            if (k < negative_[i]) return std::clamp(-value_of(i), min_, max_);
            k -= negative_[i];
        }
        for (size_t i = 0; i < positive_.size(); ++i) {
            if (k < positive_[i]) return std::clamp(value_of(i), min_, max_);
            k -= positive_[i];
        }
        return max_;
    }

  private:
    static constexpr unsigned exact_bits = 11;  // 0 .. 2047 exact
    static constexpr uint64_t exact = uint64_t{1} << exact_bits;
    static constexpr uint64_t largest = (uint64_t{1} << 40) - 1;

    static size_t bucket_of(uint64_t m) {
        m = std::min(m, largest);
        if (m < exact) return static_cast<size_t>(m);
        const unsigned shift = static_cast<unsigned>(std::bit_width(m)) - exact_bits;
        // The 11 leading bits, of which the first is always 1: 1024 buckets for each shift.
        return static_cast<size_t>(exact + (shift - 1) * (exact / 2) + ((m >> shift) - exact / 2));
    }
    // The middle of the bucket's values.
    static int64_t value_of(size_t i) {
        if (i < exact) return static_cast<int64_t>(i);
        const uint64_t shift = (i - exact) / (exact / 2) + 1;
        const uint64_t lead = (i - exact) % (exact / 2) + exact / 2;
        return static_cast<int64_t>((lead << shift) + (uint64_t{1} << (shift - 1)));
    }

    std::vector<uint64_t> positive_, negative_;  // by bucket of the magnitude
    uint64_t count_ = 0;
    int64_t max_ = 0, min_ = 0;
};
