/*
 * Parses SVG path data text into drawing calls on a Path, stopping at the first error. A Scanner
 * walks the text, skipping spaces and commas, and hands out command letters, numbers and
 * one-character arc flags. ParseSvgPathData keeps the pen, the subpath start, the last control
 * point and the previous command, so that relative coordinates, Z and the smooth S and T forms can
 * be resolved. Arcs go through AppendSvgArc, which emits at most four cubics. Each point passes
 * FitsFloat before it is narrowed to float.
 */
#include "duic/render/SvgPathData.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace duic {

namespace {

// Each reading method first skips spaces and commas, then moves pos_ past a token only when that
// token is accepted.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    void SkipSeparators() {
        while (pos_ < s_.size() && (IsSpace(s_[pos_]) || s_[pos_] == ',')) ++pos_;
    }
    // Skips separators as a side effect, so callers may read s_[pos_] right after a false result.
    bool AtEnd() {
        SkipSeparators();
        return pos_ >= s_.size();
    }
    // The next command letter, if one is next.
    bool PeekCommand(char& c) {
        if (AtEnd()) return false;
        const char n = s_[pos_];
        if (!IsCommand(n)) return false;
        c = n;
        return true;
    }
    void Advance() { ++pos_; }
    // Only tests whether a number could start here, to decide on an implicit repeat; Number still
    // checks the number itself.
    bool NumberNext() {
        if (AtEnd()) return false;
        const char c = s_[pos_];
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    }

    // The sign is stepped over and from_chars reads from digitsStart, because from_chars does not
    // take a leading '+'. The sign is applied afterwards from s_[pos_], which still points at it.
    // For "-1.5e3" the digits run "1.5", the exponent adds "e3", from_chars gives 1500 and the
    // result is -1500.
    bool Number(double& out) {
        SkipSeparators();
        size_t p = pos_;
        if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
        const size_t digitsStart = p;
        bool digits = false, dot = false;
        while (p < s_.size()) {
            const char c = s_[p];
            if (c >= '0' && c <= '9') {
                digits = true;
            } else if (c == '.' && !dot) {
                dot = true; // a second '.' starts the next number: ".5.5" is two numbers
            } else {
                break;
            }
            ++p;
        }
        // A bare sign or a lone '.' is not a number.
        if (!digits) return false;
        if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
            size_t e = p + 1;
            if (e < s_.size() && (s_[e] == '+' || s_[e] == '-')) ++e;
            // An 'e' without digits after it is left unread, so "2e" reads 2 and leaves the 'e'
            // for the caller.
            if (e < s_.size() && s_[e] >= '0' && s_[e] <= '9') {
                while (e < s_.size() && s_[e] >= '0' && s_[e] <= '9') ++e;
                p = e;
            }
        }
        double value = 0;
        const char* begin = s_.data() + digitsStart;
        auto [end, ec] = std::from_chars(begin, s_.data() + p, value);
        // Out-of-range text such as "1e999" fails here, as does anything from_chars stops short
        // on.
        if (ec != std::errc() || end != s_.data() + p || !std::isfinite(value)) return false;
        out = s_[pos_] == '-' ? -value : value;
        pos_ = p;
        return true;
    }

    // An arc flag is one character, so "00" is two flags.
    bool Flag(bool& out) {
        SkipSeparators();
        // Anything but '0' or '1', a sign or a longer number included, is rejected.
        if (pos_ >= s_.size() || (s_[pos_] != '0' && s_[pos_] != '1')) return false;
        out = s_[pos_++] == '1';
        return true;
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    static bool IsCommand(char c) {
        switch (c) {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
        case 'H':
        case 'h':
        case 'V':
        case 'v':
        case 'C':
        case 'c':
        case 'S':
        case 's':
        case 'Q':
        case 'q':
        case 'T':
        case 't':
        case 'A':
        case 'a':
        case 'Z':
        case 'z':
            return true;
        default:
            return false;
        }
    }

    std::string_view s_;
    size_t pos_ = 0;
};

struct Point {
    double x = 0, y = 0;
};

// The path keeps floats: a point beyond their range (or not a number) cannot be stored, and
// converting it would be undefined.
bool FitsFloat(Point p) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // A NaN coordinate compares false and so fails the check as well.
    return std::fabs(p.x) <= kMax && std::fabs(p.y) <= kMax;
}

