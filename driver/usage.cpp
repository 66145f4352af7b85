// The usage line and the short help (for '?', -h and --help), the version
// (--version), and the hint for a first start in a folder with no command
// file. The help is plain text on standard output in the language of the
// rest of the program; the manual page says it all at length.
#include "driver/usage.h"

#include <cstdio>
#include <cstring>

#include "common/setup.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"

#ifndef VELM_VERSION
#define VELM_VERSION "0"
#endif
#ifndef VELM_DATA_DIR
#define VELM_DATA_DIR "/usr/local/share/velm"
#endif
#ifndef VELM_SOURCE_TREE
#define VELM_SOURCE_TREE ""
#endif

namespace {

const char UsageLine[] = " USO : velm [filecomandi]\n";

const char HelpText[] =
    "\n"
    "Esegue il file di comandi (norba.cmd della cartella corrente, o quello\n"
    "indicato), poi apre i menu, salvo che il file finisca con stop.\n"
    "Alla fine le impostazioni sono salvate in norba.cmd della cartella.\n"
    "\n"
    "  filecomandi    il file di comandi da eseguire al posto di norba.cmd\n"
    "  '?' -h --help  questo aiuto\n"
    "  --version      la versione\n"
    "\n"
    "Variabili d'ambiente:\n"
    "  VELM_COM1      dispositivo seriale di COM1 (se manca: /dev/ttyS0)\n"
    "  VELM_COM2      dispositivo seriale di COM2 (se manca: /dev/ttyS1)\n"
    "  VELM_VERIFY=0  nessuna rilettura di verifica dopo la programmazione\n"
    "  VELM_TRACE=f   accoda al file f ogni byte della linea seriale\n"
    "\n"
    "File: norba.cmd, norba.mnu (i menu) e ram.tmp (immagine della RAM)\n"
    "nella cartella corrente; i file di esempio in ";

// The sample files of a build that was never installed: in the source
// tree it was built from, under their names there.
const char SourceSamples[] = "norba.mnu docs/norba.cmd.sample docs/job.cmd.sample firmware/blink.hex";

// Whether this is a build run where it was built: the folder it was
// configured to install into has no samples, the source tree has them.
bool UninstalledBuild() {
    char menu[NameSize + 32];
    std::snprintf(menu, sizeof menu, "%s/norba.mnu", VELM_DATA_DIR);
    if (FileSize(menu) >= 0 || VELM_SOURCE_TREE[0] == '\0') return false;
    std::snprintf(menu, sizeof menu, "%s/norba.mnu", VELM_SOURCE_TREE);
    return FileSize(menu) >= 0;
}

// The folder of the installed samples: share/velm beside the bin/ that
// holds this program when the samples are there (any prefix, an unpacked
// package included), else the one the build was configured for.
// uninstalled: set when neither holds them and the source tree does (out
// is then the source tree).
void SampleFolder(char* out, size_t size, bool* uninstalled = nullptr) {
    if (uninstalled != nullptr) *uninstalled = false;
    char folder[NameSize];
    if (ProgramFolder(folder, sizeof folder)) {
        char* slash = std::strrchr(folder, '/');
        if (slash != nullptr) {
            *slash = '\0';
            char menu[NameSize + 32];
            std::snprintf(menu, sizeof menu, "%s/share/velm/norba.mnu", folder);
            if (FileSize(menu) >= 0 && std::strlen(folder) + sizeof "/share/velm" <= size) {
                std::snprintf(out, size, "%s/share/velm", folder);
                return;
            }
        }
    }
    if (UninstalledBuild()) {
        if (uninstalled != nullptr) *uninstalled = true;
        std::snprintf(out, size, "%s", VELM_SOURCE_TREE);
        return;
    }
    std::snprintf(out, size, "%s", VELM_DATA_DIR);
}

// A folder name as the shell takes it: quoted when it holds anything but
// the usual characters of a path.
void ShellWord(const char* text, char* out, size_t size) {
    bool plain = true;
    for (const char* p = text; *p != '\0'; p++) {
        if (std::strchr("/._-+", *p) == nullptr && !(*p >= '0' && *p <= '9') && !(*p >= 'a' && *p <= 'z') &&
            !(*p >= 'A' && *p <= 'Z'))
            plain = false;
    }
    if (plain || std::strchr(text, '\'') != nullptr) {
        std::snprintf(out, size, "%s", text);
    } else {
        std::snprintf(out, size, "'%s'", text);
    }
}

}  // namespace

void PrintUsageLine() { StdoutWrite(UsageLine); }

void PrintHelp() {
    StdoutWrite(UsageLine);
    StdoutWrite(HelpText);
    char folder[NameSize];
    bool uninstalled = false;
    SampleFolder(folder, sizeof folder, &uninstalled);
    StdoutWriteRaw(folder);
    if (uninstalled) {
        StdoutWrite(" (programma non installato: ");
        StdoutWrite(SourceSamples);
        StdoutWrite(")");
    }
    StdoutWrite(".\n\n");
    StdoutWrite(CliOptionSummary);
    StdoutWrite("\nManuale: man velm\n");
}

