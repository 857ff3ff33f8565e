#include <gtest/gtest.h>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_hft.h"
#include "qs_filesys.h"
#include "qs_startup.h"

namespace {

TEST(SupportStartup, StartsAtomsAndTheDefaultFileSystemAndShutdownUndoesBoth) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QSSupportStartup();
    QSAtom kids = 0;
    EXPECT_EQ(QSTry([&] { kids = QSAtomFromString("Kids"); }), 0u);
    EXPECT_NE(kids, 0);
    QSFileSys fs = QSGetDefaultFileSys();
    EXPECT_EQ(QSFileSysGetByName(QSFileSysGetName(fs)), fs);
    // Registered already: a second registration under the same name fails.
    EXPECT_FALSE(QSFileSysRegister(nullptr, fs));
    QSSupportShutdown();
    EXPECT_EQ(QSTry([] { QSAtomFromString("Kids"); }), QSErrFailed);
  }
}

// After the support layer's start-up the host is the first extension and a
// plug-in finds "Core" and, through Core's look-up slot, "QuilSupport";
// shutdown takes the extension host down, and a new start-up builds it again.
TEST(SupportStartup, ServesCoreAndQuilSupportUntilShutdown) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QSSupportStartup();
    QSExtension host = QSExtGetHost();
    ASSERT_NE(host, nullptr);
    HFT core = HFTFindByName(332, 0x20000);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(HFTFindByName(332, 0x20001), nullptr);
    typedef HFT(QSCALL * FindProc)(QSAtom, QSUns32);
    auto find = reinterpret_cast<FindProc>(core[10]);
    ASSERT_NE(find, nullptr);
    HFT support = find(333, 0x20002);
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(HFTFindByName(333, 0x20002), support);
    EXPECT_EQ(HFTFindByName(333, 0x20003), nullptr);
    // Started twice: nothing is registered again.
    QSSupportStartup();
    EXPECT_EQ(QSExtGetHost(), host);
    EXPECT_EQ(HFTFindByName(333, 0x20002), support);
    QSSupportShutdown();
    EXPECT_EQ(QSExtGetHost(), nullptr);
  }
}

}  // namespace
