// The fixture of the document command tests, on the viewer's test kit: a
// full start-up on the fake platform with the document fonts registered
// and the host code page Windows-1252, documents opened by path, and the
// language strings the commands show.
#ifndef QV_DOC_CMD_FIXTURE_H
#define QV_DOC_CMD_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "fake_app.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_startup.h"

namespace qvtest {

class DocCommands : public FakeApp {
 protected:
  explicit DocCommands(const char *folderName) : folder(folderName) {}

  qstest::TempFolder folder;

  void SetUp() override {
    PrepareFake();
    builtIns.registerLayers = PDDocFontsRegister;
    builtIns.withdrawLayers = PDDocFontsWithdraw;
    StartViewer();
    PDSetHostCodePage(1252, nullptr);
  }

  QVDoc Open(const std::string &path) { return OpenInView(path); }
  std::vector<std::string> Alerts() const { return fake.CallsTo("Alert.AlertBox"); }
};

}  // namespace qvtest

#endif
