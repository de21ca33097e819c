#pragma once

namespace duic {

// Turns smooth scroll deltas (positive toward the user, one unit per wheel notch) into
// whole notches (positive away from the user), keeping the remainder for the next event.
class WheelAccumulator {
public:
    // Whole notches to deliver now; 0 while less than one has gathered.
    int Add(double deltaY);
    void Reset() { m_pending = 0; }

private:
    double m_pending = 0;
};

} // namespace duic
