// The programmer's command set as the host uses it: every command is one
// request through the framing, and the procedures on top of them choose the
// device with one recovery, change and search the line speed with the echo
// test, resynchronise a confused link, beep, and show the signature and the
// information bytes. Commands return true on success and show nothing; the
// callers turn failures into messages.
#include "link/commands.h"

#include "common/devicetypes.h"
#include "common/frontend.h"
#include "common/setup.h"
#include "link/framing.h"
#include "link/guard.h"
#include "link/serial.h"
#include "platform/timer.h"

ProgrammerStatusRecord ProgrammerStatus = {0, 0};
SignatureRecord LastSignature = {{0, 0, 0, 0}, false};
const int32_t SpeedTable[SpeedCount] = {9600, 19200, 28800, 57600};

namespace {

constexpr int16_t CommandExponent = 20;  // ordinary commands and replies
constexpr int16_t EchoExponent    = 19;  // each echo of a speed change
constexpr int16_t MaxBlock        = 32;  // count byte of 05h and 06h

// Speed change: the programmer's divisor byte is 57600 / speed; the host's
// UART divides 115200. 256 echoes of AAh prove the new speed.
constexpr int32_t ProgrammerClock = 57600;
constexpr int32_t LargestDivisor  = 0xFF;    // one byte on the programmer's side
constexpr int32_t HomeSpeed       = 9600;
constexpr uint8_t EchoByte        = 0xAA;
constexpr int EchoCount           = 256;
constexpr uint8_t EchoAbandon     = 0x00;  // tells the programmer the test failed
constexpr int32_t SwitchPauseMs   = 2;     // around the host's own switch
constexpr int32_t AbandonPauseMs  = 300;   // the programmer falls back to 9600

// Resynchronisation: a run of 00h ended by 01h brings the programmer back
// to 9600 from wherever it stands. Forty, not 32: some margin for bytes
// garbled at a wrong speed.
constexpr uint8_t ResyncFill      = 0x00;
constexpr int ResyncFillCount     = 40;
constexpr uint8_t ResyncEnd       = 0x01;
constexpr int32_t ResyncPauseMs   = 10;

// Reply buffers: request, count, then the bytes.
constexpr int StatusReplyLength   = 5;
constexpr int SignatureBufferSize = 10;
constexpr int InfoBufferSize      = 32;

struct CommandFlags {
    // Commands 0Eh, 0Fh and 12h keep a busy flag each, apart from LinkBusy.
    int16_t busy0E;
    int16_t busy0F;
    int16_t busy12;
};

CommandFlags Flags = {0, 0, 0};

// After a failed exchange the programmer may still be inside a request,
// even one the host never sent (a code garbled into 06h has it wait for a
// block's count and data, to be programmed). Before the next request goes
// out, FFh bytes end whatever it is: programmed, they change no cell;
// between commands the programmer passes over them. A programmer that said
// busy gets them once it has said ready (the request's own wait).
void Settle(const int16_t* busy = &LinkBusy) {
    if (!Guard.unsettled || Setup.PortBase == 0 || *busy != 0) return;
    Guard.unsettled = false;
    for (int i = 0; i < SettleFillerCount; ++i) SendByte(SettleFiller);
}

// The outcome of a request for the pointer guard.
bool Noted(bool ok, uint8_t code, uint32_t target = 0, int32_t replied = 0) {
    if (!ok) GuardFailed(code, target, replied);
    return ok;
}

// A request of one code byte with the end handshake.
bool Simple(uint8_t code, int16_t exponent, int16_t* busy) {
    Settle(busy);
    uint8_t request[1] = {code};
    return Noted(SendBlock(request, 1, true, exponent, busy), code);
}

bool SetAddressOn(uint32_t address, int16_t* busy) {
    Settle(busy);
    uint8_t request[4] = {CmdSetAddress, static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>((address >> 8) & 0xFF),
                          static_cast<uint8_t>((address >> 16) & 0xFF)};
    if (!Noted(SendBlock(request, 4, true, CommandExponent, busy), CmdSetAddress, address)) return false;
    GuardPointerSet(address);
    return true;
}

bool SetTypeOn(int16_t type, int16_t* busy) {
    Settle(busy);
    uint8_t request[2] = {CmdSetType, static_cast<uint8_t>(type & 0xFF)};
    if (!Noted(SendBlock(request, 2, true, CommandExponent, busy), CmdSetType)) return false;
    GuardTypeSet(type);
    return true;
}

bool BeepOn(int16_t* busy) { return Simple(CmdBeep, CommandExponent, busy); }

}  // namespace

bool SetAddress(uint32_t address) { return SetAddressOn(address, &LinkBusy); }

bool SetType(int16_t type) { return SetTypeOn(type, &LinkBusy); }

