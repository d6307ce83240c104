/*
 * Turns an errno value into the name and the German reason for a refusal line. Both functions look
 * the value up in one constant table through find and differ in what they give for a value it
 * lacks: the number itself, or the C library's sentence. The global errno is not read here, so the
 * value has to be passed in.
 */
#include "textkit/errno_text.hpp"

#include <cerrno>
#include <cstring>

namespace {

struct ErrnoText {
    int error;
    const char* name;
    const char* words;
};

// The errors the programs' system calls can give the user: opening and claiming a device or a
// file, a socket to connect to, a shared-memory segment to attach, the port right.
constexpr ErrnoText errno_texts[] = {
    {ENOENT, "ENOENT", "das gibt es nicht"},
    {EACCES, "EACCES", "keine Berechtigung"},
    {EPERM, "EPERM", "nicht erlaubt"},
    {EBUSY, "EBUSY", "belegt"},
    {ENXIO, "ENXIO", "das Gerät ist nicht vorhanden"},
    {ENODEV, "ENODEV", "das Gerät ist nicht vorhanden"},
    {ENOTTY, "ENOTTY", "das Gerät kennt diesen Aufruf nicht"},
    {EINVAL, "EINVAL", "ungültiger Wert"},
    {EIO, "EIO", "Ein-/Ausgabefehler"},
    {EISDIR, "EISDIR", "das ist ein Verzeichnis"},
    {ENOTDIR, "ENOTDIR", "ein Teil des Pfades ist kein Verzeichnis"},
    {EROFS, "EROFS", "das Dateisystem ist nur lesbar"},
    {ECONNREFUSED, "ECONNREFUSED", "niemand nimmt die Verbindung an"},
    {EPROTOTYPE, "EPROTOTYPE", "falsche Art von Socket"},
    {ENOSYS, "ENOSYS", "der Kernel kennt diesen Aufruf nicht"},
    {ENOMEM, "ENOMEM", "zu wenig Speicher"},
    {ENOSPC, "ENOSPC", "kein Platz mehr auf dem Gerät"},
    {ELOOP, "ELOOP", "zu viele symbolische Verknüpfungen"},
    {ENAMETOOLONG, "ENAMETOOLONG", "der Name ist zu lang"},
    {EMFILE, "EMFILE", "zu viele offene Dateien"},
    {EAGAIN, "EAGAIN", "gerade nicht verfügbar"},
};

// The result points into the constant table, so it stays valid and is not freed. Null means the
// value is not listed, and both callers test for it.
const ErrnoText* find(int error) {
    for (const ErrnoText& e : errno_texts) {
        if (e.error == error) return &e;
    }
    return nullptr;
}

}  // namespace

std::string errno_name(int error) {
    if (const ErrnoText* e = find(error)) return e->name;
    return "Fehler " + std::to_string(error);
}

std::string errno_words(int error) {
    if (const ErrnoText* e = find(error)) return e->words;
    // strerror may reuse its buffer on a later call; returning std::string copies the sentence at
    // once.
    return std::strerror(error);
}
