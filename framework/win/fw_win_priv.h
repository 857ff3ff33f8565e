// Internals the framework's window and dialog sources share.
#ifndef FW_WIN_PRIV_H
#define FW_WIN_PRIV_H

// Sets what FwLastCreateReachedWindow answers next.
void FwSetLastCreateReachedWindow(bool reached);

#endif
