#pragma once

// The range rules of the value controls (track bar, range slider, circle progress, spin
// edit), written once so that every control clamps and measures alike.
namespace duic {

// x limited to max from above, then raised to min: min wins when min > max.
template <class T> T LimitToRange(T x, T min, T max) {
    const T v = x < max ? x : max;
    return v > min ? v : min;
}

// Where v lies between min and max as a fraction, computed in double so that max - min of
// extreme integers cannot overflow; 0 when the range is empty or reversed. Not clamped.
inline double RangeFraction(double v, double min, double max) {
    return min < max ? (v - min) / (max - min) : 0.0;
}

} // namespace duic
