// The pointer guard: where the host knows the programmer's pointer to
// stand, the failed exchange waiting for a status, the stretches of the
// part that may have been written, and what the part held where the
// operation read it.
//
// A failed exchange is judged by the pointer the next status shows. A move
// the request itself explains is no write: a read that answered with r
// bytes may have moved it by r + 1 (one more sent and lost), an address
// may have been taken or not, a block may have been programmed partly.
// Any other move forward of at most one block is what a request taken as
// a WriteBlock does, and what it covers may have been written; a program
// failure flagged after a request that programs nothing says the same of
// the byte it names. A jump further than one block is a garbled address,
// which writes nothing by itself.
#include "link/guard.h"

#include <cstring>

#include "common/devicetypes.h"
#include "link/protocol.h"

PointerGuardRecord Guard;

namespace {

constexpr uint32_t LargestPart = 0x80000;

struct KnownRecord {
    uint8_t values[LargestPart];
    uint8_t known[LargestPart / 8];
};
KnownRecord Known;

// The part's addresses run from 0 to this; a code that names no part has
// the programmer's whole memory.
uint32_t TypeMask(int16_t type) {
    uint32_t size = PartMemorySize(type);
    return (size != 0 && size <= LargestPart ? size : LargestPart) - 1u;
}

void AddStretch(uint32_t first, uint32_t end) {
    for (int i = 0; i < Guard.stretchCount; ++i) {
        GuardStretch& s = Guard.stretches[i];
        if (first <= s.end && end >= s.first) {
            if (first < s.first) s.first = first;
            if (end > s.end) s.end = end;
            return;
        }
    }
    if (Guard.stretchCount == StretchMax) {
        Guard.unknown = true;
        return;
    }
    Guard.stretches[Guard.stretchCount++] = GuardStretch{first, end};
}

// Whether the pointer p (and a program failure, burnt) is what the failed
// request itself may have left.
bool Explained(uint32_t w, uint32_t p, bool burnt) {
    switch (Guard.code) {
        case CmdReadBlock:
            // A programmer inside a block it took as a WriteBlock answers
            // nothing but busy, and takes n - 1 as its count; one that
            // answered was reading, and one that moved by a single byte
            // sent the first reply byte, lost on its way.
            if (burnt) return false;
            if (p == w) return true;
            if (p < w) return false;
            if (Guard.replied >= 1) return p - w <= static_cast<uint32_t>(Guard.replied) + 1;
            return p - w == 1 && Guard.target != 2;
        case CmdSetAddress: return !burnt && (p == w || p == (Guard.target & Guard.mask));
        case CmdWriteBlock: return p >= w && p - w <= Guard.target;
        default: return !burnt && p == w;
    }
}

// A request that sends one byte after its code and then waits (a status,
// signature or information request asking for its first reply byte, a
// request of its code alone ending with 02h): taken as a WriteBlock, that
// byte is the block's count and the data are the FFh that end it, which
// change no cell. Whatever it moved the pointer by, it wrote nothing.
bool WritesNothing(uint8_t code) {
    switch (code) {
        case CmdReadStatus: case CmdBeep: case CmdBlankCheck: case Cmd0E: case Cmd0F: case Cmd12:
        case CmdSignature: case CmdInfo: case CmdIdentify:
            return true;
        default:
            return false;
    }
}

}  // namespace

void GuardReset() {
    std::memset(&Guard, 0, sizeof Guard);
    Guard.mask = LargestPart - 1;
    std::memset(Known.known, 0, sizeof Known.known);
}

void GuardBegin(int16_t type) {
    Guard.mask = TypeMask(type);
    Guard.failures = 0;
    Guard.stretchCount = 0;
    Guard.unknown = false;
    std::memset(Known.known, 0, sizeof Known.known);
}

void GuardTypeSet(int16_t type) { Guard.mask = TypeMask(type); }

void GuardPointerSet(uint32_t address) {
    Guard.pointerKnown = true;
    Guard.pointer = address & Guard.mask;
}

