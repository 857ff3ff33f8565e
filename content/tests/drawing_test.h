// The fixture of tests that draw pages through ports: support, page content,
// the model and the device library started; the documents and pages a test
// keeps in docs_ and pages_ released at its end.
#ifndef DRAWING_TEST_H
#define DRAWING_TEST_H

#include <gtest/gtest.h>

#include <vector>

#include "dev_device.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_services.h"
#include "qs_startup.h"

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

}  // namespace contenttest

#endif
