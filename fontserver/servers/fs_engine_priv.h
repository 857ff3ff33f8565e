// The caches and the font-key table that every server of this library
// shows through: started by the first server that starts and stopped when
// the last one stops.
#ifndef FS_ENGINE_PRIV_H
#define FS_ENGINE_PRIV_H

// True when the engine runs for one more server.
bool FSEngineStart();
// One server fewer; the last one stops the engine.
void FSEngineStop();
#endif
