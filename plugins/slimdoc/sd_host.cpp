// The tables slimdoc32 takes from the host.
#include "sd_host.h"

// Holds the plug-in's host function tables and their versions, null and zero at start, and makes
// atoms through a core call.
HFT gSDSupport = nullptr;
HFT gSDLym = nullptr;
HFT gSDModel = nullptr;
HFT gSDView = nullptr;
HFT gSDWin = nullptr;
QSUns32 gSDSupportVersion = 0;
QSUns32 gSDLymVersion = 0;
QSUns32 gSDModelVersion = 0;
QSUns32 gSDViewVersion = 0;
QSUns32 gSDWinVersion = 0;

QSAtom SDAtom(const char *text) { return SD_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }
