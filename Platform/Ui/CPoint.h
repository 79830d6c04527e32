// MFC's point helper over POINT.
#pragma once

#include "CSize.h"

// Arithmetic and comparison for a POINT, with no data of its own. Adding or subtracting a SIZE
// moves the point, in place or as a new value.
class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
    CPoint(const POINT& p) : POINT(p) {}
    // Assigning to a temporary (such as CRect::TopLeft()) would change nothing: refused.
    CPoint& operator=(const CPoint&) & = default;

    void Offset(int dx, int dy)
    {
        x += dx;
        y += dy;
    }
    bool operator==(const POINT& p) const { return x == p.x && y == p.y; }
    bool operator!=(const POINT& p) const { return !(*this == p); }
    CPoint& operator+=(const SIZE& s)
    {
        x += s.cx;
        y += s.cy;
        return *this;
    }
    CPoint& operator-=(const SIZE& s)
    {
        x -= s.cx;
        y -= s.cy;
        return *this;
    }
    CPoint operator+(const SIZE& s) const { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(const SIZE& s) const { return CPoint(x - s.cx, y - s.cy); }
    // The difference of two points is a distance, hence a CSize: (5, 7) minus (2, 3) gives (3, 4).
    CSize operator-(const POINT& p) const { return CSize(x - p.x, y - p.y); }
};
