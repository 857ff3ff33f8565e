// Records of the content-edit tables as 32-bit Windows lays them out.
#include "pde_font.h"
#include "pde_text.h"

static_assert(sizeof(PDEFontAttrs) == 52, "PDEFontAttrs: 52 bytes");
static_assert(offsetof(PDEFontAttrs, missingWidth) == 28, "PDEFontAttrs: the metrics past the box");
static_assert(sizeof(PDETextState) == 16, "PDETextState: 16 bytes");
