/*
 * Takes the model through start-up, shutdown and a failed start, and compares the calls logged by
 * the fake neighbours with a list written out in order. The support layer starts before the model
 * and shuts down after it. The log is shared, so a test that reads it first puts FakeNeighbours in
 * place and then clears it.
 */
#include "model_test_util.h"
#include "qs_mem.h"

using namespace modeltest;

namespace {

void Started() {
  QSSupportStartup();
  PDStartup();
}

TEST(ModelStartup, StartsAndShutsDownInOrderTearingDownEveryOpenDocument) {
  FakeNeighbours fakes;
  Calls().clear();
  Started();
  int client = 0;
  PDSetContentClientValue(&client);
  PDDoc a = PDDocNewRecord(0);
  PDDoc b = PDDocNewRecord(0);
  PDDoc c = PDDocNewRecord(1);
  // This second reference to b is not released, and a and c stay open too, so the close calls
  // expected below show that shutdown does not wait for reference counts to drop.
  PDDocAcquire(b);
  (void)a;
  (void)c;
  EXPECT_EQ(PDGetModelGlobals()->openDocs->count, 3);
  PDShutdown();
  QSSupportShutdown();
  EXPECT_EQ(PDGetModelGlobals(), nullptr);

  std::vector<std::string> perDocOpen = {"PDDocFontTableCreate", "PDWordFinderCreate 14"};
  std::vector<std::string> perDocClose = {"PDDocReleaseAllPages", "PDDocFontTableDestroy", "PDDocFlushDecodedStreams 1",
                                          "PDWordFinderDestroy"};
  std::vector<std::string> want = {"PDDocEncodingTablesInit", "PDStdEncodingsInit", "PDContentStartup",
                                   "PDFontServerBindStartup", "PDContentSetClient"};
  for (int i = 0; i < 3; ++i) want.insert(want.end(), perDocOpen.begin(), perDocOpen.end());
  want.push_back("PDContentShutdown");
  // Content shuts down before the documents close, while the font binding and the standard
  // encodings stay until the last document is gone.
  for (int i = 0; i < 3; ++i) want.insert(want.end(), perDocClose.begin(), perDocClose.end());
  want.push_back("PDFontServerBindShutdown");
  want.push_back("PDStdEncodingsFree");
  EXPECT_EQ(Calls(), want);
}

TEST(ModelStartup, FailedEncodingTablesRaiseAndLeaveNothingBehind) {
  FakeNeighbours fakes;
  QSSupportStartup();
  FailEncodingTables(true);
  Calls().clear();
  EXPECT_EQ(Raised([] { PDStartup(); }), PDErrEncodingTables);
  FailEncodingTables(false);
  EXPECT_EQ(PDGetModelGlobals(), nullptr);
  // A start that fails at its first step makes no further start-up call, yet the three shutdown
  // calls still run.
  std::vector<std::string> want = {"PDDocEncodingTablesInit", "PDContentShutdown", "PDFontServerBindShutdown",
                                   "PDStdEncodingsFree"};
  EXPECT_EQ(Calls(), want);
  // Nothing half-made stands in the way of the next start.
  PDStartup();
  EXPECT_NE(PDGetModelGlobals(), nullptr);
  PDShutdown();
  QSSupportShutdown();
}

TEST(ModelStartup, ContentPurgesRunByPriorityOnlyWhileTheModelIsUp) {
  FakeNeighbours fakes;
  Started();
  Calls().clear();
  QSMemPurge(1000);
  auto parsed = std::find(Calls().begin(), Calls().end(), "PDPurgeParsedContents");
  auto type3 = std::find(Calls().begin(), Calls().end(), "PDPurgeType3GlyphProcs");
  ASSERT_NE(parsed, Calls().end());
  ASSERT_NE(type3, Calls().end());
  // Both iterators point into the one log, so comparing them compares positions.
  EXPECT_LT(parsed, type3);
  PDShutdown();
  // Shutdown logs calls of its own; without this the empty check below would fail.
  Calls().clear();
  QSMemPurge(1000);
  EXPECT_TRUE(Calls().empty());
  QSSupportShutdown();
}

TEST(ModelStartup, SettingsBeforeStartupAreIgnored) {
  PDSetHostCodePage(1252, nullptr);
  EXPECT_EQ(PDGetHostCodePage(), 0u);
  PDSetHostCharSet(128, nullptr);
  EXPECT_EQ(PDGetHostCharSet(), 0);
  Started();
  EXPECT_EQ(PDGetHostCharSet(), 0);
  EXPECT_EQ(PDGetDisplayLargeImages(), 1);
  PDSetHostCodePage(932, nullptr);
  EXPECT_EQ(PDGetHostCodePage(), 932u);
  unsigned char lead[256] = {0};
  lead[0x81] = 1;
  PDSetHostCodePage(932, lead);
  unsigned char c = 0x81, d = 0x41;
  EXPECT_TRUE(PDHostCharIsLeadByte(&c));
  EXPECT_FALSE(PDHostCharIsLeadByte(&d));
  // The interface font's character set brings its own lead-byte table.
  unsigned char other[256] = {0};
  // The new table replaces the old one: 0x41 becomes a lead byte and 0x81 stops being one.
  other[0x41] = 1;
  PDSetHostCharSet(128, other);
  EXPECT_EQ(PDGetHostCharSet(), 128);
  EXPECT_FALSE(PDHostCharIsLeadByte(&c));
  EXPECT_TRUE(PDHostCharIsLeadByte(&d));
  PDShutdown();
  EXPECT_EQ(PDGetHostCharSet(), 0);
  QSSupportShutdown();
}

}  // namespace
