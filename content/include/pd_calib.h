// The process-wide monitor calibration: a calibration record (chromaticity
// of the white point and the three primaries, a gamma per primary), the
// calibrated-RGB device space derived from it, and handing it to devices.
#ifndef PD_CALIB_H
#define PD_CALIB_H

#include "dev_device.h"
#include "pd_model.h"

#ifdef __cplusplus
extern "C" {
#endif

// The record as eleven 16.16 values: white x, y; red x, y; green x, y;
// blue x, y; gamma of red, green, blue.
typedef struct PDCalibValues {
  QSFixed whiteX, whiteY, redX, redY, greenX, greenY, blueX, blueY, gammaR, gammaG, gammaB;
} PDCalibValues;

// Validates the record and derives the device space; false (nothing
// changed) for chromaticities out of range, gammas not above 0, or
// primaries that give a singular matrix.
QSBool PDCalibInstall(const PDColorCalibration *record);
void PDCalibGet(PDColorCalibration *record);
// The default device space, and the record derived from it.
void PDCalibRecompute(void);
void PDCalibRecomputeOff(void);
const GPortCalRGB *PDCalibCurrentSpace(void);
// DevSetCalGray or DevSetCalRGB by the device's colour kind; false for
// other kinds.
QSBool PDCalibGiveToDevice(DevRecord *dev);
// Every open device; false at the first that refuses.
QSBool PDCalibUpdateAllDevices(void);
// In place; false, unchanged, when the determinant is 0 or an element of
// the inverse does not fit 16.16.
QSBool PDCalibInvert3x3(QSFixed m[9]);

#ifdef __cplusplus
}
#endif

#endif
