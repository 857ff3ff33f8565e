// The plug-in's user-interface strings by number.
#ifndef GL_STRINGS_H
#define GL_STRINGS_H

enum GLStringNumber {
  kGLStrUnembedQuestion = 26,
  kGLStrSubsetNotInstalled = 27,
  kGLStrUseInstalledFont = 28,
  kGLStrOK = 29,
  kGLStrYes = 31,
  kGLStrNo = 32,
  kGLStrYesAll = 33,
  kGLStrMultiLineWarning = 36,
  kGLStrHiddenInformation = 39,
  kGLStrFont = 46,
  kGLStrCharacter = 47,
  kGLStrLine = 48,
  kGLStrChooseFillColour = 49,
  kGLStrChooseStrokeColour = 50
};

// The string, "" for a number without one.
const char *GLString(int number);

#endif
