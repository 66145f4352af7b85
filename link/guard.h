// What the host knows of the programmer's address pointer and of the part,
// so that a request garbled on its way into a WriteBlock is found. Such a
// request has the programmer take the host's next bytes (the 02h that ask
// for reply bytes, an address, the type) as a count and data, and burn them
// at its pointer; the host only sees a time-out. So after any failed
// exchange the status is asked for before anything moves the pointer
// again, the pointer is held against where it stood, and a move that no
// part of the request itself explains is a stretch the programmer may have
// written. The device operations then read each stretch back against what
// the part held there.
//
// This module keeps records only; commands.cpp feeds it from every
// exchange, devops.cpp checks the stretches.
#pragma once
#include <cstdint>

// The bytes that end whatever request the programmer may be inside after a
// failed exchange: FFh (programming FFh changes no bit of a cell, and no
// command has that code). Enough for a WriteBlock's count, its 32 data
// bytes and its end, and a margin.
constexpr uint8_t SettleFiller   = 0xFF;
constexpr int SettleFillerCount  = 2 + 32 + 4;
// The longest stretch one garbled request can have had written: a count of
// at most 32, and the byte a failing write leaves the pointer on.
constexpr uint32_t StrayWriteReach = 33;
constexpr int StretchMax = 16;

// Device addresses first to end (end excluded), in the selected type's
// width.
struct GuardStretch {
    uint32_t first;
    uint32_t end;
};

struct PointerGuardRecord {
    bool pointerKnown;
    uint32_t pointer;  // where the programmer's pointer stands, as the host knows it
    uint32_t mask;     // the selected type's address mask
    // The failed exchange whose effect on the pointer no status has shown
    // yet: the pointer before it, the request's code and what it carried
    // (SetAddress: the address; WriteBlock: its count), the reply bytes it
    // got.
    bool pending;
    bool wasKnown;
    uint32_t was;
    uint8_t code;
    uint32_t target;
    int32_t replied;
    // Nothing sent since a failure: the programmer may still be inside a
    // request, and the next bytes must end it harmlessly first.
    bool unsettled;
    int64_t failures;  // failed exchanges since GuardBegin
    GuardStretch stretches[StretchMax];
    int stretchCount;
    // A failure whose effect could not be had (no status, a status that
    // does not show the pointer, more stretches than fit).
    bool unknown;
    // A program failure a status has already shown, at oldFailAt: the
    // programmer keeps its flags until the next block or blank check, so
    // the same failure in a later status is no news.
    bool oldFail;
    uint32_t oldFailAt;
    // The last stray move a status showed: from the pointer the host knew
    // (strayFrom) to the pointer that status gave (strayStatusAt), whether
    // it wrote a stretch or only FFh.
    bool strayValid;
    uint32_t strayFrom;
    uint32_t strayStatusAt;
};
extern PointerGuardRecord Guard;

void GuardReset();
// A device operation begins: the failures and stretches before it are not
// its own, and nothing is known of the part. A failure still waiting for
// its status is kept.
void GuardBegin(int16_t type);
void GuardTypeSet(int16_t type);
void GuardPointerSet(uint32_t address);
void GuardPointerAdvance(int32_t n);
// A block or blank check went through: the programmer's flags are its own.
void GuardFlagsFresh();
// An exchange failed (code: its request's code).
void GuardFailed(uint8_t code, uint32_t target, int32_t replied);
// A status was read: a pending failure is judged by it.
void GuardStatus(uint32_t address, uint8_t flags);
// No status could be had after a failure, even after a resynchronisation.
void GuardStatusLost();
// Whether the last status showed the pointer moved on from where (device
// address) by a stray write, and nothing else: the requests before it had
// left it there.
bool GuardStrayFrom(uint32_t where, uint32_t statusAddress);
// Whether the operation has something to check: stretches or an unknown.
bool GuardSuspects();

// What the part held, as the operation read it before anything may have
// written there: bytes inside a stretch are never learned afterwards.
void KnownLearn(uint32_t address, const uint8_t* bytes, int32_t n);
bool KnownValue(uint32_t address, uint8_t* value);
bool InStretch(uint32_t address);
