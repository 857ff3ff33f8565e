// The list, string and page-range routines.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "scb_classes.h"

// Holds a doubly linked list of nodes, a growing string with 16-bit length and capacity, and a
// parser that turns page-range text into list nodes. The inserts end in LinkAfter and the removals
// in Unlink, so those two keep the end pointers and the count right. Delete and DeleteAll free
// nodes, while Unlink and UnlinkAll leave them to the caller. The parser cuts its text with Token
// and puts each range at the front of the caller's list.
bool apiListNode::SortsBefore(const apiListNode *) const { return true; }

apiList::~apiList() { apiList::DeleteAll(); }

// Links node behind after, or at the front when after is null. The node's own pointers are set
// first, because after->next_ must still name the old successor when it is read.
void apiList::LinkAfter(apiListNode *node, apiListNode *after) {
  node->prev_ = after;
  node->next_ = after ? after->next_ : first_;
  if (node->next_)
    node->next_->prev_ = node;
  else
    last_ = node;
  if (after)
    after->next_ = node;
  else
    first_ = node;
  ++count_;
}

void apiList::Append(apiListNode *node) {
  if (node) LinkAfter(node, last_);
}

void apiList::Prepend(apiListNode *node) {
  if (node) LinkAfter(node, nullptr);
}

void apiList::InsertBefore(apiListNode *node, apiListNode *before) {
  if (!node) return;
  if (!before)
    Append(node);
  else if (before == first_)
    Prepend(node);
  else
    LinkAfter(node, before->prev_);
}

// Keeps the list in the reverse of SortsBefore. With a numeric less-than, 2 put into 3, 1 is
// passed over at 1 and linked behind 3, giving 3, 2, 1. The base class answers true to everything,
// so its nodes go to the front.
void apiList::InsertSorted(apiListNode *node) {
  if (!node) return;
  if (!first_ || first_->SortsBefore(node)) {
    Prepend(node);
    return;
  }
  for (apiListNode *q = last_; q; q = q->prev_)
    if (node->SortsBefore(q)) {
      LinkAfter(node, q);
      return;
    }
}

// The node must belong to this list, since a missing neighbour is taken to mean that it is an end.
// Its links are cleared so that it can be linked again.
void apiList::Unlink(apiListNode *node) {
  if (!node) return;
  if (node->prev_)
    node->prev_->next_ = node->next_;
  else
    first_ = node->next_;
  if (node->next_)
    node->next_->prev_ = node->prev_;
  else
    last_ = node->prev_;
  node->next_ = node->prev_ = nullptr;
  --count_;
}

void apiList::Delete(apiListNode *node) {
  if (!node) return;
  Unlink(node);
  delete node;
}

// The new node goes in while old is still linked, because old marks the place.
void apiList::Replace(apiListNode *old, apiListNode *node) {
  if (!old || !node) return;
  InsertBefore(node, old);
  Delete(old);
}

void apiList::UnlinkAll() {
  while (last_) Unlink(last_);
}

void apiList::DeleteAll() {
  while (last_) Delete(last_);
}

apiString::apiString() : apiString(static_cast<QSUns16>(32)) {}

apiString::apiString(QSUns16 capacity) {
  text_ = new (std::nothrow) char[capacity + 1u];
  if (text_) {
    text_[0] = 0;
    capacity_ = capacity;
  }
}

apiString::apiString(const char *text) { Assign(text); }

apiString::~apiString() { delete[] text_; }

// Makes room for length characters and the ending zero. On failure the old text is given up as
// well and the string is left empty with no buffer. Without keep, length_ stays stale until the
// caller sets it.
bool apiString::Grow(size_t length, bool keep) {
  if (text_ && length + 1 <= capacity_) return true;
  const QSUns32 capacity = CapacityFor(length);
  char *fresh = capacity <= 0xFFFFu ? new (std::nothrow) char[capacity + 1u] : nullptr;
  if (!fresh) {
    delete[] text_;
    text_ = nullptr;
    length_ = capacity_ = 0;
    return false;
  }
  fresh[0] = 0;
  if (keep && text_) std::memcpy(fresh, text_, length_ + 1u);
  delete[] text_;
  text_ = fresh;
  capacity_ = static_cast<QSUns16>(capacity);
  return true;
}