bool ReadBlock(uint8_t* buffer, int16_t n) {
    if (n < 1 || n > MaxBlock) return false;
    Settle();
    buffer[0] = CmdReadBlock;
    buffer[1] = static_cast<uint8_t>(n - 1);
    if (!RequestFixedReply(buffer, 2, n, &LinkBusy)) {
        GuardFailed(CmdReadBlock, static_cast<uint32_t>(n), FramingSeen.lastReplied);
        return false;
    }
    GuardPointerAdvance(n);
    GuardFlagsFresh();
    return true;
}

bool WriteBlock(const uint8_t* data, int16_t n, int16_t type, bool* cut) {
    if (cut != nullptr) *cut = false;
    if (n < 1 || n > MaxBlock) return false;
    Settle();
    uint8_t request[2 + MaxBlock];
    request[0] = CmdWriteBlock;
    request[1] = static_cast<uint8_t>(n);
    for (int16_t i = 0; i < n; ++i) request[2 + i] = data[i];
    int32_t sent = 0;
    if (SendBlockCounted(request, 2 + n, true, WriteBlockExponent(type), &LinkBusy, &sent)) {
        GuardPointerAdvance(n);
        GuardFlagsFresh();
        return true;
    }
    GuardFailed(CmdWriteBlock, static_cast<uint32_t>(n), 0);
    if (sent == 0 || sent >= 2 + n) return false;
    // The count the programmer got may not be the one sent (a byte garbled
    // on its way), so the filler covers the longest block there is. Cut
    // before its count, the block gets the shortest count instead: a filler
    // byte there would announce a block longer than any. The programmer's
    // busy is not waited for: it programs FFh meanwhile.
    if (cut != nullptr) *cut = true;
    int32_t filler = 2 + MaxBlock - sent + CutBlockMargin;
    if (sent == 1) {
        SendByte(CutBlockShortCount);
        filler = CutBlockShortCount + CutBlockMargin;
    }
    for (int32_t i = 0; i < filler; ++i) SendByte(CutBlockFiller);
    return false;
}

bool ReadStatus() {
    Settle();
    uint8_t buffer[1 + StatusReplyLength] = {CmdReadStatus};
    if (!Noted(RequestFixedReply(buffer, 1, StatusReplyLength, &LinkBusy), CmdReadStatus)) return false;
    // Reply byte 3 means nothing to the host.
    ProgrammerStatus.address = static_cast<uint32_t>(buffer[1]) | (static_cast<uint32_t>(buffer[2]) << 8) |
                               (static_cast<uint32_t>(buffer[3]) << 16);
    ProgrammerStatus.flags = buffer[5];
    GuardStatus(ProgrammerStatus.address, ProgrammerStatus.flags);
    return true;
}

bool SetCalibration(uint8_t setting) {
    Settle();
    uint8_t request[2] = {CmdCalibration, setting};
    return Noted(SendBlock(request, 2, true, CommandExponent, &LinkBusy), CmdCalibration);
}

bool Identify(uint8_t* buffer) {
    Settle();
    buffer[0] = CmdIdentify;
    return Noted(RequestCountedReply(buffer, 1, IdentifyBufferSize, &LinkBusy), CmdIdentify);
}

bool Beep() { return BeepOn(&LinkBusy); }

bool BlankCheck(int16_t type) {
    if (!Simple(CmdBlankCheck, BlankCheckExponent(type), &LinkBusy)) return false;
    GuardFlagsFresh();
    return true;
}

bool Command0C(uint8_t value) {
    Settle();
    uint8_t request[2] = {Cmd0C, value};
    return Noted(SendBlock(request, 2, true, CommandExponent, &LinkBusy), Cmd0C);
}

bool Command0E() { return Simple(Cmd0E, CommandExponent, &Flags.busy0E); }
bool Command0F() { return Simple(Cmd0F, CommandExponent, &Flags.busy0F); }
bool Command12() { return Simple(Cmd12, CommandExponent, &Flags.busy12); }

bool SelectDevice(uint32_t address, int16_t type, int16_t* busy) {
    if (SetAddressOn(address, busy) && SetTypeOn(type, busy)) return true;
    Resynchronise();
    return SetAddressOn(address, busy) && SetTypeOn(type, busy);
}

bool ChangeSpeed(int32_t speed) { return ChangeSpeedWith(speed, EchoCount); }

