/*
 * Turns each cycle's bottom depth into the depth marks it has passed, rationed by a credit earned
 * with elapsed time. A move faster than that credit allows is recorded once, where it landed.
 * Between calls, advance keeps the next mark, the credit and the last call's time.
 */
#include "tools/station_host/depth_marks.h"

#include <algorithm>
#include <cmath>

namespace station_host {

DepthMarks::DepthMarks(double step, double first_mark)
    : step_(step), next_(first_mark), credit_(steps_per_second * carry_s) {}

double DepthMarks::first_after(double depth, double step) {
    double k = std::floor(depth / step + 1e-9);
    // A mark that a float rounds down onto depth counts as passed: depth 146.399994 with step 0.2
    // gives k 731, and float(146.4) equals depth, so k becomes 732 and the result is 146.6.
    if (static_cast<float>((k + 1) * step) <= static_cast<float>(depth)) k += 1;
    return (k + 1) * step;
}

DepthMarks::Due DepthMarks::advance(double bottom, std::int64_t now_ms) {
    Due due;
    const double elapsed_s = started_ ? std::max<std::int64_t>(0, now_ms - last_ms_) / 1000.0 : 1.0;
    started_ = true;
    last_ms_ = now_ms;
    // Credit grows with the time since the last call and is capped at steps_per_second times
    // carry_s, 50 steps.
    credit_ = std::min(credit_ + elapsed_s * steps_per_second, steps_per_second * carry_s);
    if (!(bottom >= next_ - 1e-9)) return due;
    const double steps = std::floor((bottom - next_) / step_ + 1e-9) + 1;
    // One step of slack: a cycle's phase against the marks may let it pass
    // one more than its share.
    if (steps > std::floor(credit_) + 1) {
        due.jumped = true;
        due.from = next_ - step_;
        const double landing = std::floor(bottom / step_ + 1e-9) * step_;
        due.marks.push_back(landing);
        // The next mark is rebuilt from its index rather than summed, so rounding errors in step
        // do not build up across marks.
        next_ = (std::round(landing / step_) + 1) * step_;
        credit_ = 0;
        return due;
    }
    for (; bottom >= next_ - 1e-9; next_ = (std::round(next_ / step_) + 1) * step_) due.marks.push_back(next_);
    credit_ = std::max(0.0, credit_ - double(due.marks.size()));
    return due;
}

}  // namespace station_host
