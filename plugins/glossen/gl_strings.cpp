// The English strings of the plug-in's questions and warnings.
#include "gl_strings.h"

const char *GLString(int number) {
  switch (number) {
    case kGLStrOK: return "OK";
    case kGLStrYes: return "Yes";
    case kGLStrNo: return "No";
    case kGLStrYesAll: return "Yes all";
    case kGLStrMultiLineWarning:
      return "Warning: Any changes will be limited to the first line of this multi-line selection.";
    case kGLStrHiddenInformation:
      return "This page contains hidden information. This operation will remove that information.\nContinue?";
    case kGLStrChooseFillColour: return "Choose a Fill Color";
    case kGLStrChooseStrokeColour: return "Choose a Stroke Color";
    default: return "";
  }
}
