// Datum lookup and the inverse and direct geodesic problems.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Datum.h"
#include "core/DatumTables.h"
#include "support/Globals.h"

namespace {

constexpr double pi = 3.141592653589793;

class DatumTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
};

// ---------------------------------------------------------------------------
// Lookup by code

struct LookupCase {
    const char* requested;
    const char* code;
    const char* description;
    double a;
    double invF;
};

TEST_F(DatumTest, LookupByCode) {
    const LookupCase cases[] = {
        {"WGS84", "WGS84", "WGS84 :WGS 84 Global Definition II", 6378137.0, 298.257223563},
        {"W84", "W84", "W84 :WGS 84 Global Definition II", 6378137.0, 298.257223563},
        // Codes compare exactly: lower case and unknown codes get the W84 row.
        {"wgs84", "W84", "W84 :WGS 84 Global Definition II", 6378137.0, 298.257223563},
        {"NOPE", "W84", "W84 :WGS 84 Global Definition II", 6378137.0, 298.257223563},
        {"", "W84", "W84 :WGS 84 Global Definition II", 6378137.0, 298.257223563},
        // A prefix of a code is not the code.
        {"OGB", "W84", "W84 :WGS 84 Global Definition II", 6378137.0, 298.257223563},
        {"OGB-M", "OGB-M", nullptr, 6377563.396, 299.3249646},
        {"ADI-A", "ADI-A", "ADI-A :Adindan Ethiopia", 6378249.145, 293.465},
        {"W72", "W72", "W72 :WGS 72 Global Definition I", 6378135.0, 298.26},
        {"W66", "W66", "W66 :WGS 66 Global Definition I", 6378145.0, 298.25},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.requested);
        const Datum datum(c.requested);
        EXPECT_EQ(datum.code, c.code);
        if (c.description) {
            EXPECT_EQ(datum.description, c.description);
        }
        EXPECT_EQ(datum.a, c.a);
        EXPECT_EQ(datum.invF, c.invF);
        EXPECT_EQ(datum.f, 1 / c.invF);
        EXPECT_EQ(datum.b, c.a * (1 - 1 / c.invF));
        EXPECT_EQ(datum.dA, 6378137.0 - c.a);
    }
}

TEST_F(DatumTest, WgsDatumsHaveNoShiftAndNoFlatteningDifference) {
    for (const char* code : {"WGS84", "W84"}) {
        SCOPED_TRACE(code);
        const Datum datum(code);
        EXPECT_EQ(datum.dA, 0.0);
        EXPECT_EQ(datum.dF, 0.0);
        EXPECT_EQ(datum.dx, 0.0);
        EXPECT_EQ(datum.dy, 0.0);
        EXPECT_EQ(datum.dz, 0.0);
        EXPECT_NEAR(datum.f, 0.0033528106647474805, 1e-18);
        EXPECT_NEAR(datum.b, 6356752.314245179, 1e-6);
    }
    const Datum adindan("ADI-A");
    EXPECT_EQ(adindan.dx, -165.0);
    EXPECT_EQ(adindan.dy, -11.0);
    EXPECT_EQ(adindan.dz, 206.0);
}

