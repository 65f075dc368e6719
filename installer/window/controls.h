// Control IDs and window classes of the installer window, shared with the
// GUI driver that finds and checks them from another process.
//
// Every control is a real child window. The labels are "Static", the text box
// "Edit", the buttons "Button". The progress frame Picture1 is a "Static" with
// a sunken client edge; the fill Shape2 is its only child, of our own class
// GLYPHANE_FILL_CLASS, so its width can be read with GetWindowRect. The etched
// separator is two one-pixel-high "Static" controls, Line1 and Line2, coloured
// by the window (button shadow and white).
#pragma once

#define GLYPHANE_WINDOW_CLASS L"GlyphaneInstaller"
#define GLYPHANE_FILL_CLASS L"GlyphaneFill"

#define ID_LBLINFO0 1100
#define ID_TXTDIR 1101
#define ID_LBLINFO1 1102
#define ID_PICTURE1 1103
#define ID_SHAPE2 1104
#define ID_LBLSTATUS 1105
#define ID_LINE1 1106
#define ID_LINE2 1107
#define ID_LABEL1 1108
#define ID_CMDCANCEL 1109
#define ID_CMDINSTALL 1110
