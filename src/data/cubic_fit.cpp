/*
 * Fits a cubic to points by least squares and evaluates it, both in the variable u = (x - centre)
 * / scale. Fit checks the input, sums powers of u, solves the resulting 4 by 4 system and stores
 * coefficients, centre and scale together, since Eval has to map x with the pair they were fitted
 * in. A Fit that fails leaves the old numbers behind with the valid flag cleared, so ask Valid()
 * before Eval.
 */
#include "data/cubic_fit.h"

#include <cmath>
#include <utility>

bool CCubicFit::Fit(const float* x, const float* y, int count) {
    m_bValid = false;
    if (count < 4) {
        return false;
    }
    // Repeated positions add weight but no new condition: x = 1, 1, 2, 3 counts as three and is
    // refused. Four distinct positions also keep scale above zero for the division below.
    int distinct = 0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            return false;
        }
        sum += x[i];
        bool seen = false;
        for (int k = 0; k < i && !seen; ++k) {
            seen = x[k] == x[i];
        }
        distinct += seen ? 0 : 1;
    }
    if (distinct < 4) {
        return false;
    }
    double centre = sum / count;
    double scale = 0.0;
    for (int i = 0; i < count; ++i) {
        scale = std::fmax(scale, std::fabs(x[i] - centre));
    }

    // Normal equations: a[r][c] = sum u^(r+c), a[r][4] = sum u^r * y.
    double power[7] = {};
    double rhs[4] = {};
    for (int i = 0; i < count; ++i) {
        double u = (x[i] - centre) / scale;
        double p = 1.0;
        for (int k = 0; k <= 6; ++k) {
            power[k] += p;
            if (k < 4) {
                rhs[k] += p * y[i];
            }
            p *= u;
        }
    }
    double a[4][5];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = power[r + c];
        }
        a[r][4] = rhs[r];
    }
    // Gauss-Jordan with partial pivoting. The entries are of the order of count, so a pivot
    // this far below it means the points do not determine a cubic.
    const double tiny = 1e-12 * count;
    for (int p = 0; p < 4; ++p) {
        int best = p;
        for (int r = p + 1; r < 4; ++r) {
            if (std::fabs(a[r][p]) > std::fabs(a[best][p])) {
                best = r;
            }
        }
        // Negated so that a NaN pivot, for which every comparison is false, fails here too.
        if (!(std::fabs(a[best][p]) > tiny)) {
            return false;
        }
        if (best != p) {
            for (int c = 0; c < 5; ++c) {
                std::swap(a[p][c], a[best][c]);
            }
        }
        double pivot = a[p][p];
        for (int c = p; c < 5; ++c) {
            a[p][c] /= pivot;
        }
        // Clearing the column above the pivot as well as below it leaves the identity matrix, so
        // column 4 holds the coefficients without back substitution.
        for (int r = 0; r < 4; ++r) {
            if (r == p) {
                continue;
            }
            double f = a[r][p];
            for (int c = p; c < 5; ++c) {
                a[r][c] -= f * a[p][c];
            }
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (!std::isfinite(a[k][4])) {
            return false;
        }
    }
    for (int k = 0; k < 4; ++k) {
        m_coef[k] = a[k][4];
    }
    m_centre = centre;
    m_scale = scale;
    m_bValid = true;
    return true;
}

double CCubicFit::Eval(double x) const {
    double u = (x - m_centre) / m_scale;
    return ((m_coef[3] * u + m_coef[2]) * u + m_coef[1]) * u + m_coef[0];
}
