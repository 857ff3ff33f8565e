/*
 * Converts single colours through gray and RGB memory devices and checks the components that come
 * back. Black, white and tint cases are held to values worked out by hand, and calibrated Lab and
 * RGB colours to what the transicc tool of Little CMS prints for the same inputs. For those
 * comparisons the device is first recalibrated so that its three outputs can be read as X, Y and
 * Z. Values cross between double and 16.16 fixed point on the way in and out, so results are
 * compared with tolerances.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dev_colour.h"
#include "logging_port.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

// Rounds to the nearest 16.16 step, so 0.9642 becomes 63190 and a value is off by at most half of
// 1/65536.
QSFixed F(double v) { return static_cast<QSFixed>(std::lround(v * 65536)); }
double D(QSFixed v) { return v / 65536.0; }

// Owns the pixel row, the frame pointing into it and the device opened on that frame. Some tests
// keep two of these alive at once, so DevLibraryStart and DevLibraryEnd calls nest.
struct Device {
  DevFrame f = {};
  std::vector<uint8_t> px = std::vector<uint8_t>(64);
  DevRecord dev = {};
  explicit Device(int kind) {
    // Four pixels at 32 bits fill the 16 bytes of the one row; the 8-bit gray device uses only the
    // first 4.
    f.right = 4, f.bottom = 1, f.rowBytes = 16, f.base = px.data();
    f.colourKind = static_cast<uint8_t>(kind);
    f.depth = kind == 0 ? 8 : 32;
    EXPECT_TRUE(DevLibraryStart());
    EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &f, nullptr));
  }
  ~Device() {
    DevClose(&dev);
    DevLibraryEnd();
  }
  // Hands back the first three components whatever the device kind. The tests read all three from
  // the gray device as well, so a gray conversion has to fill them alike.
  std::vector<double> convert(const GPortColor &c, const void *space = nullptr) {
    const GPortColorFull full = {c, 0};
    QSFixed out[4];
    EXPECT_TRUE(DevConvertColour(&dev, &full, space, out));
    return {D(out[0]), D(out[1]), D(out[2])};
  }
};

// Components left out stay zero. Lab values go in unscaled, L as 0 to 100, and `c` must not be
// longer than the array in GPortColor; four for CMYK is the longest used here.
GPortColor colour(int model, int cal, std::vector<double> c, double tint = 1) {
  GPortColor g = {nullptr, F(tint), model, cal, {}};
  for (size_t i = 0; i < c.size(); ++i) g.c[i] = F(c[i]);
  return g;
}

TEST(ColourConversion, BlackWhiteAndTintsByModel) {
  Device rgb(1), gray(0);
  struct Case {
    const char *name;
    GPortColor c;
    double want;  // every output component
  } cases[] = {
      {"cmyk K=1", colour(GPortCMYK, 0, {0.3, 0.6, 0.9, 1}), 0},
      {"calibrated cmyk K=1", colour(GPortCMYK, 1, {0.3, 0.6, 0.9, 1}), 0},
      {"gray tint 0", colour(GPortGray, 0, {0}, 0), 1},  // 1 - t (1 - c)
      {"cmyk tint 0", colour(GPortCMYK, 0, {1, 1, 1, 1}, 0), 1},
      {"lab L=100", colour(GPortLab, 1, {100, 0, 0}), 1},
  };
  // With K = 1 the other inks must make no difference, and a tint of 0 must turn even full ink
  // into white. The tolerance is one step of an 8-bit component.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (double v : gray.convert(c.c)) EXPECT_NEAR(v, c.want, 1.0 / 256);
    if (std::string(c.name) != "lab L=100") {
      for (double v : rgb.convert(c.c)) EXPECT_NEAR(v, c.want, 1.0 / 256);
    }
  }
  EXPECT_EQ(gray.convert(colour(GPortLab, 1, {100, 0, 0}))[0], 1.0);  // exactly white
  // Pure red comes out as its luminance weight 0.3, where 0.3 * 65536 = 19660.8 is cut to 19660.
  EXPECT_NEAR(gray.convert(colour(GPortRGB, 0, {1, 0, 0}))[0], 19660 / 65536.0, 1e-4);
}

TEST(ColourConversion, DefaultSpaceOnTheDefaultDeviceIsNeutral) {
  // The default calibrated RGB space and the default device compose to
  // (nearly) the identity.
  Device rgb(1);
  for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    const std::vector<double> out = rgb.convert(colour(GPortRGB, 1, {v, v, v}));
    for (double o : out) EXPECT_NEAR(o, v, 0.03) << v;
  }
  CalGrayCopy space;
  // The exponents multiply to 1.8 * 0.5556 = 1.0001, near enough to 1 to need no table; 2.2 *
  // 0.5556 = 1.22 is not.
  CalGrayCopyMake(nullptr, &space);  // gamma 1.8 against the device's 0.5556
  EXPECT_FALSE(DevGrayImageNeedsTable(&rgb.dev, &space));
  GPortCalGray two = space.params;
  two.gamma = F(2.2);
  CalGrayCopyMake(&two, &space);
  EXPECT_TRUE(DevGrayImageNeedsTable(&rgb.dev, &space));
}

TEST(ColourConversion, DeviceCalibrationRefusesAWhiteWhoseYIsNotOne) {
  Device gray(0), rgb(1);
  GPortCalGray bad = *DevDefaultDeviceGray();
  bad.white[1] = F(0.9);
  // One entry from the middle of the table stands for the whole calibration, to show that a
  // refused call leaves it as it was.
  const uint8_t before = static_cast<const DevCalGray *>(gray.dev.calibration)->table[128];
  EXPECT_FALSE(DevSetCalGray(&gray.dev, &bad));
  EXPECT_EQ(static_cast<const DevCalGray *>(gray.dev.calibration)->table[128], before);
  EXPECT_FALSE(DevSetCalRGB(&gray.dev, DevDefaultDeviceRGB()));  // not an RGB device
  EXPECT_FALSE(DevSetCalGray(&rgb.dev, DevDefaultDeviceGray()));
  GPortCalGray linear = *DevDefaultDeviceGray();
  linear.gamma = 0x10000;
  ASSERT_TRUE(DevSetCalGray(&gray.dev, &linear));
  // With gamma 1 the table is the identity, so entry 128 holds 128.
  EXPECT_EQ(static_cast<const DevCalGray *>(gray.dev.calibration)->table[128], 128);
}

#ifndef _WIN32
// transicc prints the converted values, one line per input line.
std::vector<std::vector<double>> transicc(const char *args, const std::string &input) {
  const qstest::TempFolder dir("qs_transicc");
  const std::string cmd = std::string("transicc ") + args + " < " + dir.Write("in.txt", input) + " 2>/dev/null";
  std::istringstream lines(qstest::CommandOutput(cmd));
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream ss(line);
    std::vector<double> v;
    double x;
    while (ss >> x) v.push_back(x);
    // Reading a line stops at the first thing that is not a number, and lines without exactly
    // three numbers are dropped. Callers compare the row count with their grid, since a lost row
    // would pair results with the wrong inputs.
    if (v.size() == 3) rows.push_back(v);
  }
  return rows;
}

// A device whose calibration passes XYZ through: identity matrix, linear
// encoding, D50 white. Its R, G, B are then X, Y, Z.
void makeXYZDevice(Device &d) {
  GPortCalRGB xyz = {{F(0.9642), 0x10000, F(0.8249)}, {0, 0, 0}, {0x10000, 0x10000, 0x10000}, {}};
  xyz.matrix[0] = xyz.matrix[4] = xyz.matrix[8] = 0x10000;
  // A fatal assertion leaves only this helper, not the test that called it.
  ASSERT_TRUE(DevSetCalRGB(&d.dev, &xyz));
}

TEST(ColourConversion, LabAgreesWithLittleCMSWithinOnePercent) {
  Device d(1);
  makeXYZDevice(d);
  LabCopy lab;
  // The a and b limits of -128 to 127 contain the whole grid, so no input is cut by the range of
  // the space.
  GPortLabSpace space = {{F(0.9642), 0x10000, F(0.8249)}, {0, 0, 0}, F(-128), F(127), F(-128), F(127)};
  LabCopyMake(&space, &lab);
  std::string input;
  std::vector<std::vector<double>> grid;
  for (double L : {5.0, 20.0, 40.0, 60.0, 80.0, 95.0})
    for (double a : {-60.0, -20.0, 0.0, 30.0, 70.0})
      for (double b : {-50.0, 0.0, 25.0, 60.0}) {
        grid.push_back({L, a, b});
        input += std::to_string(L) + " " + std::to_string(a) + " " + std::to_string(b) + "\n";
      }
  QS_REQUIRE_TOOL("transicc");
  const auto want = transicc("-i '*Lab' -o '*XYZ' -n", input);
  ASSERT_EQ(want.size(), grid.size());
  for (size_t i = 0; i < grid.size(); ++i) {
    const std::vector<double> got = d.convert(colour(GPortLab, 1, grid[i]), &lab);
    // Components beyond the white point (or below 0) are held there, as the
    // inverse-Lab table covers 0 .. 1 only.
    const double white[3] = {0.9642, 1.0, 0.8249};
    for (int k = 0; k < 3; ++k) {
      // transicc prints XYZ with white at Y = 100. For L 95, a 70 the formula gives X = 0.9642 *
      // (111/116 + 70/500)^3 = 1.27, which is held at 0.9642.
      const double ref = std::clamp(want[i][k] / 100.0, 0.0, white[k]);
      EXPECT_NEAR(got[k], ref, 0.01) << "Lab " << grid[i][0] << " " << grid[i][1] << " " << grid[i][2] << " k " << k;
    }
  }
}

TEST(ColourConversion, CalRGBAgreesWithLittleCMSWithinTwoPercent) {
  // The sRGB primaries as adapted to D50, with a plain 2.2 exponent in place
  // of the sRGB curve: the two differ by under 1% of white.
  Device d(1);
  makeXYZDevice(d);
  // The matrix lists X, Y, Z of red, then green, then blue. The three Y values add up to 1 and the
  // X values to 0.9642, so full RGB lands on the white point.
  GPortCalRGB space = {{F(0.9642), 0x10000, F(0.8249)},
                       {0, 0, 0},
                       {F(2.2), F(2.2), F(2.2)},
                       {F(0.4360747), F(0.2225045), F(0.0139322), F(0.3850649), F(0.7168786), F(0.0971045),
                        F(0.1430804), F(0.0606169), F(0.7141733)}};
  CalRGBCopy copy;
  CalRGBCopyMake(&space, &copy);
  std::string input;
  std::vector<std::vector<double>> grid;
  for (int r : {0, 64, 128, 200, 250})
    for (int g : {0, 100, 180, 240})
      for (int b : {0, 50, 150, 255}) {
        // The device takes components from 0 to 1 and transicc takes 0 to 255, so 128 is passed as
        // 0.502 to one and as 128 to the other.
        grid.push_back({r / 255.0, g / 255.0, b / 255.0});
        input += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
      }
  QS_REQUIRE_TOOL("transicc");
  const auto want = transicc("-i '*sRGB' -o '*XYZ' -n", input);
  ASSERT_EQ(want.size(), grid.size());
  for (size_t i = 0; i < grid.size(); ++i) {
    const std::vector<double> got = d.convert(colour(GPortRGB, 1, grid[i]), &copy);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[k], std::clamp(want[i][k] / 100.0, 0.0, 1.0), 0.02)
          << "rgb " << grid[i][0] << " " << grid[i][1] << " " << grid[i][2] << " k " << k;
    }
  }
}
#endif

}  // namespace
