#include "core/Datum.h"

#include <cmath>
#include <cstring>

#include "core/DatumTables.h"

namespace {

constexpr double pi = 3.141592653589793;

// The inverse iteration stops at this count and keeps the last complete
// distance.
constexpr long inverseIterationLimit = 100000;

// The direct iteration converges in a handful of steps on any real input;
// NaN or a degenerate start would otherwise keep it going for ever.
constexpr int directIterationLimit = 1000;

const DatumDefinition* findDatum(const char* code) {
    const DatumDefinition* row = datumTable;
    while (std::strcmp(row->code, code) != 0 && std::strcmp(row->code, "END") != 0) ++row;
    return row;
}

// Stops on the terminator row when no ellipsoid has the code.
const Ellipsoid* findEllipsoid(const char* code) {
    const Ellipsoid* row = ellipsoidTable;
    while (std::strcmp(row->name, "END") != 0 && std::strcmp(row->code, code) != 0) ++row;
    return row;
}

// Vincenty's series correction of sigma, shared by both problems.
double sigmaCorrection(double B, double sinSigma, double cosSigma, double sinSqSigma, double cos2SigmaM) {
    return B * sinSigma *
           (cos2SigmaM + B / 4 * (cosSigma * (2 * cos2SigmaM * cos2SigmaM - 1) -
                                  B / 6 * cos2SigmaM * (4 * sinSqSigma - 3) * (4 * cos2SigmaM * cos2SigmaM - 3)));
}

double seriesA(double uSq) { return 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq))); }
double seriesB(double uSq) { return uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq))); }
double seriesC(double f, double cosSqAlpha) { return f / 16 * cosSqAlpha * (4 + f * (4 - 3 * cosSqAlpha)); }

// Rounding can carry a sine or cosine a hair beyond 1 (two points a few
// centimetres apart on one meridian give cos sigma = 1 + 2e-16), where asin
// and acos return NaN and the distance of two distinct points would come out
// as NaN. Inside [-1, 1] the value passes unchanged, so every result that
// was a number stays bit for bit the same.
double clampToUnit(double value) {
    if (value > 1.0) return 1.0;
    if (value < -1.0) return -1.0;
    return value;
}

// The working values of one solution of the inverse problem.
struct InverseTerms {
    double sinU1 = 0, cosU1 = 0, sinU2 = 0, cosU2 = 0;
    double L = 0, lambda = 0;
};

}  // namespace

Datum::Datum(const char* datumCode) {
    const DatumDefinition* row = findDatum(datumCode);
    if (std::strcmp(row->code, "END") == 0) row = findDatum("W84");
    const Ellipsoid* ellipsoid = findEllipsoid(row->ellipsoidCode);

    code = row->code;
    description = code + " :" + row->name + " " + row->region;
    dx = row->dx;
    dy = row->dy;
    dz = row->dz;
    dF = 33.52810664747481 - 10000 / ellipsoid->invF;
    f = 1 / ellipsoid->invF;
    invF = ellipsoid->invF;
    dA = 6378137.0 - ellipsoid->a;
    a = ellipsoid->a;
    b = a * (1 - f);
}

namespace {

// Iterates lambda until the distance settles; the last lambda is left in
// terms for the azimuth.
double inverseIteration(InverseTerms& terms, double a, double b, double f) {
    const double sinU1 = terms.sinU1, cosU1 = terms.cosU1, sinU2 = terms.sinU2, cosU2 = terms.cosU2;
    double previousDistance = 0;
    for (long iteration = 1;; ++iteration) {
        const double sinLambda = std::sin(terms.lambda);
        const double cosLambda = std::cos(terms.lambda);
        const double crossTerm = cosU2 * sinLambda;
        const double alongTerm = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
        const double sinSqSigma = crossTerm * crossTerm + alongTerm * alongTerm;
        const double sinSigma = std::sqrt(sinSqSigma);
        const double cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
        const double tanSigma = sinSigma / cosSigma;
        // The one-argument arctangent folds arcs beyond a quarter of the
        // globe back into -90..0 degrees, which makes long distances
        // negative. Where cos sigma is negative take the angle in its proper
        // quadrant; elsewhere keep the arctangent, whose last bit every
        // shorter distance of the system depends on.
        const double sigma = std::signbit(cosSigma) ? std::atan2(sinSigma, cosSigma) : std::atan(tanSigma);

        const double sinAlpha = sinSqSigma != 0 ? cosU2 * cosU1 / sinSigma * sinLambda : 0;
        const double cosAlpha = std::cos(std::asin(clampToUnit(sinAlpha)));
        const double cosSqAlpha = cosAlpha * cosAlpha;
        const double cos2SigmaM = cosSqAlpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cosSqAlpha : 0;
        const double uSq = cosSqAlpha * (a * a - b * b) / (b * b);

        if (iteration == inverseIterationLimit + 1) return previousDistance;

        const double A = seriesA(uSq);
        const double B = seriesB(uSq);
        const double deltaSigma = sigmaCorrection(B, sinSigma, cosSigma, sinSqSigma, cos2SigmaM);
        const double C = seriesC(f, cosSqAlpha);
        const double sigmaFromCos = std::acos(clampToUnit(cosSigma));
        terms.lambda = terms.L + (1 - C) * f * sinAlpha *
                                     (sigmaFromCos + C * std::sin(sigmaFromCos) *
                                                         (cos2SigmaM + C * cosSigma * (2 * cos2SigmaM * cos2SigmaM - 1)));
        const double currentDistance = b * A * (sigma - deltaSigma);

        // Stop once the distance changes by 5 percent or less; a NaN on
        // either side fails the comparison and stops as well.
        if (!(std::fabs(currentDistance - previousDistance) > 0.05 * std::fabs(currentDistance))) {
            return currentDistance;
        }
        previousDistance = currentDistance;
    }
}

}  // namespace

