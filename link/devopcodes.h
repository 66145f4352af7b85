// What the device operations return: one typed result for programming
// and one for reading and comparing (and the steps those share), so that
// a caller cannot take one for the other or for a plain number.
#pragma once
#include <cstdint>

// ProgramEprom results (and the read-back's, which are the same).
enum class ProgramCode : int16_t {
    Done = 0,
    FileError = 1,
    Syntax = 2,
    LinkError = 3,
    Failed = 4,
    // Reading the part back after programming found a byte that differs
    // from the source; the compare message has been shown.
    VerifyDiffer = 5,
    // The source holds data past the end of the part (for its type, from
    // the start address); nothing was sent and nothing shown, the caller
    // names it. The program address holds the first such address as the
    // source gives it (file or RAM image address).
    BeyondPart = 6,
    // The part in the socket does not answer with its type's signature (or
    // not at all): nothing was programmed; the message has been shown.
    WrongPart = 7,
    // As DeviceCode's StrayWrite and LineFault, for programming.
    StrayWrite = 8,
    LineFault = 9,
};
constexpr ProgramCode ProgramDone         = ProgramCode::Done;
constexpr ProgramCode ProgramFileError    = ProgramCode::FileError;
constexpr ProgramCode ProgramSyntax       = ProgramCode::Syntax;
constexpr ProgramCode ProgramLinkError    = ProgramCode::LinkError;
constexpr ProgramCode ProgramFailed       = ProgramCode::Failed;
constexpr ProgramCode ProgramVerifyDiffer = ProgramCode::VerifyDiffer;
constexpr ProgramCode ProgramBeyondPart   = ProgramCode::BeyondPart;
constexpr ProgramCode ProgramWrongPart    = ProgramCode::WrongPart;
constexpr ProgramCode ProgramStrayWrite   = ProgramCode::StrayWrite;
constexpr ProgramCode ProgramLineFault    = ProgramCode::LineFault;

// ReadEprom and CompareEprom results, and those of the steps they share
// with programming (the part check, the compare of a block, the stretches).
enum class DeviceCode : int16_t {
    Done = 0,
    FileError = 1,
    LinkError = 2,
    OverCurrent = 3,
    Differ = 4,
    // As ProgramCode::WrongPart: nothing was read; the message has been shown.
    WrongPart = 5,
    // A request garbled on its way may have had the part written, and
    // reading it back showed a change or could not tell (StrayFound names
    // where).
    StrayWrite = 6,
    // A difference that did not repeat when read once more: the line, not
    // the part (LineFaultAt names where it was seen).
    LineFault = 7,
};
constexpr DeviceCode OpDone        = DeviceCode::Done;
constexpr DeviceCode OpFileError   = DeviceCode::FileError;
constexpr DeviceCode OpLinkError   = DeviceCode::LinkError;
constexpr DeviceCode OpOverCurrent = DeviceCode::OverCurrent;
constexpr DeviceCode CompareDiffer = DeviceCode::Differ;
constexpr DeviceCode OpWrongPart   = DeviceCode::WrongPart;
constexpr DeviceCode OpStrayWrite  = DeviceCode::StrayWrite;
constexpr DeviceCode OpLineFault   = DeviceCode::LineFault;

// What the read-back after programming did, for the batch log.
enum class VerifyOutcome : int16_t {
    NotRun,  // programming did not get to its end
    Off,     // the caller asked for no read-back
    Pass,    // the part reads back as the source
    Fail,    // a difference, or the part could not be read back
    // Esc (or an ending signal) stopped the run, so nothing was read back,
    // or stopped the read-back: the part is not verified, and must not pass
    // for a good one. The result is ProgramDone all the same, as for any run
    // Esc stopped. A stopped run from a file leaves its bar as it was.
    Stopped,
    ReadBackStopped,
};
constexpr VerifyOutcome VerifyNotRun          = VerifyOutcome::NotRun;
constexpr VerifyOutcome VerifyOff             = VerifyOutcome::Off;
constexpr VerifyOutcome VerifyPass            = VerifyOutcome::Pass;
constexpr VerifyOutcome VerifyFail            = VerifyOutcome::Fail;
constexpr VerifyOutcome VerifyStopped         = VerifyOutcome::Stopped;
constexpr VerifyOutcome VerifyReadBackStopped = VerifyOutcome::ReadBackStopped;
