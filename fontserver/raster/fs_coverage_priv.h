// The coverage fill of outlines: nonzero winding, every touched pixel lit,
// written as a run image.
#ifndef FS_COVERAGE_PRIV_H
#define FS_COVERAGE_PRIV_H
#include "fs_scanconv_priv.h"

// The edge pool grows through the client procedures' GrowBuffer; when it
// cannot, the path procedures raise FSRaiseNoMemory.
void CoverageSetPools(FSBuffer *edgePool, FSBuffer *headerPool, const FSBuilderClientProcs *procs, void *clientData);
// Begin, move, line (move and line are one procedure), curve, close.
void CoverageMakeProcs(FSBuildPathProcs *pathProcs, QSFixed tolerance);
// 0, -2 (the winding does not return to 0 within a row: an open path) or
// RunImageNoRoom.
QSInt32 CoverageFill(GlyphRunImage *image, QSFixed *bbox, void *clientData);
// A glyph's outline from the builder filled into a run image. The edge pool
// is the request's first work buffer and the header pool its third; the
// bounding box goes to the request's. Answers the builder's codes, or the
// fill's -2 and RunImageNoRoom.
QSInt32 CoverageRenderGlyph(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                            FSGlyphRequest *request, GlyphRunImage *image, void *clientData,
                            const FSBuilderProcs *builderProcs);
#endif
