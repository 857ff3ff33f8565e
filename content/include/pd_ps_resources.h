// The collector of the resources a page uses, as PostScript output wants
// them, and its registration.
//
// Printing registers PDContentPSProcs at its start-up. While it has
// registered none (or a slot is null or past the record's size) page
// content answers with the least collector of its own: it gathers the Font
// resources of the page's Resources (inherited through Parent), of the form
// XObjects and tiling patterns reached from them, and of the normal
// appearances of the page's annotations, each font object once. Only
// dictionaries are gathered; nesting is bounded and each Resources, form
// and pattern is walked once.
#ifndef PD_PS_RESOURCES_H
#define PD_PS_RESOURCES_H

#include "lym_obj.h"
#include "pd_page.h"

typedef struct PSResourceCollectorRec *PSResourceCollector;
typedef struct PSResourceRec *PSResource;
// Called for each collected resource of a category.
typedef void(QSCALL *PSResourceEnumProc)(PSResource resource, void *clientData);

typedef struct PDContentPSProcs {
  QSUns32 size;
  // A collector for the page; the caller frees it. May raise.
  PSResourceCollector (*collectorNew)(PDPage page);
  // Adds the resources of the page and of its annotations' appearances.
  void (*collectorAddPage)(PSResourceCollector collector, PDPage page);
  void (*collectorEnum)(PSResourceCollector collector, QSAtom category, PSResourceEnumProc proc, void *clientData);
  // The resource's object; the null object for a null resource.
  LymObj (*resourceGetObject)(PSResource resource);
  // Frees the collector with its records; null is ignored. Never raises.
  void (*collectorFree)(PSResourceCollector collector);
} PDContentPSProcs;

#ifdef __cplusplus
extern "C" {
#endif

// Answers the record registered before (none at first). Null withdraws.
// The record is kept by pointer and must outlive its registration.
const PDContentPSProcs *PDSetContentPSProcs(const PDContentPSProcs *procs);
// The procedures in force: the registered slots, the least answers elsewhere.
const PDContentPSProcs *PDGetContentPSProcs(void);

#ifdef __cplusplus
}
#endif

#endif
