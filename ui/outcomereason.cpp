// The fault words of the operations' file problems, in the program's
// language, for the three front ends alike.
#include "ui/outcomereason.h"

#include <cstdio>

const char* OutcomeReason(const OpResult& r, char* out, size_t size) {
    if (r.fault == FileFault::BeyondPart) {
        char text[64];
        SourceAddressMessage(text, "dati oltre la fine dell' eprom all' indirizzo ", r.address);
        std::snprintf(out, size, "%s", text);
        return out;
    }
    if (r.reason[0] != '\0') return r.reason;
    const char* words = "lettura non riuscita";
    switch (r.fault) {
        case FileFault::NoData: words = "nessun dato nel file"; break;
        case FileFault::Syntax: words = "errore di sintassi"; break;
        case FileFault::OpenFailed: words = "apertura non riuscita"; break;
        case FileFault::WriteFailed: words = "errore di scrittura"; break;
        default: break;
    }
    std::snprintf(out, size, "%s", words);
    return out;
}
