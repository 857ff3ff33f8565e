// The plug-in's user-interface strings by number (the English block).
#ifndef GL_STRINGS_H
#define GL_STRINGS_H

enum GLStringNumber {
  kGLStrUnembedQuestion = 26,
  kGLStrSubsetNotInstalled = 27,
  kGLStrUseInstalledFont = 28,
  kGLStrToolTitle = 19,
  kGLStrToolHelp = 20,
  kGLStrOK = 29,
  kGLStrYes = 31,
  kGLStrNo = 32,
  kGLStrYesAll = 33,
  kGLStrMultiLineWarning = 36,
  kGLStrTooManyToPaste = 37,
  kGLStrPasteTooLong = 38,
  kGLStrHiddenInformation = 39,
  kGLStrCannotParse = 40,
  kGLStrChooseFillColour = 49,
  kGLStrChooseStrokeColour = 50
};

// The string, "" for a number without one.
const char *GLString(int number);

#endif