// The lookup walks the table and stops at the first match, so the order of
// the rows and the uniqueness of their codes decide what a code finds.
TEST_F(DatumTest, DatumTableHoldsEveryCodeOnceInOrder) {
    const char* const expected[] = {
        "ADI-A", "ADI-B", "ADI-C", "ADI-D", "ADI-E", "ADI-F", "ADI-M", "AFG",   "AIA",   "AIN-A", "AIN-B", "AMA",
        "ANO",   "ARF-A", "ARF-B", "ARF-C", "ARF-D", "ARF-E", "ARF-F", "ARF-G", "ARF-H", "ARF-M", "ARS",   "ASC",
        "ASM",   "ASQ",   "ATF",   "AUA",   "AUG",   "BAT",   "BER",   "BID",   "BOO",   "BUR",   "CAC",   "CAI",
        "CAO",   "CAP",   "CAZ",   "CCD",   "CGE",   "CHI",   "CHU",   "COA",   "DAL",   "DID",   "DOB",   "EAS",
        "ENW",   "EST",   "EUR-A", "EUR-B", "EUR-C", "EUR-D", "EUR-E", "EUR-F", "EUR-G", "EUR-H", "EUR-I", "EUR-J",
        "EUR-K", "EUR-L", "EUR-M", "EUR-S", "EUR-T", "EUS",   "FAH",   "FLO",   "FOT",   "GAA",   "GEO",   "GIZ",
        "GRA",   "GSE",   "GUA",   "HEN",   "HIT",   "HER",   "HJO",   "HKD",   "HTN",   "IBE",   "IDN",   "IND-B",
        "IND-I", "IND-P", "INF-A", "ING-A", "ING-B", "INH-A", "IRL",   "ISG",   "IST",   "JOH",   "KAN",   "KEA",
        "KEG",   "KOR",   "KUS",   "LCF",   "LEH",   "LIB",   "LUZ-A", "LUZ-B", "MAS",   "MER",   "MID",   "MIK",
        "MIN-A", "MIN-B", "MOD",   "MPO",   "MVS",   "NAH-A", "NAH-B", "NAH-C", "NAP",   "NAR-A", "NAR-B", "NAR-C",
        "NAR-D", "NAR-E", "NAR-H", "NAS-A", "NAS-B", "NAS-C", "NAS-D", "NAS-E", "NAS-F", "NAS-G", "NAS-H", "NAS-I",
        "NAS-J", "NAS-L", "NAS-N", "NAS-O", "NAS-P", "NAS-Q", "NAS-R", "NAS-T", "NAS-U", "NAS-V", "NAS-W", "NSD",
        "OEG",   "OGB-A", "OGB-B", "OGB-C", "OGB-D", "OGB-M", "OHA-A", "OHA-B", "OHA-C", "OHA-D", "OHA-M", "OHA-P",
        "OHA-Q", "OHA-R", "PHA",   "PIT",   "PLN",   "POS",   "PRP-A", "PRP-B", "PRP-C", "PRP-D", "PRP-E", "PRP-F",
        "PRP-G", "PRP-H", "PRP-M", "PTB",   "PTN",   "PUR",   "PUK",   "QAT",   "QUO",   "REU",   "SAE",   "SAN-A",
        "SAN-B", "SAN-C", "SAN-D", "SAN-E", "SAN-F", "SAN-G", "SAN-H", "SAN-I", "SAN-J", "SAN-K", "SAN-L", "SAN-M",
        "SAO",   "SAP",   "SCK",   "SGM",   "SHB",   "SLE",   "SOA",   "SPK-A", "SPK-C", "SPK-H", "SPK-K", "SPK-L",
        "SPK-P", "SPK-R", "TAN",   "TDC",   "TIL",   "TOY-A", "TOY-B", "TOY-C", "TOY-M", "TRN",   "VOR",   "W66",
        "W72",   "WGS84", "W84",   "WAK",   "YAC",   "ZAN",   "CMC",
    };
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), static_cast<size_t>(datumRowCount));
    for (int i = 0; i < datumRowCount; ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_STREQ(datumTable[i].code, expected[i]);
        // Every datum finds itself, with the description built from its row.
        const Datum datum(expected[i]);
        EXPECT_EQ(datum.code, expected[i]);
        EXPECT_EQ(datum.description,
                  std::string(expected[i]) + " :" + datumTable[i].name + " " + datumTable[i].region);
    }
    EXPECT_STREQ(datumTable[datumRowCount].name, "END");
    EXPECT_STREQ(datumTable[datumRowCount].region, "END");
    EXPECT_STREQ(datumTable[datumRowCount].code, "END");
}

// A mistyped ellipsoid code would silently give a datum with a = 0; only the
// CMC row names an ellipsoid that the table does not hold.
TEST_F(DatumTest, EveryLocalDatumNamesAKnownEllipsoid) {
    for (int i = 0; i < datumRowCount; ++i) {
        if (std::strcmp(datumTable[i].code, "CMC") == 0) continue;
        SCOPED_TRACE(datumTable[i].code);
        bool found = false;
        for (int e = 0; e < ellipsoidRowCount; ++e) {
            found = found || std::strcmp(ellipsoidTable[e].code, datumTable[i].ellipsoidCode) == 0;
        }
        EXPECT_TRUE(found) << datumTable[i].ellipsoidCode;
    }
    EXPECT_STREQ(ellipsoidTable[ellipsoidRowCount].name, "END");
    EXPECT_STREQ(ellipsoidTable[ellipsoidRowCount].code, "");
}

// ---------------------------------------------------------------------------
// The inverse problem exactly as the loose Vincenty iteration is written,
// with the one-argument arctangent for sigma everywhere. It reports whether
// any iteration saw cos sigma below zero, where that arctangent folds sigma.

struct LiteralInverse {
    double distance = 0;
    double azimuth = 0;
    bool negativeCosSigma = false;
};

