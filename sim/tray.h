// A tray of parts for the simulated programmer, so that a production run
// can be tried end to end: a folder of chips numbered 1, 2, 3, ... in the
// order they go into the socket. Chip N is the file N, its bytes at
// offset = device address (a missing tail, or an empty file, is blank:
// FFh); the file N.sig, when there is one, holds the eight hexadecimal
// digits of the signature that chip answers with (a part of another type,
// FFFFFFFF an empty socket); without it the chip answers as a part of the
// type selected. Every byte the programmer writes into the chip goes into
// its file at once, as it goes into a real EPROM, so that a host or a
// simulator that dies leaves each chip as far as it was programmed. After
// the last chip the socket is empty.
#pragma once
#include <cstddef>
#include <cstdint>

struct ModelCommand;

// Takes the tray and puts chip 1 into the socket (the model's memory and
// part signature). False with why when the folder's chip 1 cannot be read.
bool TrayOpen(const char* folder, char* why, size_t whySize);
bool TrayInUse();
// The part in the socket out, the next one in. False when the tray had no
// next part: the socket is then empty.
bool TrayNext();
// The number of the chip in the socket (0: empty socket).
int TrayCurrent();
// To be called with every command the model completes: a block written
// goes into the chip's file.
void TrayCommand(const ModelCommand* command);
// Gives the chip file back; the tray is then out of use (tests start clean).
void TrayClose();
