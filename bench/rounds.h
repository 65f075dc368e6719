// Figures that compare: every case of a group runs once per round, in turn,
// and the rounds repeat, so that a shared machine that slows down or speeds
// up meanwhile touches all cases alike. Each case is reported as its median,
// and as the median of its ratio to its reference taken round by round, with
// the middle half of those ratios as the spread.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace rounds {

inline double now_ns() {
    static const double ns_per_tick = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1e9 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * ns_per_tick;
}

struct quartiles {
    double low, median, high;
};

inline quartiles quartiles_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {0, 0, 0};
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1) + 0.5)]; };
    return {at(0.25), at(0.5), at(0.75)};
}

struct bench_case {
    std::string name;
    // Runs untimed before each timed call.
    std::function<void()> prepare;
    std::function<void()> call;
    // Calls per sample: a short call is timed many at a time, without
    // prepare in between.
    long batch;
    // The case this one is compared with, by index in the group; -1 for none.
    int reference;
    std::vector<double> ns; // per call, one a round
};

class group {
  public:
    explicit group(std::string title) : title_(std::move(title)) {}

    // Returns the case's index, for later cases to name as their reference.
    int add(
        std::string name, std::function<void()> call, long batch = 1, int reference = -1,
        std::function<void()> prepare = [] {}) {
        cases_.push_back(
            {std::move(name), std::move(prepare), std::move(call), batch, reference, {}});
        return static_cast<int>(cases_.size() - 1);
    }

    // Every other round runs the cases in reverse order, so that what one
    // case leaves behind (the caches, the heap) weighs on each alike.
    void run(int count, int warm_up = 2) {
        for (int r = 0; r < count + warm_up; ++r)
            for (std::size_t k = 0; k < cases_.size(); ++k) {
                bench_case& c = cases_[r % 2 ? cases_.size() - 1 - k : k];
                double took = 0;
                if (c.batch == 1) {
                    c.prepare();
                    double start = now_ns();
                    c.call();
                    took = now_ns() - start;
                } else {
                    c.prepare();
                    double start = now_ns();
                    for (long i = 0; i < c.batch; ++i)
                        c.call();
                    took = (now_ns() - start) / static_cast<double>(c.batch);
                }
                if (r >= warm_up)
                    c.ns.push_back(took);
            }
    }

    quartiles time_of(int i) const { return quartiles_of(cases_[i].ns); }

    // This case's time over its reference's, round by round.
    quartiles ratio_of(int i, int reference) const {
        const bench_case& c = cases_[i];
        const bench_case& ref = cases_[reference];
        std::vector<double> r;
        for (std::size_t k = 0; k < c.ns.size() && k < ref.ns.size(); ++k)
            r.push_back(c.ns[k] / ref.ns[k]);
        return quartiles_of(r);
    }
    quartiles ratio_of(int i) const { return ratio_of(i, cases_[i].reference); }

    const std::vector<double>& samples(int i) const { return cases_[i].ns; }
    const std::string& name(int i) const { return cases_[i].name; }
    int reference(int i) const { return cases_[i].reference; }
    int size() const { return static_cast<int>(cases_.size()); }

    // One line a case: its median, and its ratio to its reference with the
    // spread. Times of a microsecond and more in ms, shorter ones in ns.
    void print() const {
        std::printf("-- %s (%zu rounds; medians, and in brackets the middle half of the "
                    "rounds)\n",
                    title_.c_str(), cases_.empty() ? std::size_t{0} : cases_[0].ns.size());
        for (int i = 0; i < size(); ++i) {
            quartiles t = time_of(i);
            char time[40];
            if (t.median >= 1e4)
                std::snprintf(time, sizeof time, "%8.3f ms", t.median / 1e6);
            else
                std::snprintf(time, sizeof time, "%8.1f ns", t.median);
            std::printf("  %-58s %s", cases_[i].name.c_str(), time);
            if (cases_[i].reference >= 0) {
                quartiles q = ratio_of(i);
                std::printf("  %5.2fx [%4.2f-%4.2f] %s", q.median, q.low, q.high,
                            cases_[cases_[i].reference].name.c_str());
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

  private:
    std::string title_;
    std::vector<bench_case> cases_;
};

} // namespace rounds
