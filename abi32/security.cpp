// Records of document security as 32-bit Windows lays them out.
#include "lym_security.h"
#include "pd_security.h"

static_assert(sizeof(PDCryptHandlerProcs) == 48, "PDCryptHandlerProcs");
static_assert(offsetof(PDCryptHandlerProcs, freeSecurityData) == 40, "PDCryptHandlerProcs free procedure");
static_assert(sizeof(LymStdSecurityData) == 528, "LymStdSecurityData");