// Endpoint-to-centre conversion of an SVG arc, emitted as cubics of at most 90 degrees. An
// arc whose centre or control points overflow (radii or rotation near the double range) is
// drawn as the line it tends to.
void AppendSvgArc(Path& out, Point from, double rx, double ry, double rotationDeg, bool large, bool sweep,
                  Point to) {
    // Coincident end points draw nothing, not even a line.
    if (from.x == to.x && from.y == to.y) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        out.LineTo(float(to.x), float(to.y));
        return;
    }
    // Half the chord, rotated by -phi into the ellipse's own axes, gives the end point (x1, y1)
    // relative to the chord midpoint.
    const double phi = rotationDeg * std::numbers::pi / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    // Radii too small to reach the end point are scaled up just enough.
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Example: rx = ry = 1 from (0,0) to (4,0) gives x1 = -2, y1 = 0 and lambda = 4. Both radii
    // become 2, and the centre lands on the chord midpoint (2,0).
    if (lambda > 1) {
        const double k = std::sqrt(lambda);
        rx *= k;
        ry *= k;
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // The max keeps rounding from taking the root of a slightly negative value after radii were
    // scaled to lambda = 1; a zero den puts the centre on the chord midpoint.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Of the two ellipses through both ends, the flags pick one: equal flags take the negative
    // root.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1 / ry;
    const double cyp = -coef * ry * x1 / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (from.x + to.x) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (from.y + to.y) / 2;

    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
    double delta = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;

    if (!FitsFloat({cx, cy}) || !std::isfinite(theta1) || !std::isfinite(delta)) {
        out.LineTo(float(to.x), float(to.y));
        return;
    }
    // |delta| is at most 2 pi: four segments at most.
    const int segments = std::max(1, int(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
    const double step = delta / segments;
    // Handle length of the usual cubic approximation of a unit-circle arc of angle step; for 90
    // degrees it is about 0.552.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto map = [&](double ux, double uy) {
        const double px = rx * ux, py = ry * uy;
        return Point{cx + cosPhi * px - sinPhi * py, cy + sinPhi * px + cosPhi * py};
    };
    // Every segment is computed before any is emitted, so a late overflow still falls back to one
    // line without a partial arc in the path.
    Point points[4][3];
    double a0 = theta1;
    for (int i = 0; i < segments; ++i) {
        const double a1 = a0 + step;
        const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        points[i][0] = map(c0 - k * s0, s0 + k * c0);
        points[i][1] = map(c1 + k * s1, s1 - k * c1);
        // The last end point is the exact one asked for.
        points[i][2] = i + 1 == segments ? to : map(c1, s1);
        if (!FitsFloat(points[i][0]) || !FitsFloat(points[i][1]) || !FitsFloat(points[i][2])) {
            out.LineTo(float(to.x), float(to.y));
            return;
        }
        a0 = a1;
    }
    for (int i = 0; i < segments; ++i) {
        const Point* p = points[i];
        out.CubicTo(float(p[0].x), float(p[0].y), float(p[1].x), float(p[1].y), float(p[2].x), float(p[2].y));
    }
}

} // namespace

