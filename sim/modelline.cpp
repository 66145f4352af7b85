// The in-process programmer behind a UART line: the host's UART feeds the
// model, and a wait for a received byte lets the (virtual) clock run to the
// moment the model's next byte arrives, so a whole exchange with the
// programmer, time-outs included, costs no real time in tests.
#include "sim/modelline.h"

#include "platform/timer.h"
#include "sim/model.h"

namespace {

// 8 data bits, one stop bit, even parity, no break; DLAB is not part of
// the frame.
constexpr uint8_t LcrFrameMask = 0x7F;
constexpr uint8_t LcrFrame8E1  = 0x1B;

struct ModelLineState {
    int32_t hostSpeed;
    bool hostParityOk;
};

ModelLineState Line = {9600, true};

bool LineOpen(void*, int) {
    Line.hostSpeed = Model.hostSpeed;
    Line.hostParityOk = Model.hostParityOk;
    return true;
}

void LineClose(void*, int) {}

void LineConfigure(void*, int, uint16_t divisor, uint8_t lcr) {
    Line.hostSpeed = divisor == 0 ? 0 : 115200 / divisor;
    Line.hostParityOk = (lcr & LcrFrameMask) == LcrFrame8E1;
    ModelHostConfigure(Line.hostSpeed, Line.hostParityOk);
}

void LineSend(void*, int, uint8_t byte) { ModelHostByte(byte, Line.hostSpeed, Line.hostParityOk); }

bool LineWait(void*, int, int64_t deadlineMicros) {
    int64_t readyAt = 0;
    if (ModelPeekByte(&readyAt)) {
        if (readyAt <= TimerMicros()) return true;
        if (readyAt <= deadlineMicros) {
            TimerSleepUntil(readyAt);
            return true;
        }
    }
    TimerSleepUntil(deadlineMicros);
    return false;
}

bool LineReceive(void*, int, uint8_t* byte, uint8_t* lsrErrors) {
    return ModelTakeByte(TimerMicros(), byte, lsrErrors);
}

const UartLine TheModelLine = {LineOpen, LineClose, LineConfigure, LineSend, LineWait, LineReceive, nullptr};

}  // namespace

const UartLine* ModelUartLine() { return &TheModelLine; }
