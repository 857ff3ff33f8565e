// Starts the host's layers in process for a test and binds pagecraft's
// tables ("Core", "QuilSupport", "Lym", "PDModel") to the host's real ones,
// as the import phase does; unbinds and shuts down after the test.
#ifndef PC_TEST_BIND_DATA_H
#define PC_TEST_BIND_DATA_H

#include <gtest/gtest.h>

#include "pc_host.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qs_startup.h"

namespace pctest {

class DataTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    PDStartup();
    QSPlugInCore = HFTFindByName(QSAtomFromString("Core"), QSCoreTableVersion);
    gPCSupport = HFTFindByName(QSAtomFromString("QuilSupport"), QSSupportTableVersion);
    gPCLym = HFTFindByName(QSAtomFromString("Lym"), LymTableVersion);
    gPCModel = HFTFindByName(QSAtomFromString("PDModel"), PDModelTableVersion);
    ASSERT_NE(QSPlugInCore, nullptr);
    ASSERT_NE(gPCSupport, nullptr);
    ASSERT_NE(gPCLym, nullptr);
    ASSERT_NE(gPCModel, nullptr);
  }
  void TearDown() override {
    gPCSupport = gPCLym = gPCModel = nullptr;
    QSPlugInCore = nullptr;
    PDShutdown();
    QSSupportShutdown();
  }
};

}  // namespace pctest

#endif
