// The command procedures of the built-in menus and buttons, shared by the
// menu table and the button table.
#ifndef QV_TOOLS_PRIV_H
#define QV_TOOLS_PRIV_H

#include "qv_types.h"

#define QV_CMD_EXEC(name) void QSCALL QVCmd##name(void *clientData);
#define QV_CMD_TEST(name) QSBool QSCALL QVCmd##name(void *clientData);
#define QV_CMD_MARK(name) QSInt16 QSCALL QVCmd##name(void *clientData);

// clang-format off
QV_CMD_EXEC(PrintButton)
QV_CMD_TEST(CanPrint)
QV_CMD_EXEC(PageOnly)
QV_CMD_EXEC(ShowBookmarks)
QV_CMD_EXEC(ShowThumbs)
QV_CMD_TEST(CanChangeViewMode)
QV_CMD_MARK(IsPageOnly)
QV_CMD_MARK(IsShowingBookmarks)
QV_CMD_MARK(IsShowingThumbs)
QV_CMD_EXEC(FirstPage)
QV_CMD_EXEC(PrevPage)
QV_CMD_EXEC(NextPage)
QV_CMD_EXEC(LastPage)
QV_CMD_TEST(CanGoEarlier)
QV_CMD_TEST(CanGoLater)
QV_CMD_EXEC(GoBack)
QV_CMD_EXEC(GoForward)
QV_CMD_TEST(CanGoBack)
QV_CMD_TEST(CanGoForward)
QV_CMD_EXEC(ActualSize)
QV_CMD_TEST(Usable)
QV_CMD_EXEC(FitPageButton)
QV_CMD_MARK(IsFitPage)
QV_CMD_EXEC(FitWidthButton)
QV_CMD_MARK(IsFitWidthButton)
QV_CMD_EXEC(Find)
QV_CMD_TEST(CanFind)
// clang-format on

#undef QV_CMD_EXEC
#undef QV_CMD_TEST
#undef QV_CMD_MARK

#endif