void PrintVersion() { StdoutWrite("velm " VELM_VERSION "\n"); }

void ReportSampleFiles() {
    char folder[NameSize];
    char word[NameSize + 8];
    char what[NameSize + 96];
    char copy[4 * (NameSize + 8) + 192];
    bool uninstalled = false;
    SampleFolder(folder, sizeof folder, &uninstalled);
    ShellWord(folder, word, sizeof word);
    if (uninstalled) {
        // Their names in the tree are not the installed ones.
        std::snprintf(what, sizeof what, "programma non installato: i file di esempio sono nel sorgente %s", folder);
        std::snprintf(copy, sizeof copy,
                      "per copiarli qui: cp %s/norba.mnu . && cp %s/docs/norba.cmd.sample norba.cmd && "
                      "cp %s/docs/job.cmd.sample job.cmd && cp %s/firmware/blink.hex firmware.hex",
                      word, word, word, word);
        ReportProblem(what, copy);
        return;
    }
    std::snprintf(what, sizeof what, "i file di esempio (norba.mnu, norba.cmd, job.cmd, firmware.hex) sono in %s",
                  folder);
    std::snprintf(copy, sizeof copy, "per copiarli qui: cp %s/* .", word);
    ReportProblem(what, copy);
}

const char CliOptionSummary[] =
    "Un lavoro in una riga, per script e Makefile (primo argomento con -):\n"
    "  velm -p PARTE [-P PORTA] [opzioni] operazioni...\n"
    "Operazioni, nell'ordine dato, anche ripetute:\n"
    "  -w, --write FILE       programma, rilegge e verifica\n"
    "  -r, --read FILE        legge la parte (due volte, le letture devono coincidere)\n"
    "  -c, --compare FILE     confronta la parte con il file\n"
    "  -B, --blank-check      verifica che la parte sia vuota\n"
    "  -i, --identify         identifica programmatore e parte (firma)\n"
    "Opzioni:\n"
    "  -p, --part PARTE       per nome (87C52, temic-87c52) o codice del tipo (velm -L)\n"
    "  -L, --list-parts       elenca le parti con dimensione e programmazione\n"
    "  -P, --port DISPOSITIVO porta seriale (VELM_COM1, altrimenti /dev/ttyS0);\n"
    "                         sim: programmatore simulato, --sim-image FILE per la memoria\n"
    "  -b, --speed BAUD       9600, 19200, 28800 o 57600 (normale: la piu' veloce)\n"
    "  -V, --no-verify        niente rilettura dopo -w, una sola lettura con -r\n"
    "  -n, --dry-run          nessun byte scritto: file, collegamento, parte, vuota?,\n"
    "                         e cosa farebbe (byte, intervallo, tempo)\n"
    "  -a, --address HEX      primo indirizzo della parte   } per le operazioni\n"
    "  -l, --length HEX       byte da leggere (normale:     } che seguono\n"
    "                         fino alla fine della parte)   }\n"
    "  -f, --format FORMATO   ihex, srec o bin (normale: dal nome; -r FILE senza\n"
    "                         -f: .hex, .ihx, .s19, .s28, .s37, .srec, .mot o .bin)\n"
    "  FILE -                 standard input, letto tutto prima di cominciare (-w, -c)\n"
    "  --                     fine delle opzioni\n"
    "  -q, --quiet            solo gli errori\n"
    "  -v, --verbose          anche i messaggi delle operazioni (su standard error)\n"
    "      --trace FILE       traccia dei byte sulla linea (come VELM_TRACE)\n"
    "  -F, --force            anche se la firma non e' quella del tipo (VELM_FORCE=1)\n"
    "Produzione (con un solo -w FILE):\n"
    "      --repeat           una parte dopo l'altra: Invio la prossima, q per finire\n"
    "      --serial ADDR[,BYTE[,FORMATO]]  numero di serie nel file per ogni parte\n"
    "                         (BYTE 1..8, normale 2; FORMATO le, be, bcd, dec, hex)\n"
    "      --serial-start N   primo numero (normale 1); --serial-step N passo (1)\n"
    "      --serial-file FILE il prossimo numero, tra una produzione e l'altra\n"
    "      --log FILE         una riga CSV per parte\n"
    "      --sim-tray CARTELLA  con -P sim: le parti 1, 2, ... della cartella\n"
    "  -h, --help, --version  questo aiuto, la versione (stato 0)\n"
    "Stato di uscita: 0 tutto riuscito; 1 parte difettosa, zoccolo vuoto, parte di\n"
    "un altro tipo; 2 uso errato (anche un nome di uscita che non dice il formato),\n"
    "file errato; 3 programmatore non raggiungibile; 128+N dopo il segnale N\n"
    "(con un file di comandi sempre 1).\n";
