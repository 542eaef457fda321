#pragma once
// The modal information box of the platform layer. There is no windowing
// system here, so the box is a block of text on standard error: the caption
// on a line of its own, then the text. The call returns once the text is
// written, as a box returns once it is closed.

#include <string>

void showInfoMessageBox(const std::string& caption, const std::string& text);
