// The review of recognition suspects: the current suspect's picture moved
// off the page so that the recognized text under it shows, the picture
// enlarged in a small modeless window with Accept and Next, accepting
// removing the picture for good; and red boxes around every suspect while
// they are switched on.
#ifndef GL_REVIEW_H
#define GL_REVIEW_H

#include "gl_editline.h"

// The next suspect after the selection's (on this page, then on the later
// pages; never from the first page again) put under review. With skip the
// current suspect's picture is put back, else the current suspect is
// accepted. With none left the selection is cleared and the viewer beeps.
void FindNextSuspect(QVDoc doc, QVPageView pageView, bool skip);
// The text tool's click: the suspect under the point put under review;
// false when there is none there.
bool ClickSuspect(QVDoc doc, QVPageView pageView, const QSFixedPoint &point, EditLine *current);
// The picture in the review window, opening it when needed.
bool ShowSuspect(QVDoc doc, PDPage page, PDEImage image);
// With clearSelection the document's selection goes with the window.
void CloseReview(bool clearSelection);
void SetShowSuspects(bool on);
bool GetShowSuspects();

// The picture of a suspect line moved off the page (its text drawn), put
// back (its text hidden), or removed for good. rect gets the page area to
// draw again.
PDEImage HidePicture(EditLine *line, QSFixedRect *rect);
bool RestorePicture(EditLine *line, QSFixedRect *rect);
void AcceptSuspect(EditLine *line);

// How a picture of this page rectangle is drawn into the window's frame:
// scaled at most 30 times and centred, page y upwards, window y downwards.
QSFixedMatrix ReviewPictureMatrix(const QSFixedRect &picture);

// Unload: the window closed, the procedures gone.
void ReviewStop();

// State for the window's platform part and the tests.
bool ReviewIsOpen();
void *ReviewWindow();
void *ReviewViewerWindow();
LymObj ReviewPicture();
QSFixedRect ReviewPictureRect();

// The window's platform part. Create makes and shows the window (null when
// it cannot be made); Refresh repaints it and gives the focus back to the
// main window; Destroy destroys it, and its end calls ReviewWindowGone.
void *ReviewWindowCreate();
void ReviewWindowRefresh(void *window);
void ReviewWindowDestroy(void *window);
// The window's end: the viewer window let go of, the selected suspect's
// picture put back.
void ReviewWindowGone();
// The buttons: Accept (skip false) and Next (skip true).
void ReviewButton(bool skip);

#endif
