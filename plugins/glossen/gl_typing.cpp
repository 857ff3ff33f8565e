// Key batches and the replacement of a line's characters.
#include "gl_typing.h"

#include <cstring>

#include "gl_errors.h"
#include "gl_geometry.h"
#include "gl_layout.h"
#include "gl_lines.h"

namespace {

// The largest 32-bit signed value, so no origin compares as further right; LineReplaceChars passes
// it in place of a real position.
constexpr QSFixed kFarRight = 0x7FFFFFFF;

QSFixed OriginX(PDEText t, QSInt32 i) {
  QSFixedMatrix m;
  GL_READ(PDETextGetMatrix)(t, kPDETextChar, i, &m);
  return m.h;
}

// Grows area by the boxes of characters b up to but not including c; a null area skips the work.
void AddCharBoxes(PDEText t, QSInt32 b, QSInt32 c, QSFixedRect *area) {
  if (!area) return;
  for (QSInt32 i = b; i < c; ++i) {
    QSFixedRect r;
    GL_READ(PDETextGetBBox)(t, kPDETextChar, i, &r);
    RectAddTo(area, r);
  }
}

}  // namespace

// Reduces a key batch in place to the codes to insert, with the characters to delete on either
// side of the caret. Backspace, a, b, Backspace, Delete, c becomes a, c with before 1 and after 1.
bool KeyBufferResolve(unsigned char *keys, QSInt32 *count, QSInt32 *before, QSInt32 *after, bool *firstIsBackspace,
                      bool *firstIsDelete) {
  if (!count || *count < 0 || (!keys && *count > 0)) return false;
  QSInt32 n = *count, i = 0, kept = 0, back = 0, ahead = 0;
  // Both flags are read before the loop, which moves keys within the buffer.
  if (firstIsBackspace) *firstIsBackspace = n > 0 && keys[0] == kGLKeyBackspace;
  if (firstIsDelete) *firstIsDelete = n > 0 && keys[0] == kGLKeyDelete;
  while (i < n) {
    const unsigned char k = keys[i];
    if (k == kGLKeyBackspace && kept == 0) {
      ++back;  // stays at the front: it deletes a character of the line
      ++i;
    } else if (k == kGLKeyBackspace) {
      // Closes up over the typed code and the Backspace that cancels it, hence n falls by two and
      // i steps back one.
      std::memmove(keys + i - 1, keys + i + 1, (size_t)(n - i - 1));
      n -= 2;
      --kept;
      --i;
    } else if (k == kGLKeyDelete) {
      // i stays put because the next key has just moved into its place.
      std::memmove(keys + i, keys + i + 1, (size_t)(n - i - 1));
      --n;
      ++ahead;
    } else {
      ++kept;
      ++i;
    }
  }
  std::memmove(keys, keys + back, (size_t)(n - back));
  *count = n - back;
  if (before) *before = back;
  if (after) *after = ahead;
  return true;
}

// Replaces characters b to c with n codes. Bad input answers false before the text changes, while
// a host error is raised again after cleanup.
bool LineReplaceChars(PDEContainer line, QSInt32 b, QSInt32 c, QSInt32 n, const unsigned char *codes, PDEFont font,
                      bool reflow, QSFixedRect *area) {
  if (!line || !LineIsLine(line) || n < 0 || (n > 0 && !codes)) return false;
  PDEText t = LineGetText(line);
  if (!t) return false;
  const QSInt32 k = GL_READ(PDETextGetNumChars)(t);
  // Clamping keeps 0 <= b <= c <= k: with five characters, -2 to 9 becomes 0 to 5.
  b = b < 0 ? 0 : b > k ? k : b;
  c = c < b ? b : c > k ? k : c;
  const QSInt32 d = c - b;
  CharAttrs look;
  std::memset(&look, 0, sizeof look);
  if (n > 0) {
    if (k == 0) {
      if (!CharAttrsGet(line, 0, 0, &look)) return false;
      CharAttrsDropStored(line);  // the copy holds its own references now
    } else if (!CharAttrsBuild(line, b, c, &look)) {
      return false;
    }
  }
  const QSErrorCode code = QSPlugInTry([&] {
    QSFixed oldWidth = 0, newWidth = 0, x = 0;
    QSInt32 edited = -1;
    if (d > 0) {
      if (n == 0) {
        // Taken before the removal, while the character at b still exists.
        x = OriginX(t, b);
        if (b == 0 && c == k) {
          CharAttrs kept;
          std::memset(&kept, 0, sizeof kept);
          if (CharAttrsBuild(line, b, c, &kept)) {
            // The inner try lets kept be released before a failure is raised again.
            const QSErrorCode stored = QSPlugInTry([&] { CharAttrsStore(line, &kept); });
            CharAttrsRelease(&kept);
            if (stored) QSPlugInRaise(stored);
          }
        } else if (reflow) {
          QSFixedRect q;
          LineGetQuadBox(line, &q);
          look.lineLeft = q.left;
          look.lineRight = q.right;
        }
      }
      // Width and boxes of the old characters must be measured before they are removed.
      oldWidth = TextAdvances(t, b, c - b);
      AddCharBoxes(t, b, c, area);
      GL_WRITE(PDETextRemove)(t, kPDETextChar, b, d);
    }
    if (n > 0) {
      GL_WRITE(PDETextAdd)
      (t, kPDETextChar, b, codes, n, font ? font : look.font, &look.gstate, (QSInt32)sizeof look.gstate,
       &look.textState, (QSInt32)sizeof look.textState, &look.matrix, &look.strokeMatrix);
      AddCharBoxes(t, b, b + n, area);
      newWidth = TextAdvances(t, b, n);
      edited = GL_READ(PDETextGetRunForChar)(t, b);
      x = OriginX(t, b);
    }
    if (reflow && (d > 0 || n > 0)) {
      // Replacing text 12 wide with text 15 wide gives 3; a pure deletion gives a negative delta.
      QSFixed delta = newWidth - oldWidth;
      const QSInt32 j = LineGetJustification(line);
      if (k == 0 && (j == kGLJustRight || j == kGLJustCentre)) {
        x = kFarRight;
        delta = TextQuadBox(t, kPDETextRun, 0).right - look.lineRight;
      }
      // With nothing typed, edited is still -1 and no text is passed.
      LineReflow(line, delta, x, edited >= 0 ? t : nullptr, edited, edited, look.lineLeft, look.lineRight, area);
    }
  });
  // An empty line that could not take the typing keeps its look.
  if (code && k == 0 && n > 0 && GL_READ(PDETextGetNumChars)(t) == 0) QSPlugInTry([&] { CharAttrsStore(line, &look); });
  // Released on success and failure alike, so it must come before the raise.
  CharAttrsRelease(&look);
  if (code) QSPlugInRaise(code);
  return true;
}