void Datum::geodesicInverse(Point p1, Point p2, double* distance, double* azimuth) const {
    // Points on the same 1e-6 degree cell are one point.
    if (p1.samePosition(p2)) {
        *distance = 0;
        *azimuth = 0;
        return;
    }

    const double phi1 = p1.y * pi / 180;
    const double phi2 = p2.y * pi / 180;
    const double longitude1 = p1.x * pi / 180;
    const double longitude2 = p2.x * pi / 180;

    InverseTerms terms;
    const double U1 = std::atan((1 - f) * std::tan(phi1));
    terms.sinU1 = std::sin(U1);
    terms.cosU1 = std::cos(U1);
    const double U2 = std::atan((1 - f) * std::tan(phi2));
    terms.sinU2 = std::sin(U2);
    terms.cosU2 = std::cos(U2);

    // The longitude difference is taken as it comes, not reduced to -pi..pi.
    terms.L = longitude2 - longitude1;
    terms.lambda = terms.L;

    *distance = inverseIteration(terms, a, b, f);

    const double sinLambda = std::sin(terms.lambda);
    const double cosLambda = std::cos(terms.lambda);
    const double alpha1 =
        std::atan2(terms.cosU2 * sinLambda, terms.cosU1 * terms.sinU2 - terms.sinU1 * terms.cosU2 * cosLambda);
    *azimuth = alpha1 * 180 / pi;
    if (alpha1 < 0) *azimuth += 360;
}

void Datum::geodesicDirect(Point start, double distance, double azimuth, Point* destination) const {
    const double alpha1 = azimuth * pi / 180;
    const double phi1 = start.y * pi / 180;
    const double longitude1 = start.x * pi / 180;
    const double sinAlpha1 = std::sin(alpha1);
    const double cosAlpha1 = std::cos(alpha1);

    const double tanU1 = (1 - f) * std::tan(phi1);
    const double tanSigma1 = tanU1 / cosAlpha1;
    const double U1 = std::atan(tanU1);
    const double sinU1 = std::sin(U1);
    const double cosU1 = std::cos(U1);

    const double sinAlpha = cosU1 * sinAlpha1;
    const double cosAlpha = std::cos(std::asin(clampToUnit(sinAlpha)));
    const double cosSqAlpha = cosAlpha * cosAlpha;
    const double uSq = cosSqAlpha * (a * a - b * b) / (b * b);
    const double A = seriesA(uSq);
    const double B = seriesB(uSq);

    const double sigma0 = distance / (b * A);
    const double sigma1 = std::atan(tanSigma1);
    double sigma = sigma0;
    double cos2SigmaM = 0;
    double previousDeltaSigma = 0;
    for (int iteration = 0; iteration < directIterationLimit; ++iteration) {
        const double twoSigmaM = 2 * sigma1 + sigma;
        cos2SigmaM = std::cos(twoSigmaM);
        const double sinSigma = std::sin(sigma);
        const double cosSigma = std::cos(sigma);
        const double deltaSigma = sigmaCorrection(B, sinSigma, cosSigma, sinSigma * sinSigma, cos2SigmaM);
        sigma = sigma0 + deltaSigma;
        if (std::fabs(deltaSigma - previousDeltaSigma) <= 1e-7) break;
        previousDeltaSigma = deltaSigma;
    }

    const double sinSigma = std::sin(sigma);
    const double cosSigma = std::cos(sigma);
    const double towardPole = sinU1 * sinSigma - cosU1 * cosSigma * cosAlpha1;
    const double phi2 = std::atan((sinU1 * cosSigma + cosU1 * sinSigma * cosAlpha1) /
                                  ((1 - f) * std::sqrt(sinAlpha * sinAlpha + towardPole * towardPole)));
    const double lambda = std::atan2(sinSigma * sinAlpha1, cosU1 * cosSigma - sinU1 * sinSigma * cosAlpha1);
    const double C = seriesC(f, cosSqAlpha);
    const double L = lambda - (1 - C) * f * sinAlpha *
                                  (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (2 * cos2SigmaM * cos2SigmaM - 1)));

    destination->x = (longitude1 + L) * 180 / pi;
    destination->y = phi2 * 180 / pi;
}
