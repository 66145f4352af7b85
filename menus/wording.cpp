// The menus' words for the operations' outcomes: one table of operation,
// outcome, text and form, read by Tell.
#include "menus/wording.h"

#include <cstdio>

#include "common/devicetypes.h"
#include "common/setup.h"
#include "platform/console.h"
#include "ui/outcomereason.h"
#include "ui/progress.h"

// What the menus say on the message line when an operation has ended
// without a message of its own; the notice stays until the next key.
constexpr char NoticeProgrammed[]   = "Programmazione e verifica riuscite";
constexpr char NoticeUnverified[]   = "Programmazione riuscita, eprom non verificata (VELM_VERIFY=0)";
constexpr char NoticeStopped[]      = "Interrotto: eprom non verificata";
constexpr char NoticeRead[]         = "Lettura completata";
constexpr char NoticeReadStopped[]  = "Interrotto: lettura incompleta";
constexpr char NoticeEqual[]        = "Confronto: nessuna differenza";
constexpr char NoticeCompareStopped[] = "Interrotto: confronto incompleto";

// How an operation's outcome reads on the message line. An outcome that is
// not in the table shows nothing.
enum class Form {
    Message,        // the text as it is, waiting for a key
    DeviceAddress,  // the text and the address within the part
    SourceAddress,  // the text and the source's address, 5 or 8 digits
    Notice,         // a notice without a prompt, until the next key
    RingingNotice,  // the same, with the terminal's bell
    Stretch,        // the text and a stretch of the part, in its width
};

struct Wording {
    Operation operation;
    Outcome outcome;
    const char* text;
    Form form;
};

constexpr const char* LinkLostText = "problemi di comunicazione con il Prom PRogrammer";
constexpr const char* OverCurrentText = "L' eprom assorbe troppa corrente";
constexpr const char* ProgrammingText = "Errore di programmazione all' indirizzo ";
constexpr const char* FilesText = "Problemi con i file...";
constexpr const char* StrayText = "Eprom forse scritta da una richiesta alterata a ";
constexpr const char* StrayUnknownText = "indirizzi non noti";
constexpr const char* LineFaultText = "Errore di linea (non si ripete) all' indirizzo ";

// A failed run has shown its own message and prompt already; a read-back
// that could not go on has not.
// clang-format off
constexpr Wording Wordings[] = {
    {Operation::Program,    Outcome::Done,             NoticeProgrammed,                    Form::RingingNotice},
    {Operation::Program,    Outcome::DoneNotReadBack,  NoticeUnverified,                    Form::RingingNotice},
    {Operation::Program,    Outcome::Stopped,          NoticeStopped,                       Form::Notice},
    {Operation::Program,    Outcome::NoData,           "Problemi con il file ",             Form::Message},
    {Operation::Program,    Outcome::Syntax,           "Problemi di sintassi nel file ",    Form::Message},
    {Operation::Program,    Outcome::BeyondPart,       ProgrammingText,                     Form::SourceAddress},
    {Operation::Program,    Outcome::ReadBackLinkLost, "Errore di comunicazione col programmatore.", Form::Message},
    {Operation::Program,    Outcome::ReadBackFailed,   ProgrammingText,                     Form::DeviceAddress},
    {Operation::Read,       Outcome::Done,             NoticeRead,                          Form::RingingNotice},
    {Operation::Read,       Outcome::Stopped,          NoticeReadStopped,                   Form::Notice},
    {Operation::Read,       Outcome::FileProblem,      "Problemi con il file HEX",          Form::Message},
    {Operation::Read,       Outcome::LinkLost,         LinkLostText,                        Form::Message},
    {Operation::Read,       Outcome::OverCurrent,      OverCurrentText,                     Form::Message},
    {Operation::Compare,    Outcome::Done,             NoticeEqual,                         Form::RingingNotice},
    {Operation::Compare,    Outcome::Stopped,          NoticeCompareStopped,                Form::Notice},
    {Operation::Compare,    Outcome::RamImageProblem,  "Problemi con i file",               Form::Message},
    {Operation::Compare,    Outcome::LinkLost,         LinkLostText,                        Form::Message},
    {Operation::Compare,    Outcome::OverCurrent,      OverCurrentText,                     Form::Message},
    {Operation::BlankCheck, Outcome::Done,             "Eprom vuota ",                      Form::Message},
    {Operation::BlankCheck, Outcome::NotBlank,         "Eprom non vuota all' indirizzo ",   Form::DeviceAddress},
    {Operation::Load,       Outcome::FileProblem,      FilesText,                           Form::Message},
    {Operation::Save,       Outcome::FileProblem,      FilesText,                           Form::Message},
    {Operation::Program,    Outcome::StrayWrite,       StrayText,                           Form::Stretch},
    {Operation::Program,    Outcome::LineFault,        LineFaultText,                       Form::DeviceAddress},
    {Operation::Read,       Outcome::StrayWrite,       StrayText,                           Form::Stretch},
    {Operation::Compare,    Outcome::StrayWrite,       StrayText,                           Form::Stretch},
    {Operation::Compare,    Outcome::LineFault,        LineFaultText,                       Form::DeviceAddress},
    {Operation::RamClear,   Outcome::NoAccess,         "Errore di accesso al file temporaneo",    Form::Message},
    {Operation::RamClear,   Outcome::WriteFailed,      "Errore di scrittura nel file temporaneo", Form::Message},
};
// clang-format on

void Tell(Operation operation, const OpResult& result) {
    for (const Wording& w : Wordings) {
        if (w.operation != operation || w.outcome != result.outcome) continue;
        char reason[FileProblemMax];
        if (result.what != nullptr) ReportProblem(result.what, OutcomeReason(result, reason, sizeof reason));
        if (w.form == Form::Message) ShowMessage(w.text);
        if (w.form == Form::DeviceAddress || w.form == Form::SourceAddress) {
            uint32_t address = result.address;
            if (w.form == Form::DeviceAddress) address = MaskToDevice(address, Setup.EpromType);
            char text[64];
            SourceAddressMessage(text, w.text, address);
            ShowMessage(text);
        }
        if (w.form == Form::Stretch) {
            char text[96];
            StretchMessage(text, sizeof text, w.text, StrayUnknownText, result, Setup.EpromType);
            ShowMessage(text);
        }
        if (w.form == Form::Notice || w.form == Form::RingingNotice) ShowNotice(w.text, w.form == Form::RingingNotice);
        return;
    }
}
