/*
 * Drives one shared colour calibration: a record of white point, primaries and gammas goes in
 * through PDCalibInstall, comes back through PDCalibGet, and appears as a derived space behind
 * PDCalibCurrentSpace. The checks compare that space with known sRGB numbers, with itself after
 * refused records, and with the default that PDCalibRecompute brings back. Because the calibration
 * outlives a single test, each test installs or resets it before looking. The last test also
 * starts the device library and hands the calibration to a device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dev_colour.h"
#include "pd_calib.h"

namespace {

// Rounds to the nearest 16.16 fixed-point number: 0.5 becomes 32768.
QSFixed F(double v) { return static_cast<QSFixed>(std::lround(v * 65536)); }

PDColorCalibration record(const PDCalibValues &v) {
  PDColorCalibration r;
  // The opaque record and the named values share one byte layout; copying moves between them
  // without a pointer cast.
  std::memcpy(&r, &v, sizeof v);
  return r;
}
PDCalibValues values(const PDColorCalibration &r) {
  PDCalibValues v;
  std::memcpy(&v, &r, sizeof v);
  return v;
}

const PDCalibValues kSRGB = {F(0.3127), F(0.3290), F(0.64), F(0.33), F(0.30), F(0.60),
                             F(0.15),   F(0.06),   F(2.2),  F(2.2),  F(2.2)};

TEST(Calibration, InstallsAndGivesTheRecordBackUnchanged) {
  const PDColorCalibration in = record(kSRGB);
  ASSERT_TRUE(PDCalibInstall(&in));
  PDColorCalibration out;
  PDCalibGet(&out);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
  const GPortCalRGB *s = PDCalibCurrentSpace();
  // White is held as XYZ with Y at 1: X = 0.3127 / 0.3290 = 0.9505 and Z = (1 - 0.3127 - 0.3290) /
  // 0.3290 = 1.089.
  EXPECT_NEAR(s->white[0] / 65536.0, 0.9505, 0.001);
  EXPECT_NEAR(s->white[2] / 65536.0, 1.089, 0.001);
  // The space holds the reciprocal of the record's gamma, about 0.4545.
  EXPECT_NEAR(s->gamma[0] / 65536.0, 1 / 2.2, 0.0001);
  // XYZ to linear sRGB, row vectors: the first column is the red row's X.
  const double want[9] = {3.2406, -0.9689, 0.0557, -1.5372, 1.8758, -0.2040, -0.4986, 0.0415, 1.0570};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(s->matrix[i] / 65536.0, want[i], 0.005) << i;
}

TEST(Calibration, RefusesBadRecordsAndKeepsThePreviousSpace) {
  const PDColorCalibration good = record(kSRGB);
  ASSERT_TRUE(PDCalibInstall(&good));
  const GPortCalRGB before = *PDCalibCurrentSpace();
  PDCalibValues collinear = kSRGB;  // three primaries on one line
  collinear.redX = F(0.2), collinear.redY = F(0.2);
  collinear.greenX = F(0.3), collinear.greenY = F(0.3);
  collinear.blueX = F(0.4), collinear.blueY = F(0.4);
  PDCalibValues whiteBeyond = kSRGB;
  // Here x + y = 1.1, which leaves z at -0.1.
  whiteBeyond.whiteX = F(0.7), whiteBeyond.whiteY = F(0.4);
  PDCalibValues zeroGamma = kSRGB;
  zeroGamma.gammaG = 0;
  PDCalibValues zeroY = kSRGB;
  zeroY.blueY = 0;
  for (const PDCalibValues &v : {collinear, whiteBeyond, zeroGamma, zeroY}) {
    const PDColorCalibration r = record(v);
    EXPECT_FALSE(PDCalibInstall(&r));
    EXPECT_EQ(std::memcmp(PDCalibCurrentSpace(), &before, sizeof before), 0);
  }
  // The second row is twice the first, so the determinant is 0. Inversion works in place and must
  // leave its input alone when it fails.
  QSFixed singular[9] = {F(1), F(2), F(3), F(2), F(4), F(6), F(0), F(1), F(1)};
  const std::vector<QSFixed> copy(singular, singular + 9);
  EXPECT_FALSE(PDCalibInvert3x3(singular));
  EXPECT_EQ(std::vector<QSFixed>(singular, singular + 9), copy);
}

TEST(Calibration, ResetDerivesTheRecordFromTheDefaultSpace) {
  PDCalibRecompute();
  PDColorCalibration out;
  PDCalibGet(&out);
  const PDCalibValues v = values(out);
  EXPECT_NEAR(v.whiteX / 65536.0, 0.3127, 0.001);
  EXPECT_NEAR(v.whiteY / 65536.0, 0.3290, 0.001);
  EXPECT_NEAR(v.gammaR / 65536.0, 1.8, 0.001);
  // Installing the derived record gives back (nearly) the default space.
  const GPortCalRGB def = *PDCalibCurrentSpace();
  ASSERT_TRUE(PDCalibInstall(&out));
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(PDCalibCurrentSpace()->matrix[i] / 65536.0, def.matrix[i] / 65536.0, 0.01) << i;
}

TEST(Calibration, DevicesTakeTheCalibrationByTheirColourKind) {
  ASSERT_TRUE(DevLibraryStart());
  const PDColorCalibration good = record(kSRGB);
  ASSERT_TRUE(PDCalibInstall(&good));
  EXPECT_TRUE(PDCalibUpdateAllDevices());  // the screen device
  std::vector<uint8_t> px(64);
  DevFrame f = {};
  f.right = 4, f.bottom = 4, f.rowBytes = 4, f.base = px.data(), f.depth = 8;
  DevRecord gray = {};
  const GPortAllocator *lib = GPortLibraryAllocator();
  ASSERT_TRUE(DevOpenByName(&gray, "ORVANE_LowResMemDevice", lib, &f, nullptr));
  ASSERT_TRUE(PDCalibGiveToDevice(&gray));
  // A gray device has one gamma and takes the green one.
  EXPECT_EQ(static_cast<const DevCalGray *>(gray.calibration)->params.gamma, PDCalibCurrentSpace()->gamma[1]);
  DevFrame cmyk = f;
  cmyk.colourKind = 2;
  gray.frame = &cmyk;  // a kind no memory device paints: refused
  EXPECT_FALSE(PDCalibGiveToDevice(&gray));
  // The device gets back the frame it was opened on before it is closed.
  gray.frame = &f;
  DevClose(&gray);
  DevLibraryEnd();
}

}  // namespace
