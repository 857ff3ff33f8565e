// Records of the document model as 32-bit Windows lays them out.
static_assert(sizeof(PDColorCalibration) == 44, "PDColorCalibration");
// cancelData is the last word: 28 + 4 = 32, so nothing can follow it without changing the record's
// size.
static_assert(sizeof(PDSaveParamsRec) == 32 && offsetof(PDSaveParamsRec, cancelData) == 28, "PDSaveParamsRec");
static_assert(sizeof(LymDocSaveParams) == 24, "LymDocSaveParams");
static_assert(sizeof(PDFontMetrics) == 48 && offsetof(PDFontMetrics, italicAngle) == 40, "PDFontMetrics");
// One word lies between newFromPath at 4 and performAction at 12, and the size of 16 makes
// performAction the last.
static_assert(sizeof(PDFileSpecHandlerProcsRec) == 16 && offsetof(PDFileSpecHandlerProcsRec, newFromPath) == 4 &&
                  offsetof(PDFileSpecHandlerProcsRec, performAction) == 12,
              "PDFileSpecHandlerProcsRec");
static_assert(sizeof(QVColor) == 20, "QVColor: kind and four components");
static_assert(sizeof(PDLinkAnnotBorder) == 56 && offsetof(PDLinkAnnotBorder, dashArray) == 16, "PDLinkAnnotBorder");
static_assert(sizeof(PDProgressMonitorRec) == 20, "PDProgressMonitorRec: size and four procedures");
// One more procedure would make the size 124 instead of 4 + 29 * 4 = 120 and stop the build.
static_assert(sizeof(PDContentProcs) == 4 + 29 * 4, "PDContentProcs: size and 29 procedures");
static_assert(sizeof(PDFontProcs) == 4 + 9 * 4, "PDFontProcs: size and nine procedures");
static_assert(sizeof(LymProgressMonitorRec) == 20, "LymProgressMonitorRec: size and four procedures");
static_assert(sizeof(LymDocOpenParams) == 20 && offsetof(LymDocOpenParams, path) == 12 &&
                  offsetof(LymDocOpenParams, header) == 16,
              "LymDocOpenParams: size, flags, file system, path, header");
