// velnomar: the desktop program. It reads no command-line argument.
#include "velnomar/gui/desktop.h"

int main() { return velnomar::gui::desktop_main(); }
