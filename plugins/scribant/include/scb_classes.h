// scribant32's own list, string and modal-dialog classes. Their routines
// answer the plug-in's status codes.
#ifndef SCB_CLASSES_H
#define SCB_CLASSES_H

#include "qs_types.h"

enum : QSInt16 {
  kScbOK = -100,
  kScbNoMemory = 9011,
  kScbNotFound = 9012,
  kScbCancelled = 9026,
};

class apiListNode {
 public:
  apiListNode() = default;
  virtual ~apiListNode() = default;
  // Whether other sorts before this node.
  virtual bool SortsBefore(const apiListNode *other) const;
  apiListNode *Next() const { return next_; }
  apiListNode *Prev() const { return prev_; }

 private:
  friend class apiList;
  apiListNode *next_ = nullptr;
  apiListNode *prev_ = nullptr;
};

class apiList {
 public:
  apiList() = default;
  virtual ~apiList();
  apiList(const apiList &) = delete;
  apiList &operator=(const apiList &) = delete;
  virtual void Append(apiListNode *node);
  virtual void Prepend(apiListNode *node);
  virtual void InsertBefore(apiListNode *node, apiListNode *before);
  virtual void InsertSorted(apiListNode *node);
  virtual void Unlink(apiListNode *node);
  virtual void Delete(apiListNode *node);
  virtual void Replace(apiListNode *old, apiListNode *node);
  virtual void UnlinkAll();
  virtual void DeleteAll();
  apiListNode *Last() const { return last_; }
  apiListNode *First() const { return first_; }
  QSInt32 Count() const { return count_; }

 private:
  void LinkAfter(apiListNode *node, apiListNode *after);
  QSInt32 count_ = 0;
  apiListNode *last_ = nullptr;
  apiListNode *first_ = nullptr;
};

class apiString {
 public:
  apiString();
  explicit apiString(QSUns16 capacity);
  explicit apiString(const char *text);
  ~apiString();
  apiString(const apiString &) = delete;
  apiString &operator=(const apiString &) = delete;

  QSInt16 Assign(const char *text);
  QSInt16 Assign(const apiString &other) { return Assign(other.Text()); }
  QSInt16 Append(const char *text);
  QSInt16 Append(const apiString &other) { return Append(other.Text()); }
  QSInt16 AppendNumber(QSInt16 n);
  QSInt16 AppendPath(const char *text);
  QSInt16 AppendPath(const apiString &other) { return AppendPath(other.Text()); }
  QSInt16 IndexOf(char ch) const;
  // The n-th token (from 0) of at most the first 1023 characters.
  QSInt16 Token(QSInt16 n, apiString &out, const char *separators) const;
  QSInt32 ToNumber() const;
  const char *Text() const { return text_ ? text_ : ""; }
  char *Buffer() { return text_; }
  QSUns16 Length() const { return length_; }
  QSUns16 Capacity() const { return capacity_; }
  void Recount();
  // Room for a text of that length; false (and empty) when it cannot be had.
  bool Reserve(size_t length);

  // The capacity a text of length n is given.
  static QSUns32 CapacityFor(size_t n) { return static_cast<QSUns32>(((n + 1) & ~size_t{31}) + 32); }

 private:
  bool Grow(size_t length, bool keep);
  char *text_ = nullptr;
  QSUns16 length_ = 0;
  QSUns16 capacity_ = 0;
};

// A range of pages as the user types them, 1-based.
class apiPageRange : public apiListNode {
 public:
  apiPageRange(QSInt32 first, QSInt32 last) : first(first), last(last) {}
  QSInt32 first, last;
};

// The ranges of the text (commas, spaces and semicolons between ranges;
// "a-b" or a single page), each prepended to the list so that walking from
// the last node visits them in the order typed. False at the first invalid
// range, with the ranges added here removed again. A range is valid when
// its first page is 1 or more and its last page not above count.
bool ScbParsePageRanges(const char *text, QSInt32 count, apiList &list);

#endif
