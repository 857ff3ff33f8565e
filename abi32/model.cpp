// Records of the document model as 32-bit Windows lays them out.
static_assert(sizeof(PDColorCalibration) == 44, "PDColorCalibration");
static_assert(sizeof(PDSaveParamsRec) == 32 && offsetof(PDSaveParamsRec, cancelData) == 28, "PDSaveParamsRec");
static_assert(sizeof(LymDocSaveParams) == 24, "LymDocSaveParams");
static_assert(sizeof(PDFontMetrics) == 48 && offsetof(PDFontMetrics, italicAngle) == 40, "PDFontMetrics");
static_assert(sizeof(PDFileSpecHandlerProcsRec) == 16 && offsetof(PDFileSpecHandlerProcsRec, newFromPath) == 4 &&
                  offsetof(PDFileSpecHandlerProcsRec, performAction) == 12,
              "PDFileSpecHandlerProcsRec");
static_assert(sizeof(QVColor) == 20, "QVColor: kind and four components");
static_assert(sizeof(PDLinkAnnotBorder) == 56 && offsetof(PDLinkAnnotBorder, dashArray) == 16, "PDLinkAnnotBorder");
