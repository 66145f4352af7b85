// The one key encoding of the program. A key arrives from the keyboard as
// one byte, an extended key (arrows, function keys) as two: 0, then its PC
// scan code. The menus and dialogs read a key as one number: the byte of an
// ordinary key, or ExtendedKeyBase plus the scan code of an extended one;
// KeyCodeOf makes that number from the same scan codes.
#pragma once

// clang-format off
// Key bytes.
constexpr int KeyExtended  = 0x00;  // first byte of an extended key
constexpr int KeyBackspace = 0x08;
constexpr int KeyTab       = 0x09;
constexpr int KeyEnter     = 0x0D;
constexpr int KeyEsc       = 0x1B;
// Scan codes: the second byte of an extended key.
constexpr int ScanF1       = 0x3B;  // F1..F10 are 3Bh..44h
constexpr int ScanF10      = 0x44;
constexpr int ScanHome     = 0x47;
constexpr int ScanUp       = 0x48;
constexpr int ScanPgUp     = 0x49;
constexpr int ScanLeft     = 0x4B;
constexpr int ScanRight    = 0x4D;
constexpr int ScanEnd      = 0x4F;
constexpr int ScanDown     = 0x50;
constexpr int ScanPgDn     = 0x51;
constexpr int ScanIns      = 0x52;
constexpr int ScanDel      = 0x53;
// clang-format on

// An extended key as one number.
constexpr int ExtendedKeyBase = 0xFF00;
constexpr int KeyCodeOf(int scan) { return ExtendedKeyBase | scan; }

constexpr int KeyCodeUp    = KeyCodeOf(ScanUp);
constexpr int KeyCodeDown  = KeyCodeOf(ScanDown);
constexpr int KeyCodeLeft  = KeyCodeOf(ScanLeft);
constexpr int KeyCodeRight = KeyCodeOf(ScanRight);
