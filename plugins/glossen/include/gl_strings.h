// The plug-in's user-interface strings by number.
#ifndef GL_STRINGS_H
#define GL_STRINGS_H

enum GLStringNumber {
  kGLStrOK = 29,
  kGLStrYes = 31,
  kGLStrNo = 32,
  kGLStrYesAll = 33,
  kGLStrMultiLineWarning = 36,
  kGLStrHiddenInformation = 39
};

// The string, "" for a number without one.
const char *GLString(int number);

#endif
