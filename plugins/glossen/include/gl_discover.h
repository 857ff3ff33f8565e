// Preparing a parsed page for editing: a rotated page turned to rotation 0,
// marked content around text removed (after asking), text split into line
// elements by baseline and neighbouring lines merged; and the recognition
// suspects found on the page.
#ifndef GL_DISCOVER_H
#define GL_DISCOVER_H

#include "gl_host.h"
#include "gl_pagecache.h"

// False when the user refuses the hidden-information question or memory
// for the handled clips cannot be had.
bool LinesPrepare(PDEContent content, PDPage page, bool showProgress);
bool LinesHaveLines(PDEContent content);
bool LinesMergeAdjacent(PDPage page);
// The same merge over a content in hand.
bool LinesMergeAdjacentIn(PDEContent content);
// Marker paths inserted and, when list is given, the records (the caller
// frees *list with GLFree); the count.
QSInt32 SuspectsDetect(PDEContent content, SuspectRec **list, QSInt32 *capacity);
void TransformElement(PDEElement element, const QSFixedMatrix &matrix);
void FlattenContainers(PDEContent content);
// Page-level index of character index of element (-1 when the element is
// not a line or text of the content).
QSInt32 PageCharIndex(PDEContent content, PDEElement element, QSInt32 index);

#endif
