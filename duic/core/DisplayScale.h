#pragma once

namespace duic {

// The toolkit's own scale (pixels per logical unit). GDK is held at scale 1 so that it
// speaks device pixels; the scale is then DUIC_SCALE when it holds a usable number, else
// the X resolution (Xft.dpi; -1 when unset, read as 96) / 96 times the GDK_SCALE the user
// had asked for.
float ComputeDisplayScale(const char* duicScale, double resolution, const char* userGdkScale);

} // namespace duic
