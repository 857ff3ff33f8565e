// Colour conversion for memory devices: the port's copies of calibrated
// colour spaces with their gamma tables, the device's own calibration
// (the encoding from XYZ to device components), and the conversion of one
// colour into device components.
#ifndef DEV_COLOUR_H
#define DEV_COLOUR_H

#include "dev_device.h"

typedef struct CalGrayCopy {
  GPortCalGray params;
  QSFixed table[257];
  void *device;
  QSUns32 stamp;
} CalGrayCopy;

typedef struct CalRGBCopy {
  GPortCalRGB params;
  QSFixed tables[3][257];
  void *device;
  QSUns32 stamp;
} CalRGBCopy;

typedef struct CalCMYKCopy {
  GPortCalCMYK params;
  void *device;
  QSUns32 stamp;
} CalCMYKCopy;

typedef struct LabCopy {
  GPortLabSpace params;
  const QSFixed *inverseLab;  // shared, 257 entries
  void *device;
  QSUns32 stamp;
} LabCopy;

// A device's calibration: parameters and byte tables of the encoding.
typedef struct DevCalGray {
  GPortCalGray params;
  uint8_t table[257];
  uint8_t pad[3];
  QSUns32 stamps[3];
} DevCalGray;

typedef struct DevCalRGB {
  GPortCalRGB params;  // matrix: XYZ to device RGB; gammas: encoding exponents
  uint8_t tables[3][257];
  uint8_t pad[1];
  QSUns32 stamps[3];
  QSUns32 reserved;
} DevCalRGB;

#ifdef __cplusplus
extern "C" {
#endif

// The library defaults of the four spaces and of the device calibration.
const GPortCalGray *DevDefaultCalGray(void);
const GPortCalRGB *DevDefaultCalRGB(void);
const GPortCalCMYK *DevDefaultCalCMYK(void);
const GPortLabSpace *DevDefaultLab(void);
const GPortCalGray *DevDefaultDeviceGray(void);
const GPortCalRGB *DevDefaultDeviceRGB(void);
const QSFixed *DevInverseLabTable(void);

// Copies with their tables; null parameters: the library default.
void CalGrayCopyMake(const GPortCalGray *p, CalGrayCopy *out);
void CalRGBCopyMake(const GPortCalRGB *p, CalRGBCopy *out);
void CalCMYKCopyMake(const GPortCalCMYK *p, CalCMYKCopy *out);
void LabCopyMake(const GPortLabSpace *p, LabCopy *out);

// Device calibration tables into dev->calibration; false (nothing changed)
// for a white point whose Y is not exactly 1.0.
DevBool DevCalGrayBuild(const GPortCalGray *p, DevRecord *dev);
DevBool DevCalRGBBuild(const GPortCalRGB *p, DevRecord *dev);
DevBool DevSetCalGray(DevRecord *dev, const GPortCalGray *p);  // gray devices only
DevBool DevSetCalRGB(DevRecord *dev, const GPortCalRGB *p);    // RGB devices only

// The device slot: spaceCopy is the copy of the colour's model (a
// CalGrayCopy, CalRGBCopy, CalCMYKCopy or LabCopy) or null for defaults.
// Writes gray in out[0] (gray devices) or R, G, B, each in [0, 1.0].
DevBool DevConvertColour(DevRecord *dev, const GPortColorFull *colour, const void *spaceCopy, QSFixed out[4]);

// Whether a calibrated gray image needs a table on this device: false when
// the space's and the device's exponents cancel (within 656 / 65536).
DevBool DevGrayImageNeedsTable(const DevRecord *dev, const CalGrayCopy *space);

#ifdef __cplusplus
}
#endif

#endif
