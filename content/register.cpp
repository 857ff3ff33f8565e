// Page content's registration with the model: its start-up and shut-down,
// and its slots of the "PDModel" table.
#include "pd_content_register.h"

#include "content_priv.h"
#include "pd_calib.h"
#include "pd_services.h"
#include "qs_error.h"

namespace {

void Startup() { PDContentModuleInit(); }
void Shutdown() { PDContentModuleTerm(); }

const PDContentProcs kProcs = [] {
  PDContentProcs p{};
  p.size = sizeof p;
  p.startup = Startup;
  p.shutdown = Shutdown;
  p.fillModelTable = PDContentFillModelTable;
  p.calibSetRecord = PDCalibInstall;
  p.calibGetRecord = PDCalibGet;
  p.calibUpdateAllDevices = PDCalibUpdateAllDevices;
  return p;
}();

}  // namespace

const PDContentModelSlot PDContentModelSlots[PDContentModelSlotCount] = {
    {PDContentStmReadTokenSEL, "PDContentStmReadToken", reinterpret_cast<HFTEntry>(&PDContentStmReadToken)},
    {PDContentStmReadInlineImageSEL, "PDContentStmReadInlineImage",
     reinterpret_cast<HFTEntry>(&PDContentStmReadInlineImage)},
};

extern "C" void PDContentFillModelTable(HFT table) {
  for (const PDContentModelSlot &s : PDContentModelSlots) HFTReplaceEntry(table, s.selector, s.entry, 0);
}

extern "C" void PDContentRegister(void) { PDSetContentProcs(&kProcs); }
