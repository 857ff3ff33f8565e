// Internals of text selections shared with search and the converters.
#ifndef WORD_SELECT_PRIV_H
#define WORD_SELECT_PRIV_H

#include "pd_text_select.h"
#include "word_priv.h"

#include <vector>

#include "lym_obj.h"

struct PDTextSelectRec {
  PDDoc doc = nullptr;
  LymObj page{};  // the page dictionary: the node follows its page when pages move
  QSUns32 flags = 1;
  std::vector<PDTextSelectRange> ranges;
  QSFixedRect bbox{};
  QSInt16 columnOrder = 0;
  PDTextSelectRec *next = nullptr;
};

struct PDTextSearchRec {
  PDDoc doc = nullptr;
  LymObj page{};
  QSInt32 hit = 0;
  std::vector<PDTextSelectRange> hits;  // reading-order positions
  bool restart = true;
};

// A byte per word of the page (count words), 1 for the node's words.
void PDTextSelectMaskOf(const PDTextSelect node, QSInt32 count, std::vector<unsigned char> *mask);
// Ranges of reading-order positions as maximal runs of list indices (page
// end clipped to the word count). Raises QSErrBadParm for a null page or
// ranges or a count below 1.
std::vector<PDTextSelectRange> PDTextSelectRangesFromReadingOrder(PDPage page, const PDTextSelectRange *ranges,
                                                                  QSInt32 count);

#endif