bool apiString::Reserve(size_t length) { return Grow(length, true); }

QSInt16 apiString::Assign(const char *text) {
  if (!text) text = "";
  if (text == text_) return kScbOK;
  // A pointer into this string's own buffer is copied first, since Grow may free the buffer it
  // points to.
  if (text_ && text >= text_ && text <= text_ + length_) {
    apiString copy(text);
    return Assign(copy.Text());
  }
  const size_t n = std::strlen(text);
  if (!Grow(n, false)) return kScbNoMemory;
  std::memmove(text_, text, n + 1);
  length_ = static_cast<QSUns16>(n);
  return kScbOK;
}

QSInt16 apiString::Append(const char *text) {
  if (!text) return kScbOK;
  const size_t n = std::strlen(text);
  // The text may be this string's own.
  char *copy = new (std::nothrow) char[n + 1];
  if (!copy) return kScbNoMemory;
  std::memcpy(copy, text, n + 1);
  const size_t at = length_;
  const bool ok = Grow(at + n, true);
  if (ok) {
    std::memcpy(text_ + at, copy, n + 1);
    length_ = static_cast<QSUns16>(at + n);
  }
  delete[] copy;
  return ok ? kScbOK : kScbNoMemory;
}

QSInt16 apiString::AppendNumber(QSInt16 n) {
  // The longest value, -32768, takes six characters and the zero, so eight bytes are enough.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(n));
  return Append(digits);
}

QSInt16 apiString::AppendPath(const char *text) {
  const QSInt16 status = Append("\\");
  return status == kScbOK ? Append(text) : status;
}

QSInt16 apiString::IndexOf(char ch) const {
  const char *at = std::strchr(Text(), ch);
  // strchr finds the ending zero when ch is 0, so ch is tested too and that search gives -1.
  return at && ch ? static_cast<QSInt16>(at - Text()) : static_cast<QSInt16>(-1);
}

// Counts tokens from 0: with ", ;" as separators, token 1 of "1-3, 5" is "5". It works on a copy
// of at most 1023 characters, so out may be this very string.
QSInt16 apiString::Token(QSInt16 n, apiString &out, const char *separators) const {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, "%s", Text());
  // strtok's rule: runs of separators are one, none at either end.
  size_t at = 0;
  for (QSInt16 i = 0;; ++i) {
    at += std::strspn(buffer + at, separators);
    if (!buffer[at]) return kScbNotFound;
    const size_t length = std::strcspn(buffer + at, separators);
    if (i == n) {
      buffer[at + length] = 0;
      return out.Assign(buffer + at);
    }
    at += length;
  }
}

QSInt32 apiString::ToNumber() const { return std::atoi(Text()); }

void apiString::Recount() { length_ = static_cast<QSUns16>(text_ ? std::strlen(text_) : 0); }

// Reads text such as "2-4, 7"; the list then starts with 7, followed by 2-4. Empty text is valid
// and adds nothing. On false the ranges added here are deleted again and the caller's earlier
// nodes remain.
bool ScbParsePageRanges(const char *text, QSInt32 count, apiList &list) {
  apiString all;
  char limited[1024];
  std::snprintf(limited, sizeof limited, "%s", text ? text : "");
  all.Assign(limited);
  apiListNode *const before = list.First();
  bool valid = true;
  apiString token, part;
  for (QSInt16 i = 0; valid && all.Token(i, token, ", ;") == kScbOK; ++i) {
    QSInt32 first = 0, last = 0;
    if (token.IndexOf('-') < 0) {
      first = last = token.ToNumber();
    } else {
      if (token.Token(0, part, "-") != kScbOK) {
        valid = false;
        break;
      }
      first = part.ToNumber();
      if (token.Token(1, part, "-") != kScbOK) {
        valid = false;
        break;
      }
      last = part.ToNumber();
    }
    // Text without a leading number converts to 0 and is refused here, as is "8-12" when count is
    // 10.
    if (first < 1 || last > count) {
      valid = false;
      break;
    }
    apiPageRange *range = new (std::nothrow) apiPageRange(first, last);
    if (range) list.Prepend(range);
  }
  // Ranges were added at the front, so everything ahead of the old first node is new.
  if (!valid)
    while (list.First() && list.First() != before) list.Delete(list.First());
  return valid;
}