LiteralInverse literalInverse(const Datum& datum, Point p1, Point p2) {
    LiteralInverse out;
    if (p1.samePosition(p2)) return out;
    const double a = datum.a, b = datum.b, f = datum.f;
    const double phi1 = p1.y * pi / 180;
    const double phi2 = p2.y * pi / 180;
    const double lon1 = p1.x * pi / 180;
    const double lon2 = p2.x * pi / 180;
    const double tanU1 = (1 - f) * std::tan(phi1);
    const double U1 = std::atan(tanU1);
    const double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
    const double tanU2 = (1 - f) * std::tan(phi2);
    const double U2 = std::atan(tanU2);
    const double sinU2 = std::sin(U2), cosU2 = std::cos(U2);
    const double L = lon2 - lon1;
    double lambda = L;
    double previous = 0;
    double result = 0;
    for (long iteration = 1;; ++iteration) {
        const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
        const double t1 = cosU2 * sinLambda;
        const double t2 = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
        const double sinSqSigma = t1 * t1 + t2 * t2;
        const double sinSigma = std::sqrt(sinSqSigma);
        const double cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
        if (cosSigma < 0) out.negativeCosSigma = true;
        const double sigma = std::atan(sinSigma / cosSigma);
        const double sinAlpha = sinSqSigma != 0 ? cosU2 * cosU1 / sinSigma * sinLambda : 0;
        const double cosAlpha = std::cos(std::asin(sinAlpha));
        const double cosSqAlpha = cosAlpha * cosAlpha;
        const double cos2SigmaM = cosSqAlpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cosSqAlpha : 0;
        const double uSq = cosSqAlpha * (a * a - b * b) / (b * b);
        if (iteration == 100001) {
            result = previous;
            break;
        }
        const double A = 1 + uSq * 6.103515625e-05 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
        const double B = uSq * 0.0009765625 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));
        const double deltaSigma =
            B * sinSigma *
            (cos2SigmaM + B / 4 * (cosSigma * (2 * cos2SigmaM * cos2SigmaM - 1) -
                                   B / 6 * cos2SigmaM * (4 * sinSqSigma - 3) * (4 * cos2SigmaM * cos2SigmaM - 3)));
        const double C = f / 16 * cosSqAlpha * (4 + f * (4 - 3 * cosSqAlpha));
        const double sigmaP = std::acos(cosSigma);
        lambda = L + (1 - C) * f * sinAlpha *
                         (sigmaP + C * std::sin(sigmaP) *
                                       (cos2SigmaM + C * cosSigma * (2 * cos2SigmaM * cos2SigmaM - 1)));
        const double s = b * A * (sigma - deltaSigma);
        if (std::fabs(s - previous) <= 0.05 * std::fabs(s) || std::isnan(s) || std::isnan(previous)) {
            result = s;
            break;
        }
        previous = s;
    }
    out.distance = result;
    const double alpha1 = std::atan2(cosU2 * std::sin(lambda), cosU1 * sinU2 - sinU1 * cosU2 * std::cos(lambda));
    out.azimuth = alpha1 * 180 / pi;
    if (alpha1 < 0) out.azimuth += 360;
    return out;
}

// The converged distance along the equator is simply a times the longitude
// difference; a spherical distance on the mean radius stands in elsewhere.
double sphericalDistance(Point p1, Point p2) {
    const double phi1 = p1.y * pi / 180, phi2 = p2.y * pi / 180;
    const double dLon = (p2.x - p1.x) * pi / 180;
    const double c = std::sin(phi1) * std::sin(phi2) + std::cos(phi1) * std::cos(phi2) * std::cos(dLon);
    return 6371008.8 * std::acos(std::max(-1.0, std::min(1.0, c)));
}

// ---------------------------------------------------------------------------
// Inverse problem

struct InverseCase {
    const char* name;
    Point p1;
    Point p2;
    double distance;
    double distanceTolerance;
    double azimuth;
    double azimuthTolerance;
};

