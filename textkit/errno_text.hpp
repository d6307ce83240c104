#pragma once
// The one table of errno values as the refusal lines name them: "ENOENT", "ECONNREFUSED", ...
// The name, not the C library's sentence, because the sentence comes in the locale's language
// and the rest of the line is German.
#include <string>

// The errno's symbolic name, or "Fehler N" for one the table does not hold.
std::string errno_name(int error);
