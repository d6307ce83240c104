#pragma once
// The command line as the PC programs see it. The shell has split it already; it is joined with
// blanks and split again the DOS way, so that a quoted "1 /NOSYNC" is still two words. UTF-8 is
// turned into code page 437, as the programs compare and show code page 437 bytes.
#include <span>
#include <vector>

#include "textkit/bounded_text.hpp"

// The words of argv[1..]: runs of characters above the blank. A character that code page 437
// lacks becomes '?', and so does each malformed run of bytes (a Latin-1 umlaut, an overlong
// form).
std::vector<BoundedText> dos_words(std::span<const char* const> args);
