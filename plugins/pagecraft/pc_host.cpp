// The tables pagecraft32 imports from the host.
#include "pc_host.h"

HFT gPCSupport = nullptr;
HFT gPCLym = nullptr;
HFT gPCModel = nullptr;
