// Documents the automation tests open.
#ifndef AUTO_TEST_FILES_H
#define AUTO_TEST_FILES_H

#include <string>

#include "qs_test_pdf.h"

namespace autotest {

// Two pages; the first with a text note and a link, an outline of one item
// and an identifier whose bytes start below 0x10.
inline std::string NotesFile() {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200.6 300.4] /Annots [4 0 R 5 0 R] >>");
  b.Add(4,
        "<< /Type /Annot /Subtype /Text /Rect [10.75 20.25 100.5 200] /Contents (Hello) /T (Me) "
        "/C [0 1 0] /M (D:20240102030405) >>");
  b.Add(5, "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [8 0 R /Fit] >>");
  b.Add(6, "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>");
  b.Add(7, "<< /Title (Chapter One) /Parent 6 0 R /Dest [8 0 R /Fit] >>");
  b.Add(8, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.trailerExtra = "/ID [<0A0B0C0D0E0F10111213141516171819> <FF000102030405060708090A0B0C0D0E>]";
  return b.Build();
}

}  // namespace autotest

#endif
