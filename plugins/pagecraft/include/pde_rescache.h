// The per-document resource cache: for each object-layer document that
// pagecraft32 works in, the names its resources are known by, the one edit
// object per object-layer value, and the font dictionaries, descriptors and
// encodings already copied into it. Nothing in a cache holds a reference.
//
// A cache is keyed by its document's pointer, so it must be dropped before
// the document is closed: a viewer document's on its close notification,
// the scratch document's (and any other this plug-in closes) by closing it
// through PDEResCacheCloseDoc.
#ifndef PDE_RESCACHE_H
#define PDE_RESCACHE_H

#include "lym_obj.h"
#include "pde_object.h"
#include "qs_types.h"

typedef struct PDEResCacheRec *PDEResCache;

// The document's cache; made (with the list) when absent and create is on,
// else null.
PDEResCache PDEResCacheGet(LymDoc doc, QSBool create);
// Frees the document's cache, and the list when it is then empty.
void PDEResCacheDrop(LymDoc doc);
// Closes a document this plug-in made (the scratch document), its cache
// dropped first.
void PDEResCacheCloseDoc(LymDoc doc);
// Frees every cache and the list.
void PDEResCacheDropAll(void);
void PDEResCacheInit(void);
// A viewer document is about to close: drops the cache of the document it
// shows.
void PDEResCacheOnDocClose(void *qvDoc);
// Caches alive.
QSInt32 PDEResCacheCount(void);

// Registers `name` under `category` for `object` in the cache of the
// object's own document. A direct scalar belongs to no document and is
// not registered.
void PDEResCacheAddName(QSAtom category, QSAtom name, LymObj object);
// The names registered for values equal to `object` in `doc`'s cache, in
// the order registered; null when there are none or the object is of
// another document. The caller frees the array with PDEMemFree.
QSAtom *PDEResCacheNamesOf(LymDoc doc, LymObj object, QSInt32 *count);
// A name free in `doc` for `category`: the category's prefix and a random
// number. Not registered. -1 when none was found.
QSInt32 PDEResCacheMakeName(LymDoc doc, LymObj object, QSAtom category, QSAtom subtype);
// The prefix of new names of a category and subtype (QSAtomNull none).
const char *PDEResCacheNamePrefix(QSAtom category, QSAtom subtype);

// One edit object per object-layer value per document; not acquired.
PDEObject PDEResCacheGetObject(LymDoc doc, LymObj value);
void PDEResCacheSetObject(LymDoc doc, LymObj value, PDEObject object);
void PDEResCacheRemoveObject(LymDoc doc, LymObj value);

// Font dictionaries by BaseFont, Subtype and encoding (Type 3 fonts are
// never entered or found); the registered one, or the font itself when it
// was entered now.
LymObj PDEResCacheAddFont(LymObj font);
QSBool PDEResCacheFindFont(LymDoc doc, LymObj font, LymObj *out);
// Font descriptors by FontName.
LymObj PDEResCacheAddFontDescriptor(LymObj descriptor);
QSBool PDEResCacheFindFontDescriptor(LymDoc doc, LymObj descriptor, LymObj *out);
// Encoding dictionaries by BaseEncoding and Differences; any other value is
// answered as it is.
LymObj PDEResCacheAddEncoding(LymDoc doc, LymObj encoding);
QSBool PDEResCacheFindEncoding(LymDoc doc, LymObj encoding, LymObj *out);
// The text of a Differences array (" 32 space exclam 65 A"), kept in the
// document's cache; null for an empty array. Raises 1 for an element that
// is neither name nor integer, or a text too long.
const char *PDEResCacheDifferencesText(LymDoc doc, LymObj differences);

// The plug-in's own random numbers, 0 .. 32767: the same sequence on every
// platform, from state 1 in a fresh process.
QSInt32 PDERand(void);
// Sets the generator's state (tests start from 1 again).
void PDERandSetState(QSUns32 state);

#endif
