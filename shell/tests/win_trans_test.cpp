// Transition effects between two memory device contexts without ports:
// GDI copies piece by piece to the whole picture, each context's window
// origin as it was.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdint>

#include "lym_obj.h"
#include "qs_atom.h"
#include "qs_startup.h"
#include "qv_startup.h"
#include "qv_app.h"
#include "qs_fixed.h"
#include "qv_trans.h"
#include "shell_ports.h"
#include "win_test_util.h"

namespace {

TEST(WinTransitions, ContextCopiesRevealThePictureAndKeepTheOrigins) {
  shelltest::Surface from(48, 32), to(64, 48);
  ASSERT_TRUE(from.ok() && to.ok());
  for (int y = 0; y < from.height(); y++)
    for (int x = 0; x < from.width(); x++) from.Set(x, y, (uint32_t)(x * 0x0B3517 + y * 0x2901C3));
  SetWindowOrgEx(to.dc(), -3, 4, nullptr);
  QVTransSetContextProcs(&gWinTransContextProcs);
  // The destination shows the picture at (10, 12).
  QVTransSurface source{nullptr, {}, from.dc(), {0, 0, 48, 32}};
  QVTransSurface destination{nullptr, {}, to.dc(), {10, 12, 58, 44}};
  QSSupportStartup();
  for (const char *style : {"Box", "Dissolve"}) {
    SCOPED_TRACE(style);
    to.Fill(0);
    QVRegisterBuiltInTransHandlers();
    QVTransHandler handler = QVAppGetTransHandlerByType(QSAtomFromString(style));
    if (!handler) {
      ADD_FAILURE() << "no handler";
      continue;
    }
    // No transition dictionary: the styles' defaults.
    QVTransHandlerPerform(handler, LymObjGetNull(), &source, &destination, 0);
    int wrong = 0;
    for (int y = 0; y < from.height(); y++)
      for (int x = 0; x < from.width(); x++) wrong += to.At(10 + x, 12 + y) != from.At(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(to.At(9, 12), 0u);
    EXPECT_EQ(to.At(58, 43), 0u);
    POINT origin{};
    GetWindowOrgEx(to.dc(), &origin);
    EXPECT_EQ(origin.x, -3);
    EXPECT_EQ(origin.y, 4);
  }
  QVTransSetContextProcs(nullptr);
  QVAppForgetPlatform();
  QSSupportShutdown();
}

}  // namespace

#endif