TEST_F(DatumTest, InverseDistancesAndAzimuths) {
    const InverseCase cases[] = {
        // Points in one 1e-6 degree cell are the same point; the truncation
        // goes toward zero, so the cell around 0 is two micro-degrees wide.
        {"same cell", {10.0000001, 50.0}, {10.0000009, 50.0}, 0, 0, 0, 0},
        {"cell around zero", {-0.0000009, 0}, {0.0000009, 0}, 0, 0, 0, 0},
        // Two iterations of the loose stop rule, short of the converged
        // 111319.49 m.
        {"one degree on the equator", {0, 0}, {1, 0}, 111318.24, 0.005, 90, 1e-9},
        {"north", {10, 50}, {10, 50.001}, 111.23, 0.005, 0, 1e-9},
        {"south", {10, 50}, {10, 49.999}, 111.23, 0.01, 180, 1e-9},
        {"west", {10, 50}, {9.999, 50}, 71.70, 0.005, 270.0004, 0.00005},
    };
    for (const InverseCase& c : cases) {
        SCOPED_TRACE(c.name);
        double distance = -1, azimuth = -1;
        ConfigReader::WGS84.geodesicInverse(c.p1, c.p2, &distance, &azimuth);
        EXPECT_NEAR(distance, c.distance, c.distanceTolerance);
        EXPECT_NEAR(azimuth, c.azimuth, c.azimuthTolerance);
        EXPECT_GE(azimuth, 0.0);
        EXPECT_LT(azimuth, 360.0);
    }
}

// Below a quarter of the globe the result is bit for bit that of the
// one-argument arctangent; the same Datum object serves every pair, so
// working values left from one call must not leak into the next.
TEST_F(DatumTest, InverseMatchesTheArctangentFormBitForBitBelowNinetyDegrees) {
    Datum datum("WGS84");
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> longitude(-180, 180);
    std::uniform_real_distribution<double> latitude(-89, 89);
    std::uniform_real_distribution<double> nearby(-2, 2);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        const Point p1(longitude(random), latitude(random));
        // Half of the pairs are road-sized, half spread over the globe.
        const Point p2 = i % 2 ? Point(p1.x + nearby(random) / 100, p1.y + nearby(random) / 100)
                               : Point(longitude(random), latitude(random));
        const LiteralInverse literal = literalInverse(datum, p1, p2);
        if (literal.negativeCosSigma) continue;
        double distance = 0, azimuth = 0;
        datum.geodesicInverse(p1, p2, &distance, &azimuth);
        ++compared;
        // EXPECT_EQ on doubles compares bits (both are never NaN here).
        ASSERT_EQ(distance, literal.distance) << p1 << " " << p2;
        ASSERT_EQ(azimuth, literal.azimuth) << p1 << " " << p2;
    }
    EXPECT_GT(compared, 12000);
}

TEST_F(DatumTest, InverseBeyondNinetyDegreesIsPositiveAndCorrect) {
    Datum datum("WGS84");

    // A hundred degrees along the equator: the arctangent form goes negative.
    double distance = 0, azimuth = 0;
    datum.geodesicInverse(Point(0, 0), Point(100, 0), &distance, &azimuth);
    EXPECT_LT(literalInverse(datum, Point(0, 0), Point(100, 0)).distance, 0);
    EXPECT_NEAR(distance, 6378137.0 * 100 * pi / 180, 2e-5 * distance);
    EXPECT_NEAR(azimuth, 90, 1e-9);

    // Long pairs anywhere (short of antipodal, where Vincenty's inverse is
    // not reliable): positive and within the ellipsoid's departure from a
    // sphere.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> longitude(-180, 180);
    std::uniform_real_distribution<double> latitude(-80, 80);
    int compared = 0;
    for (int i = 0; i < 20000 && compared < 3000; ++i) {
        const Point p1(longitude(random), latitude(random));
        const Point p2(longitude(random), latitude(random));
        const double sphere = sphericalDistance(p1, p2);
        if (!literalInverse(datum, p1, p2).negativeCosSigma || sphere > 0.9 * pi * 6371008.8) continue;
        datum.geodesicInverse(p1, p2, &distance, &azimuth);
        ++compared;
        ASSERT_GT(distance, 0) << p1 << " " << p2;
        ASSERT_NEAR(distance, sphere, 0.006 * sphere) << p1 << " " << p2;
    }
    EXPECT_EQ(compared, 3000);
}

// Two points a centimetre apart on one meridian: rounding puts cos sigma a
// hair above 1, which must not turn the distance into NaN.
TEST_F(DatumTest, InverseOfNearbyPointsOnOneMeridianIsANumber) {
    Datum datum("WGS84");
    const Point p1(144.3619762366377, 7.1963709416789641);
    const Point p2(144.3619762366377, 7.1963710549367388);
    double distance = 0, azimuth = -1;
    datum.geodesicInverse(p1, p2, &distance, &azimuth);
    EXPECT_NEAR(distance, 0.01253, 0.00005);
    EXPECT_NEAR(azimuth, 0.0, 1e-6);
    datum.geodesicInverse(p2, p1, &distance, &azimuth);
    EXPECT_NEAR(distance, 0.01253, 0.00005);
    EXPECT_NEAR(azimuth, 180.0, 1e-6);
}

