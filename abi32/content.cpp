// Records of page content as 32-bit Windows lays them out.
static_assert(sizeof(PDContentFontProcs) == 4 + 15 * 4, "PDContentFontProcs: size and fifteen procedures");
static_assert(sizeof(PDContentPSProcs) == 4 + 5 * 4, "PDContentPSProcs: size and five procedures");
