#include <gtest/gtest.h>

#include "qs_atom.h"
#include "qs_error.h"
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

}  // namespace
