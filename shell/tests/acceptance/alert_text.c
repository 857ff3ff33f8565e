/* Prints the texts of the alerts on the screen, as the program wrote them:
   for each visible dialog window, its title and the texts of its static
   controls on one line, separated by tabs (icons have no text).

     alert_text */
#include <stdio.h>
#include <windows.h>

static BOOL CALLBACK Child(HWND window, LPARAM data) {
  (void)data;
  char name[32] = "", text[1024] = "";
  GetClassNameA(window, name, sizeof name);
  if (lstrcmpiA(name, "Static") != 0 || !IsWindowVisible(window)) return TRUE;
  GetWindowTextA(window, text, sizeof text);
  if (!text[0]) return TRUE;
  for (char *c = text; *c; ++c)
    if (*c == '\r' || *c == '\n' || *c == '\t') *c = ' ';
  printf("\t%s", text);
  return TRUE;
}

static BOOL CALLBACK Top(HWND window, LPARAM data) {
  (void)data;
  char name[32] = "", title[256] = "";
  GetClassNameA(window, name, sizeof name);
  if (lstrcmpA(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  GetWindowTextA(window, title, sizeof title);
  printf("%s", title);
  EnumChildWindows(window, Child, 0);
  printf("\n");
  return TRUE;
}

int main(void) {
  EnumWindows(Top, 0);
  return 0;
}