bool ChangeSpeedWith(int32_t speed, int echoes) {
    if (echoes < 1) echoes = 1;
    // Only a speed that the programmer's one-byte divisor gives exactly can
    // work: any other would leave the two ends at different speeds (above
    // 57600 the byte would even be 00h). Refused before anything goes out,
    // so programmer and host stay together where they are.
    if (speed <= 0 || speed > ProgrammerClock || ProgrammerClock % speed != 0) return false;
    if (ProgrammerClock / speed > LargestDivisor) return false;
    if (Setup.PortBase == 0) return false;
    if (!PortHasDevice()) {
        // No device behind the port: the echo test would only wait out its
        // time-out and the programmer's fall back to 9600. The port is left
        // where a failed test leaves it, at once.
        OpenPort(Setup.PortBase, HomeSpeed, &ScratchState);
        return false;
    }
    Settle();
    SendByte(CmdChangeSpeed);
    SendByte(static_cast<uint8_t>((ProgrammerClock / speed) & 0xFF));
    WaitMs(SwitchPauseMs);
    OpenPort(Setup.PortBase, speed, &ScratchState);
    WaitMs(SwitchPauseMs);
    for (int i = 0; i < echoes; ++i) {
        SendByte(EchoByte);
        uint8_t echo = 0;
        if (!ReceiveByte(&echo, EchoExponent) || echo != EchoByte) {
            SendByte(EchoAbandon);
            WaitMs(AbandonPauseMs);
            OpenPort(Setup.PortBase, HomeSpeed, &ScratchState);
            return false;
        }
    }
    return true;
}

bool SearchSpeed() {
    for (int i = SpeedCount - 1; i >= 0; --i) {
        if (ChangeSpeed(SpeedTable[i])) return true;
    }
    return false;
}

bool ResynchroniseQuietly() {
    bool found = false;
    if (Setup.PortBase != 0) {
        DiscardReceivedByte();
        // The run of 00h would be programmed by a programmer still inside
        // a block: FFh ends that first.
        Settle();
        for (int i = 0; i < ResyncFillCount; ++i) SendByte(ResyncFill);
        SendByte(ResyncEnd);
        WaitMs(ResyncPauseMs);
        OpenPort(Setup.PortBase, HomeSpeed, &ScratchState);
        found = SearchSpeed();
    } else {
        // No port was ever opened: the search fails as on a silent line,
        // which leaves the link at 9600, and the user is told so alike.
        Setup.SetSpeed = HomeSpeed;
    }
    // The programmer has been brought back to 9600 and through a speed
    // negotiation, so it is not busy any more. A busy flag whose 00h was
    // lost on the line would otherwise make every later command wait for a
    // ready byte that never comes, and the link could not be recovered
    // short of a restart.
    LinkBusy = 0;
    Flags = CommandFlags{0, 0, 0};
    // A failed exchange is judged by the status before anything moves the
    // pointer again (the speed search does not).
    // A status garbled in turn is asked for again, after the FFh that end
    // it: without one, nothing tells where the failure left the pointer.
    constexpr int StatusAttempts = 3;
    // A resynchronisation that found no speed leaves the question to the
    // next one: nothing gets through before it.
    for (int attempt = 0; attempt < StatusAttempts && found && Guard.pending; ++attempt) ReadStatus();
    if (found) GuardStatusLost();
    return found;
}

bool BackToHomeSpeed() {
    if (ChangeSpeed(HomeSpeed)) return true;
    // A run cut short (Esc, an ending signal) can leave the programmer in
    // the middle of an exchange, where it takes the speed change for data.
    // One that was answering is brought back in step first.
    if (Setup.Connected == 0 || !ResynchroniseQuietly()) return false;
    return ChangeSpeed(HomeSpeed);
}

void Resynchronise() {
    bool found = ResynchroniseQuietly();
    FrontSpeedLine(Setup.SetSpeed, found);
}

bool Beeps(int16_t count, int16_t* busy) {
    if (Setup.Connected == 0) return false;
    for (int16_t i = 0; i < count; ++i) {
        if (!BeepOn(busy)) {
            FrontMessage(FrontWords().beepFailed);
            return false;
        }
    }
    return true;
}

bool ReadSignatureQuietly() {
    Settle();
    uint8_t buffer[SignatureBufferSize] = {CmdSignature};
    bool replied = Noted(RequestCountedReply(buffer, 1, SignatureBufferSize, &LinkBusy), CmdSignature);
    for (int i = 0; i < 4; ++i) LastSignature.bytes[i] = buffer[2 + i];
    // Fewer than four bytes are no signature.
    LastSignature.whole = replied && buffer[1] >= 4;
    return replied;
}

bool ReadSignature() {
    bool replied = ReadSignatureQuietly();
    FrontSignature(LastSignature.bytes);
    return replied;
}

bool ReadInfo() {
    Settle();
    uint8_t buffer[InfoBufferSize] = {CmdInfo};
    bool replied = Noted(RequestCountedReply(buffer, 1, InfoBufferSize, &LinkBusy), CmdInfo);
    // What did not fit the buffer was dropped by the reply reader.
    int count = buffer[1];
    if (count > InfoBufferSize - 2) count = InfoBufferSize - 2;
    FrontInformation(buffer + 2, count);
    return replied;
}

void CommandsReset() {
    ProgrammerStatus = ProgrammerStatusRecord{0, 0};
    LastSignature = SignatureRecord{{0, 0, 0, 0}, false};
    Flags = CommandFlags{0, 0, 0};
    GuardReset();
}
