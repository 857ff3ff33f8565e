// The English strings of the plug-in's questions and warnings.
#include "gl_strings.h"

const char *GLString(int number) {
  switch (number) {
    case kGLStrUnembedQuestion:
      return "Warning: This embedded font is not installed on your system. To edit text in this font you must unembed "
             "the font.\nUnembed the font now?";
    case kGLStrSubsetNotInstalled:
      return "Warning: A subset of this font is embedded in the document but is not installed on your system. \nYou "
             "cannot edit text in this font.";
    case kGLStrUseInstalledFont:
      return "Warning: A subset of this font is embedded in the document. To edit this text you must use the installed "
             "font instead.\nUse the installed font?";
    case kGLStrToolTitle: return "Glossen Text";
    case kGLStrToolHelp: return "Selects the Glossen text tool";
    case kGLStrOK: return "OK";
    case kGLStrYes: return "Yes";
    case kGLStrNo: return "No";
    case kGLStrYesAll: return "Yes all";
    case kGLStrMultiLineWarning:
      return "Warning: Any changes will be limited to the first line of this multi-line selection.";
    case kGLStrHiddenInformation:
      return "This page contains hidden information. This operation will remove that information.\nContinue?";
    case kGLStrTooManyToPaste: return "Too many characters to paste";
    case kGLStrPasteTooLong: return "Paste will make text line too long";
    case kGLStrCannotParse: return "Glossen could not parse this page.";
    case kGLStrChooseFillColour: return "Choose a Fill Color";
    case kGLStrChooseStrokeColour: return "Choose a Stroke Color";
    default: return "";
  }
}
