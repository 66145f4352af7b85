// A UART line (platform/uart.h) whose far end is the in-process programmer
// model: what the host's UART sends goes into the model at the host's line
// speed, and waiting for a received byte moves the clock (virtual in tests)
// to the moment the model's next byte reaches the host, or to the deadline.
#pragma once
#include "platform/uart.h"

// configure() tells the model the host's speed (115200 / divisor) and
// whether the frame is 8E1; receive() hands over a byte with its LSR error
// bits (a byte sent at another speed than the host's carries LsrFraming).
const UartLine* ModelUartLine();
