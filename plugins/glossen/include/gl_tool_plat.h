// The text tool's platform part: its bitmaps from the plug-in's resources.
#ifndef GL_TOOL_PLAT_H
#define GL_TOOL_PLAT_H

// The named bitmap resource of the plug-in's module; null when it has none.
void *ToolLoadBitmap(const char *name);

#endif
