// Copying text after a full start-up: page content reaches the document,
// its permissions and the platform's copy formats through the core, so a
// page's words come out of the platform's converter as pdftotext reads
// them; a file that forbids copying is refused, and once the core is shut
// down nothing is offered any more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_commands_fixture.h"
#include "pd_text_convert.h"
#include "pd_text_select.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_test_tools.h"

namespace {

using doccmd::DocCommandsTest;

// Two separate lines of text, so the test also covers words that the converter receives from
// different places on the page.
const char *const kProgram = R"(%!PS
/Helvetica findfont 14 scalefont setfont
72 700 moveto (copied words) show
72 680 moveto (second line) show
showpage
)";

struct Converted {
  QVDoc doc = nullptr;
  QSInt32 page = -1;
  QSInt32 format = 0;
  std::string text;
  std::vector<std::string> sunk;
};

// The text comes with a length, so it is appended by count and not read up to a terminator. Runs
// are joined in the order they arrive.
QSBool QSCALL Collect(void *clientData, PDFont, QSFixed, const PDColorValueRec *, const char *text, QSInt32 length) {
  static_cast<Converted *>(clientData)->text.append(text, (size_t)length);
  return 1;
}

// Adds one entry per call, so a size of 1 in the test proves that the sink was called exactly
// once.
void QSCALL Sink(QSInt32, const void *data, QSInt32 length, void *clientData) {
  static_cast<Converted *>(clientData)->sunk.emplace_back(static_cast<const char *>(data), (size_t)length);
}

// The platform's one format: it records what it was handed and sinks the
// selection's text.
void QSCALL Converter(QVDoc doc, QSInt32 page, void *selection, QSInt32 format, QVTextSinkProc sink, void *clientData) {
  // The client data must be a Converted: the same pointer goes on to Collect, which fills text,
  // and to the sink, which fills sunk.
  auto *out = static_cast<Converted *>(clientData);
  out->doc = doc;
  out->page = page;
  out->format = format;
  PDTextSelectEnumText(static_cast<PDTextSelect>(selection), Collect, out);
  sink(format, out->text.data(), (QSInt32)out->text.size(), clientData);
}

// Takes out spaces, line ends and form feeds, since two extractors may lay out the same words
// differently. What is left compares the characters and their order.
std::string Squeezed(const std::string &text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\f') out += c;
  return out;
}

class CopyText : public DocCommandsTest {
 protected:
  QVTextCopyFormat format{};
  void SetUp() override {
    // The format is set before the base SetUp starts the viewer, so it is in place during
    // start-up. The fake keeps a pointer to this member, which lives as long as the test.
    format = {(QSInt32)QSAtom_Text, Converter};
    fake.textFormats = {1, &format};
    DocCommandsTest::SetUp();
  }
  std::string MakeFile(const std::string &name) {
    const std::string ps = folder.Write("page.ps", kProgram);
    const std::string path = folder.Path(name);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed run the path is still returned, and the caller's check of the opened document
    // stops the test.
    EXPECT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + qstest::ShellQuote(path) +
                                 " " + qstest::ShellQuote(ps)),
              0);
    return path;
  }
};

TEST_F(CopyText, APageCopiesThroughThePlatformsConverterAsPdftotextReadsIt) {
  for (const char *tool : {"gs", "pdftotext"}) QS_REQUIRE_TOOL(tool);
  const std::string path = MakeFile("page.pdf");
  QVDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);
  Converted out;
  const QSInt32 all = (QSInt32)QSAtom_All;
  // No selection is passed, yet the whole page's text is expected. The request names all formats,
  // but the converter must be handed its own format, which out.format checks below.
  ASSERT_EQ(QSTry([&] { QVDocConvertTextSelection(doc, 0, nullptr, all, Sink, &out); }), 0);
  EXPECT_EQ(out.doc, doc);
  EXPECT_EQ(out.page, 0);
  EXPECT_EQ(out.format, format.format);
  ASSERT_EQ(out.sunk.size(), 1u);
  EXPECT_EQ(Squeezed(out.sunk[0]), Squeezed(qstest::CommandOutput("pdftotext " + qstest::ShellQuote(path) + " -")));
  EXPECT_EQ(Squeezed(out.sunk[0]), "copiedwordssecondline");
}

TEST_F(CopyText, AFileThatForbidsCopyingIsRefused) {
  for (const char *tool : {"gs", "qpdf"}) QS_REQUIRE_TOOL(tool);
  const std::string plain = MakeFile("plain.pdf");
  const std::string locked = folder.Path("locked.pdf");
  // Extraction is switched off while the document can still be opened. qpdf refuses to write
  // 40-bit encryption unless weak cryptography is explicitly allowed.
  ASSERT_EQ(
      qstest::RunCommand("qpdf --allow-weak-crypto --object-streams=disable --encrypt '' owner 40 --extract=n -- " +
                         qstest::ShellQuote(plain) + " " + qstest::ShellQuote(locked)),
      0);
  QVDoc doc = Open(locked);
  ASSERT_NE(doc, nullptr);
  Converted out;
  // The refusal arrives as a raised error, which QSTry turns into its code. The empty sunk list
  // shows that no text got out before it.
  EXPECT_EQ(QSTry([&] { QVDocConvertTextSelection(doc, 0, nullptr, format.format, Sink, &out); }), 0x20030028);
  EXPECT_TRUE(out.sunk.empty());
}

TEST_F(CopyText, NothingIsOfferedOnceTheCoreIsShutDown) {
  QVAppShutDown();
  // The test has shut the core down itself, so the fixture's flag is brought into line with that.
  started = false;
  Converted out;
  // The code differs from the one for forbidden copying, so the two refusals can be told apart.
  EXPECT_EQ(QSTry([&] { QVDocConvertTextSelection(nullptr, 0, nullptr, format.format, Sink, &out); }), 0x40000001);
}

}  // namespace
