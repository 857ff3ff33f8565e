// Records of page content as 32-bit Windows lays them out.
static_assert(sizeof(PDContentFontProcs) == 4 + 23 * 4, "PDContentFontProcs: size and twenty-three procedures");
static_assert(sizeof(PDGlyphRendererProcs) == 4 + 5 * 4, "PDGlyphRendererProcs: size and five procedures");
static_assert(sizeof(PDContentPSProcs) == 4 + 5 * 4, "PDContentPSProcs: size and five procedures");
// Records of the content and resource element slots.
static_assert(sizeof(PDContentEnumProcs) == 40, "PDContentEnumProcs: size and nine procedures");
static_assert(offsetof(PDContentEnumProcs, xobjectMatrix) == 36, "PDContentEnumProcs: the matrix procedure past 36");
static_assert(sizeof(PDResourceEnumProcs) == 20, "PDResourceEnumProcs: size and four procedures");
static_assert(sizeof(PDPathSegmentProcs) == 32, "PDPathSegmentProcs: size and seven procedures");
static_assert(sizeof(PDElementGState) == 128, "PDElementGState: 128 bytes");
static_assert(sizeof(PDElementImageAttrs) == 72, "PDElementImageAttrs: 72 bytes");
static_assert(sizeof(PDElementTextState) == 56, "PDElementTextState: 56 bytes");
// Records of the word finder and text selection.
static_assert(sizeof(PDTextSelectRange) == 16, "PDTextSelectRange: 16 bytes");
static_assert(sizeof(PDColorValueRec) == 20, "PDColorValueRec: kind, padding and four components");
static_assert(sizeof(QSFixedQuad) == 32, "QSFixedQuad: four points");
