// The programmer's protocol bytes as the host uses them: command codes,
// the filler that ends a cut WriteBlock, and the status flags.
#pragma once
#include <cstdint>

// Command codes.
constexpr uint8_t CmdSetAddress  = 0x03;
constexpr uint8_t CmdSetType     = 0x04;
constexpr uint8_t CmdReadBlock   = 0x05;
constexpr uint8_t CmdWriteBlock  = 0x06;
constexpr uint8_t CmdReadStatus  = 0x07;
constexpr uint8_t CmdCalibration = 0x08;
constexpr uint8_t CmdIdentify    = 0x09;
constexpr uint8_t CmdBeep        = 0x0A;
constexpr uint8_t CmdBlankCheck  = 0x0B;
constexpr uint8_t Cmd0C          = 0x0C;
constexpr uint8_t CmdChangeSpeed = 0x0D;
constexpr uint8_t Cmd0E          = 0x0E;
constexpr uint8_t Cmd0F          = 0x0F;
constexpr uint8_t CmdSignature   = 0x10;
constexpr uint8_t CmdInfo        = 0x11;
constexpr uint8_t Cmd12          = 0x12;

// The filler that finishes a cut WriteBlock, and how many bytes past the
// longest block go out with it.
constexpr uint8_t CutBlockFiller = 0xFF;
constexpr int CutBlockMargin     = 4;
constexpr uint8_t CutBlockShortCount = 0x01;  // for a block cut before its count

// Status flags.
constexpr uint8_t StatusNotBlank    = 0x40;  // whole byte, exactly
constexpr uint8_t StatusOverCurrent = 0x04;
constexpr uint8_t StatusProgFail    = 0x30;  // 10h or 20h
constexpr uint8_t StatusLinkErrors  = 0x0B;  // 01h, 02h, 08h
