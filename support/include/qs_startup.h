// Start-up and shutdown of the support layer: atoms, file systems and the
// open-file list. Start-up comes before any other layer's.
#ifndef QS_STARTUP_H
#define QS_STARTUP_H

#ifdef __cplusplus
extern "C" {
#endif

void QSSupportStartup(void);
// Closes every file still open and forgets the registered file systems.
void QSSupportShutdown(void);

#ifdef __cplusplus
}
#endif

#endif