// Each pass reads one segment: either an explicit command letter, or an implicit repeat of the
// last command when a number follows instead.
bool ParseSvgPathData(std::string_view d, Path& out) {
    Scanner sc(d);
    Point current, start, lastControl;
    char previous = 0; // the previous command, upper case
    char command = 0;
    while (!sc.AtEnd()) {
        char next;
        if (sc.PeekCommand(next)) {
            command = next;
            sc.Advance();
        } else if (command == 0 || command == 'Z' || command == 'z' || !sc.NumberNext()) {
            return false; // numbers need a command before them
        } else if (command == 'M') {
            command = 'L'; // extra pairs after a move are lines
        } else if (command == 'm') {
            command = 'l';
        }
        const bool rel = command >= 'a' && command <= 'z';
        const char upper = char(rel ? command - 32 : command);
        // Relative offsets start from the pen before this segment: with current (10,5), "l 2 3"
        // ends at (12,8).
        const double ox = rel ? current.x : 0, oy = rel ? current.y : 0;
        double v[7];
        auto read = [&](int n) {
            for (int i = 0; i < n; ++i) {
                if (!sc.Number(v[i])) return false;
            }
            return true;
        };
        switch (upper) {
        case 'M':
            if (!read(2)) return false;
            current = start = {ox + v[0], oy + v[1]};
            if (!FitsFloat(current)) return false;
            out.MoveTo(float(current.x), float(current.y));
            break;
        case 'L':
            if (!read(2)) return false;
            current = {ox + v[0], oy + v[1]};
            if (!FitsFloat(current)) return false;
            out.LineTo(float(current.x), float(current.y));
            break;
        case 'H':
            if (!read(1)) return false;
            current.x = ox + v[0];
            if (!FitsFloat(current)) return false;
            out.LineTo(float(current.x), float(current.y));
            break;
        case 'V':
            if (!read(1)) return false;
            current.y = oy + v[0];
            if (!FitsFloat(current)) return false;
            out.LineTo(float(current.x), float(current.y));
            break;
        case 'C': {
            if (!read(6)) return false;
            const Point c1{ox + v[0], oy + v[1]};
            lastControl = {ox + v[2], oy + v[3]};
            current = {ox + v[4], oy + v[5]};
            if (!FitsFloat(c1) || !FitsFloat(lastControl) || !FitsFloat(current)) return false;
            out.CubicTo(float(c1.x), float(c1.y), float(lastControl.x), float(lastControl.y),
                        float(current.x), float(current.y));
            break;
        }
        case 'S': {
            if (!read(4)) return false;
            Point c1 = current;
            // The last control point is mirrored through the pen only after C or S; otherwise the
            // first control is the pen itself. With current (10,10) and lastControl (8,6) the new
            // control is (12,14).
            if (previous == 'C' || previous == 'S')
                c1 = {2 * current.x - lastControl.x, 2 * current.y - lastControl.y};
            lastControl = {ox + v[0], oy + v[1]};
            current = {ox + v[2], oy + v[3]};
            if (!FitsFloat(c1) || !FitsFloat(lastControl) || !FitsFloat(current)) return false;
            out.CubicTo(float(c1.x), float(c1.y), float(lastControl.x), float(lastControl.y),
                        float(current.x), float(current.y));
            break;
        }
        case 'Q':
            if (!read(4)) return false;
            lastControl = {ox + v[0], oy + v[1]};
            current = {ox + v[2], oy + v[3]};
            if (!FitsFloat(lastControl) || !FitsFloat(current)) return false;
            out.QuadTo(float(lastControl.x), float(lastControl.y), float(current.x), float(current.y));
            break;
        case 'T': {
            if (!read(2)) return false;
            Point c = current;
            if (previous == 'Q' || previous == 'T')
                c = {2 * current.x - lastControl.x, 2 * current.y - lastControl.y};
            // The reflected control is stored, so a run of T commands keeps reflecting down the
            // chain.
            lastControl = c;
            current = {ox + v[0], oy + v[1]};
            if (!FitsFloat(c) || !FitsFloat(current)) return false;
            out.QuadTo(float(c.x), float(c.y), float(current.x), float(current.y));
            break;
        }
        case 'A': {
            bool large, sweep;
            // Argument order is rx, ry, rotation, large-arc flag, sweep flag, then the end point;
            // flags are single characters, so "a1 1 0 01 5 5" is valid.
            if (!sc.Number(v[0]) || !sc.Number(v[1]) || !sc.Number(v[2]) || !sc.Flag(large) ||
                !sc.Flag(sweep) || !sc.Number(v[3]) || !sc.Number(v[4]))
                return false;
            const Point to{ox + v[3], oy + v[4]};
            if (!FitsFloat(to)) return false;
            AppendSvgArc(out, current, v[0], v[1], v[2], large, sweep, to);
            current = to;
            break;
        }
        case 'Z':
            // Z reads no numbers, and numbers are rejected while Z is the command, so any number
            // after it needs a new command letter.
            out.Close();
            current = start;
            break;
        default:
            return false;
        }
        // Recorded after every segment, implicit repeats included, so S and T look only at the
        // segment just drawn.
        previous = upper;
    }
    return true;
}

} // namespace duic
