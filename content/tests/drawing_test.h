// The fixture of tests that draw pages through ports: support, page content,
// the model and the device library started; the documents and pages a test
// keeps in docs_ and pages_ released at its end.
#ifndef DRAWING_TEST_H
#define DRAWING_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dev_device.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_glyph_render.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_services.h"
#include "qs_startup.h"
#include "qs_test_pdf.h"

namespace contenttest {

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    PDContentRegister();
    PDStartup();
    ASSERT_TRUE(DevLibraryStart());
  }
  void TearDown() override {
    for (PDPage p : pages_) PDPageRelease(p);
    for (PDDoc d : docs_) PDDocRelease(d);
    PDShutdown();
    PDSetContentProcs(nullptr);
    DevLibraryEnd();
    QSSupportShutdown();
  }

  std::vector<PDDoc> docs_;
  std::vector<PDPage> pages_;
};

// A 72-point page with "HH" in 30-point Helvetica at (10, 20).
inline std::string TextPagePdf() {
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R "
          "/Resources << /Font << /F1 5 0 R >> >> >>");
  const std::string text = "BT /F1 30 Tf 10 20 Td (HH) Tj ET";
  pdf.Add(4, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  pdf.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return pdf.Build();
}

// A font layer that makes renderers (none while `refuse`), fills each
// glyph's bitmap box and notes what it made, drew with and destroyed.
struct FakeRenderers {
  static inline std::vector<std::string> log;
  static inline bool refuse = false;
  static inline int made = 0;
  static void Reset(bool refuseAll = false) {
    log.clear();
    made = 0;
    refuse = refuseAll;
  }
  static PDGlyphRenderer Create(void *dc) {
    log.push_back(dc ? "create dc" : "create bitmaps");
    if (refuse) return nullptr;
    return reinterpret_cast<PDGlyphRenderer>(static_cast<intptr_t>(++made));
  }
  static void Destroy(PDGlyphRenderer r) { log.push_back("destroy " + std::to_string(reinterpret_cast<intptr_t>(r))); }
  static QSInt16 Bits(PDGlyphRenderer r, unsigned char *bits, const QSDevRect *box, QSInt32 rowBytes, PDFont,
                      const unsigned char *, QSInt32, const QSFixedMatrix *, const QSFixedRect *, const QSFixed *) {
    log.push_back("show " + std::to_string(reinterpret_cast<intptr_t>(r)));
    std::memset(bits, 0xFF, static_cast<size_t>(rowBytes) * (box->bottom - box->top));
    return 1;
  }
  static PDGlyphRendererProcs Procs() {
    PDGlyphRendererProcs procs{};
    procs.size = sizeof procs;
    procs.showGlyphsToBitmap = Bits;
    procs.create = Create;
    procs.destroy = Destroy;
    return procs;
  }
};

}  // namespace contenttest

#endif