TEST_F(DatumTest, InverseStopsOnNaN) {
    Datum datum("WGS84");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double distance = 0, azimuth = 0;
    datum.geodesicInverse(Point(nan, 10), Point(1, 1), &distance, &azimuth);
    EXPECT_TRUE(std::isnan(distance));
}

// ---------------------------------------------------------------------------
// Direct problem

TEST_F(DatumTest, DirectAlongTheEquator) {
    Datum datum("WGS84");
    Point destination(0, 0, true);
    datum.geodesicDirect(Point(0, 0), 111319.49079327357, 90, &destination);
    EXPECT_NEAR(destination.x, 1.0, 1e-9);
    EXPECT_NEAR(destination.y, 0.0, 1e-9);
    EXPECT_TRUE(destination.bound);  // the flag byte is left alone
}

// The loose stop rule of the inverse costs a few millimetres per kilometre
// (about 11 mm/km at worst, due east on the equator).
TEST_F(DatumTest, DirectThenInverseReturnsTheDistance) {
    Datum datum("WGS84");
    for (double latitude = -80; latitude <= 80; latitude += 10) {
        for (double azimuth : {0.0, 37.0, 90.0, 145.0, 211.0, 270.0, 333.0}) {
            for (double distance : {50.0, 1000.0, 25000.0, 400000.0}) {
                SCOPED_TRACE(testing::Message() << latitude << " " << azimuth << " " << distance);
                const Point start(15.5, latitude);
                Point destination;
                datum.geodesicDirect(start, distance, azimuth, &destination);
                double back = 0, backAzimuth = 0;
                datum.geodesicInverse(start, destination, &back, &backAzimuth);
                EXPECT_NEAR(back, distance, 1.2e-5 * distance + 0.002);
                EXPECT_NEAR(std::fmod(backAzimuth - azimuth + 540, 360) - 180, 0, distance < 100 ? 0.01 : 1e-4);
            }
        }
    }
}

TEST_F(DatumTest, DirectEndsOnNaNInput) {
    Datum datum("WGS84");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct NaNCase {
        Point start;
        double distance;
        double azimuth;
    };
    const NaNCase cases[] = {{{0, 0}, nan, 90}, {{0, 0}, 1000, nan}, {{nan, nan}, 1000, 45}, {{0, 90}, nan, 0}};
    for (const NaNCase& c : cases) {
        Point destination;
        datum.geodesicDirect(c.start, c.distance, c.azimuth, &destination);
        EXPECT_TRUE(std::isnan(destination.y) || std::isnan(destination.x));
    }
    // A start on the pole is no reason to stop working.
    Point fromPole;
    datum.geodesicDirect(Point(0, 90), 10000, 180, &fromPole);
    EXPECT_NEAR(fromPole.y, 89.91, 0.01);
}

// Any number of threads compute on one datum at once, as the stages do with
// ConfigReader::WGS84, and each gets bit for bit what one thread alone
// gets; a datum that kept the working values of its last computation in
// the object would mix them up (and ThreadSanitizer reports the race).
TEST_F(DatumTest, ThreadsComputeOnOneDatumAtOnce) {
    const Datum datum("WGS84");
    std::mt19937 random(7);
    std::uniform_real_distribution<double> longitude(-180.0, 180.0), latitude(-80.0, 80.0);
    struct Solution {
        Point from, to;
        double distance = 0, azimuth = 0;
        Point reached;
    };
    std::vector<Solution> alone(2000);
    for (Solution& s : alone) {
        s.from = Point(longitude(random), latitude(random));
        s.to = Point(longitude(random), latitude(random));
        datum.geodesicInverse(s.from, s.to, &s.distance, &s.azimuth);
        datum.geodesicDirect(s.from, s.distance / 3, s.azimuth, &s.reached);
    }

    constexpr int threadCount = 4;
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t k = 0; k < alone.size(); ++k) {
                    const Solution& s = alone[(k * (t + 1)) % alone.size()];
                    double distance = 0, azimuth = 0;
                    Point reached;
                    datum.geodesicInverse(s.from, s.to, &distance, &azimuth);
                    datum.geodesicDirect(s.from, s.distance / 3, s.azimuth, &reached);
                    const bool same = std::memcmp(&distance, &s.distance, sizeof distance) == 0 &&
                                      std::memcmp(&azimuth, &s.azimuth, sizeof azimuth) == 0 &&
                                      reached.x == s.reached.x && reached.y == s.reached.y;
                    if (!same) ++mismatches[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
