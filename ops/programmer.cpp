// The programmer's exchanges outside the device operations, for every front
// end: the port, the speed, the resynchronisation and the selection after
// it, the status, the one recovery after a blank check, the numbered
// commands, the displays and calibration.
#include "ops/programmer.h"

#include "common/setup.h"
#include "link/commands.h"
#include "link/devopsshared.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/process.h"
#include "platform/uart.h"

static_assert(SpeedChoices == SpeedCount);
static_assert(CalibrationChoices == sizeof CalibrationSettings / sizeof CalibrationSettings[0]);
static_assert(IdentifyReplySize == IdentifyBufferSize);

namespace {

// clang-format off
constexpr int32_t HomeSpeed   = 9600;
constexpr int     QuickEchoes = 16;  // both ends at the new speed, proved
// clang-format on

// The fastest first, as the speed search goes.
constexpr int32_t SpeedsFastFirst[] = {57600, 28800, 19200, 9600};

// The programmer at the speed asked for, or the fastest it takes: the
// switch goes out at 9600, where a programmer waits after power-on or a
// clean end, and the echo test at the new speed shows whether it followed.
// An ending signal is honoured between the tries, so a job that waits for
// a silent programmer ends at once.
bool Negotiate(int32_t speed) {
    if (speed != 0) return !EndRequested() && ChangeSpeedWith(speed, QuickEchoes);
    for (int32_t s : SpeedsFastFirst) {
        if (EndRequested()) return false;
        if (ChangeSpeedWith(s, QuickEchoes)) return true;
    }
    return false;
}

uint16_t BaseOf(int16_t com) { return com == 1 ? Com1Base : Com2Base; }

}  // namespace

int32_t SpeedChoice(int index) { return index >= 0 && index < SpeedCount ? SpeedTable[index] : 0; }

void PortTake(int16_t com) { OpenPort(BaseOf(com), Setup.SetSpeed, &TakenOverState); }

void PortRelease() { RestorePort(Setup.PortBase, &TakenOverState); }

bool SpeedSwitch(int32_t speed) { return ChangeSpeed(speed); }

bool SpeedSearch() { return SearchSpeed(); }

ConnectOutcome ProgrammerConnect(const LinkSettings& link) {
    if (link.device != nullptr) UartNameDevice(1, link.device);
    if (link.trace != nullptr) UartNameTrace(link.trace);
    int32_t speed = link.speed;
    Setup.ComPort = 1;
    Setup.SetSpeed = HomeSpeed;
    OpenPort(Com1Base, HomeSpeed, &TakenOverState);
    if (!UartLineOpen(Com1Base)) return ConnectOutcome::NoDevice;
    bool answered = Negotiate(speed);
    if (!answered && !EndRequested()) {
        // Left at another speed, or in the middle of an exchange by a job
        // that was cut off: brought back in step, then asked again.
        answered = ResynchroniseQuietly();
        if (answered && speed != 0 && Setup.SetSpeed != speed) answered = Negotiate(speed);
    }
    if (EndRequested()) return ConnectOutcome::Stopped;
    if (!answered) return ConnectOutcome::NoAnswer;
    Setup.Connected = 1;
    return ConnectOutcome::Answered;
}

const char* ProgrammerDevice() { return UartDeviceName(1); }

void ProgrammerDisconnect() {
    if (Setup.PortBase == 0) return;
    // A programmer that never answered, left by a signal, has nothing to be
    // brought back from: the device is given back at once.
    bool heard = Setup.Connected != 0 || !EndRequested();
    if (heard && !ChangeSpeedWith(HomeSpeed, QuickEchoes)) BackToHomeSpeed();
    RestorePort(Setup.PortBase, &TakenOverState);
    Setup.PortBase = 0;
}

void ProgrammerTimingNominal() { CalibrateTimingNominal(); }

void ProgrammerResynchronise() { Resynchronise(); }

bool ProgrammerStatusArrives() { return ReadStatus(); }

bool ProgrammerSetType(int16_t type) { return SetType(type); }

bool ProgrammerReselect(uint32_t address, int16_t type) {
    Resynchronise();
    return SetType(type) && SetAddress(address);
}

BlankRecovery RecoverBlankCheck(const OpResult& check, uint32_t address, int16_t type) {
    BlankRecovery found{false, false, false};
    switch (check.outcome) {
        case Outcome::NotBlank:
            // The programmer waits for this after a not-blank report.
            Command0C(0);
            break;
        case Outcome::StatusFlags:
            // A receive/transmit error at the programmer: the check did not
            // run, and the line is brought back in step with the part.
            if ((check.flags & StatusLinkErrors) != 0) {
                Resynchronise();
                found.relinkFailed = !(SetAddress(address) && SetType(type));
            }
            found.overCurrent = (check.flags & StatusOverCurrent) != 0;
            break;
        case Outcome::NoStatus:
            // One reply garbled on the line is not a lost programmer.
            found.statusLost = !ReadStatus();
            break;
        default: break;
    }
    return found;
}

bool ProgrammerCommand(NumberedCommand command) {
    switch (command) {
        case NumberedCommand::C0C: return Command0C(0);
        case NumberedCommand::C0E: return Command0E();
        case NumberedCommand::C0F: return Command0F();
        case NumberedCommand::C12: return Command12();
    }
    return false;
}

bool ProgrammerShowSignature() { return ReadSignature(); }

bool ProgrammerShowInformation() { return ReadInfo(); }

bool ProgrammerCalibrate(int choice) {
    if (choice < 0 || choice >= CalibrationChoices) return false;
    return SetCalibration(static_cast<uint8_t>(CalibrationSettings[choice]));
}

void PartAddressText(char* out, const char* text, uint32_t address, int16_t type) {
    AddressMessage(out, text, address, type);
}

bool ReadFileRecord(Stream* stream, int16_t kind, int16_t* count, uint32_t* address, int16_t* recordType,
                    uint8_t* data) {
    return ReadCheckedRecord(stream, kind, count, address, recordType, data);
}

bool FlagsShowOverCurrent(uint8_t flags) { return (flags & StatusOverCurrent) != 0; }
