// Records of the document-font layer with sizes the host relies on.

static_assert(sizeof(PDFontProgramSink) == 16 && offsetof(PDFontProgramSink, segment) == 12, "PDFontProgramSink");
