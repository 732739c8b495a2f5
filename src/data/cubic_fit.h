#pragma once
// The least-squares cubic through a few points. Positions are centred on their mean and scaled
// to -1..1 before the normal equations are formed, and the system is solved in double with
// partial pivoting: on raw sample indexes (x^6 near 10^21) a single-precision solve misses
// the points by a large part of their amplitude.

class CCubicFit {
public:
    // False (and no fit) with fewer than four distinct positions, a non-finite input, a
    // vanishing pivot or a non-finite coefficient.
    bool Fit(const float* x, const float* y, int count);
    bool Valid() const { return m_bValid; }
    void Reset() { m_bValid = false; }
    // The fitted polynomial at x (in the positions' units); only meaningful when Valid().
    double Eval(double x) const;

private:
    bool m_bValid = false;
    double m_centre = 0.0;
    double m_scale = 1.0;
    double m_coef[4] = {}; // in the centred, scaled variable
};
