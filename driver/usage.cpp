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

// The folder of the installed samples: share/velm beside the bin/ that
// holds this program when the samples are there (any prefix, an unpacked
// package included), else the one the build was configured for.
void SampleFolder(char* out, size_t size) {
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
    SampleFolder(folder, sizeof folder);
    StdoutWriteRaw(folder);
    StdoutWrite(".\n\n");
    StdoutWrite(CliOptionSummary);
    StdoutWrite("\nManuale: man velm\n");
}

void PrintVersion() { StdoutWrite("velm " VELM_VERSION "\n"); }

void ReportSampleFiles() {
    char folder[NameSize];
    char word[NameSize + 8];
    char what[NameSize + 96];
    char copy[2 * NameSize + 64];
    SampleFolder(folder, sizeof folder);
    ShellWord(folder, word, sizeof word);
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
    "  -n, --no-verify        niente rilettura dopo -w, una sola lettura con -r\n"
    "  -a, --address HEX      primo indirizzo della parte\n"
    "  -l, --length HEX       byte da leggere (normale: fino alla fine della parte)\n"
    "  -f, --format FORMATO   ihex, srec o bin per i file che seguono (normale: dal nome)\n"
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
    "Stato di uscita: 0 tutto riuscito, 1 parte difettosa, 2 uso o file errato,\n"
    "3 programmatore non raggiungibile, 128+N dopo il segnale N\n"
    "(con un file di comandi sempre 1).\n";
