// Between the entry and the served tables.
#ifndef PC_ENTRY_PRIV_H
#define PC_ENTRY_PRIV_H

// The callable the host keeps for a procedure of this plug-in.
void *PCCallable(void *procedure);
// Creates the servers of the three tables (the export phase).
void PCServeTables(void);
// Destroys the tables built so far, as their servers' destroy procedures do.
void PCDestroyServedTables(void);

#endif