void GuardPointerAdvance(int32_t n) {
    if (Guard.pointerKnown) Guard.pointer = (Guard.pointer + static_cast<uint32_t>(n)) & Guard.mask;
}

void GuardFailed(uint8_t code, uint32_t target, int32_t replied) {
    Guard.failures++;
    Guard.unsettled = true;
    if (Guard.pending) {
        // A status read that fails moves nothing by itself: the first
        // failure keeps its rules. Anything else leaves only "no move".
        if (code != CmdReadStatus) Guard.code = 0;
    } else {
        Guard.pending = true;
        Guard.wasKnown = Guard.pointerKnown;
        Guard.was = Guard.pointer;
        Guard.code = code;
        Guard.target = target;
        Guard.replied = replied;
    }
    Guard.pointerKnown = false;
}

void GuardFlagsFresh() { Guard.oldFail = false; }

void GuardStatus(uint32_t address, uint8_t flags) {
    bool failFlag = (flags & StatusProgFail) != 0;
    bool seen = Guard.oldFail && Guard.oldFailAt == (address & Guard.mask);
    if (failFlag) {
        Guard.oldFail = true;
        Guard.oldFailAt = address & Guard.mask;
    }
    if (!Guard.pending) return;

    Guard.pending = false;
    if (flags == StatusNotBlank) {
        // The address is the blank check's, not the pointer.
        Guard.unknown = true;
        return;
    }
    uint32_t p = address & Guard.mask;
    bool burnt = failFlag && !seen;
    Guard.pointerKnown = true;
    Guard.pointer = p;
    uint32_t end = (p + (burnt ? 1u : 0u)) & Guard.mask;
    if (!Guard.wasKnown) {
        // Before any address was set: a SetAddress taken as a WriteBlock
        // wrote its low address byte's count of bytes, ending at p.
        uint32_t count = Guard.target & 0xFF;
        // (A program failure in the flags may be older than this run.)
        if (Guard.code == CmdSetAddress && p != (Guard.target & Guard.mask) && count >= 1 && count <= 32)
            AddStretch(p >= count ? p - count : 0, end > p ? end : p);
        return;
    }
    uint32_t w = Guard.was & Guard.mask;
    if (Explained(w, p, burnt)) return;
    uint32_t from = Guard.code == CmdWriteBlock ? (w + Guard.target) & Guard.mask : w;
    if (end > from && end - from <= StrayWriteReach) {
        if (!WritesNothing(Guard.code)) AddStretch(from, end);
        Guard.strayValid = true;
        Guard.strayFrom = from;
        Guard.strayStatusAt = p;
    } else if (burnt && !WritesNothing(Guard.code)) {
        AddStretch(p, end);
    }
}

void GuardStatusLost() {
    if (!Guard.pending) return;
    Guard.pending = false;
    Guard.unknown = true;
}

bool GuardStrayFrom(uint32_t where, uint32_t statusAddress) {
    return Guard.strayValid && Guard.strayFrom == (where & Guard.mask) && Guard.strayStatusAt == (statusAddress & Guard.mask);
}

bool GuardSuspects() { return Guard.stretchCount > 0 || Guard.unknown; }

bool InStretch(uint32_t address) {
    for (int i = 0; i < Guard.stretchCount; ++i)
        if (address >= Guard.stretches[i].first && address < Guard.stretches[i].end) return true;
    return false;
}

void KnownLearn(uint32_t address, const uint8_t* bytes, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint32_t a = (address + static_cast<uint32_t>(i)) & Guard.mask;
        uint8_t bit = static_cast<uint8_t>(1u << (a & 7));
        if ((Known.known[a >> 3] & bit) != 0 || InStretch(a)) continue;
        Known.known[a >> 3] = static_cast<uint8_t>(Known.known[a >> 3] | bit);
        Known.values[a] = bytes[i];
    }
}

bool KnownValue(uint32_t address, uint8_t* value) {
    uint32_t a = address & Guard.mask;
    if ((Known.known[a >> 3] & (1u << (a & 7))) == 0) return false;
    *value = Known.values[a];
    return true;
}
