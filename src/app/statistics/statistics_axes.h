#pragma once
// How the statistics chart lays out its axes: a value axis of whole numbers whose labels
// never repeat, and which of the bars' labels to write (and whether turned upright) so that
// no two overlap. Pure functions of sizes in pixels; any thread.

namespace zorvik {

struct IntegerTicks {
    int top = 1;   // the axis runs 0 .. top
    int step = 1;  // a label every `step`, a whole number of 1, 2 or 5 times a power of ten
};
// Ticks for bars up to `highest` (0 or more), at most about `maxLabels` of them.
IntegerTicks integerTicks(int highest, int maxLabels = 8);

struct BarLabels {
    int step = 1;         // a label under every `step`-th bar, from the first
    bool turned = false;  // written upright (turned a quarter) rather than across
};
// For `count` bars along `axisLength` pixels, labels at most `labelWidth` wide and
// `labelHeight` high, with `gap` pixels between neighbours: across when they all fit, else
// upright, else upright under every step-th bar.
BarLabels barLabels(int count, int labelWidth, int labelHeight, int axisLength, int gap = 6);

}  // namespace zorvik
