#pragma once
// The one table of errno values for refusal lines: the symbolic name ("ENOENT") that the line
// ends with, and German words for the reason where no more particular text is at hand. Not the
// C library's sentence: it comes in the locale's language, and the rest of the line is German.
#include <string>

// The errno's symbolic name, or "Fehler N" for one the table does not hold.
std::string errno_name(int error);
// German words for the errno ("das ist ein Verzeichnis"); the C library's sentence for one the
// table does not hold.
std::string errno_words(int error);
