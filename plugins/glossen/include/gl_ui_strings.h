// The plug-in's string table where there are no module resources: the same
// strings as the resource script's table.
#ifndef GL_UI_STRINGS_H
#define GL_UI_STRINGS_H

struct GLUIStringRow {
  int id;
  const char *text;
};

extern const GLUIStringRow kGLUIStrings[51];

// Tests add a language block (null removes it).
void GLUIPlatSetExtraStrings(const GLUIStringRow *rows, int count);

#endif
