// The plug-in's user-interface strings by number.
#ifndef GL_STRINGS_H
#define GL_STRINGS_H

// Numbers for GLString, fixed by their places in the string table: 3, 5 and 11 lie below
// kGLFirstBlockString (12), so every language shares them, while 19 to 50 fall inside one
// 39-string language block, 12 to 50.
enum GLStringNumber {
  kGLStrToolsMenu = 3,
  kGLStrEndToolsGroup = 5,
  kGLStrToolName = 11,
  kGLStrToolTitle = 19,
  kGLStrToolHelp = 20,
  kGLStrUnembedQuestion = 26,
  kGLStrSubsetNotInstalled = 27,
  kGLStrUseInstalledFont = 28,
  kGLStrOK = 29,
  kGLStrYes = 31,
  kGLStrNo = 32,
  kGLStrYesAll = 33,
  kGLStrMultiLineWarning = 36,
  kGLStrTooManyToPaste = 37,
  kGLStrPasteTooLong = 38,
  kGLStrHiddenInformation = 39,
  kGLStrCannotParse = 40,
  kGLStrFont = 46,
  kGLStrCharacter = 47,
  kGLStrLine = 48,
  kGLStrChooseFillColour = 49,
  kGLStrChooseStrokeColour = 50
};

// The string, "" for a number without one.
const char *GLString(int number);

#endif
