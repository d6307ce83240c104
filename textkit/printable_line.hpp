#pragma once
// A message that quotes what the user typed (a path, an option's value) goes to a terminal: a
// control character in it would break the one line or act on the terminal (a newline, ESC [31m,
// a C1 control such as CSI, which some terminals obey in UTF-8 too).
#include <string>
#include <string_view>

// The text with every control character (00h-1Fh, 7Fh, U+0080-U+009F) and every malformed
// UTF-8 run as '?'; all other characters, umlauts included, as they were.
std::string printable_line(std::string_view text);
