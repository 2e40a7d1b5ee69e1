/*
 * Picks axis ticks and bar label spacing by trying steps from the densest up and keeping the first
 * that fits.
 */
#include "app/statistics/statistics_axes.h"

#include <algorithm>

namespace zorvik {

IntegerTicks integerTicks(int highest, int maxLabels) {
    highest = std::max(highest, 1);
    maxLabels = std::max(maxLabels, 2);
    IntegerTicks t;
    // For highest 37 and maxLabels 8, steps 1, 2 and 5 need 37, 19 and 8 intervals; 10 needs 4,
    // giving top 40.
    for (long long power = 1;; power *= 10) {
        for (const int m : {1, 2, 5}) {
            const long long step = m * power;
            const long long top = (highest + step - 1) / step * step;
            if (top / step <= maxLabels - 1) {
                t.step = static_cast<int>(step);
                t.top = static_cast<int>(top);
                return t;
            }
        }
    }
}

BarLabels barLabels(int count, int labelWidth, int labelHeight, int axisLength, int gap) {
    BarLabels b;
    if (count <= 0 || axisLength <= 0) return b;
    const double slot = static_cast<double>(axisLength) / count;  // pixels per bar
    if (slot >= labelWidth + gap) return b;
    b.turned = true;
    // 100 bars on 400 pixels with height 12 and gap 6 give step 5.
    const double upright = labelHeight + gap;
    while (slot * b.step < upright) ++b.step;
    return b;
}

}  // namespace zorvik
