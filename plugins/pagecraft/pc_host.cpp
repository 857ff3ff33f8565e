// The tables pagecraft32 takes from the host.
#include "pc_host.h"

HFT gPCSupport = nullptr;
HFT gPCLym = nullptr;
HFT gPCModel = nullptr;
HFT gPCView = nullptr;
HFT gPCWin = nullptr;
QSUns32 gPCSupportVersion = 0;
QSUns32 gPCLymVersion = 0;
QSUns32 gPCModelVersion = 0;
QSUns32 gPCViewVersion = 0;
QSUns32 gPCWinVersion = 0;
