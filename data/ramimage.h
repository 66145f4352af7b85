// The RAM image: 512 KB of the programmer's RAM kept in the file "ram.tmp"
// in the current directory, open from start-up to shutdown. Every other
// part reaches the image only through these operations.
#pragma once
#include <cstdint>

constexpr const char* RamImageFileName = "ram.tmp";  // in the current folder
constexpr uint32_t RamImageSize = 0x80000;
constexpr uint32_t RamPageSize  = 0x100;
constexpr uint32_t RamLastPage  = 0x7FF00;

// Create and fill with FFh; on failure print the message and end the
// program with status 1.
void RamImageCreate();
// The same image in memory, in a file with no name: nothing is left in the
// folder and no folder is locked, so jobs can run side by side anywhere.
// No pause follows. False (the system's reason on standard error) when it
// cannot be made.
bool RamImageCreateUnnamed();
bool RamImageReadPage(uint32_t address, uint8_t* buffer);
bool RamImageWritePage(uint32_t address, const uint8_t* buffer);
bool RamImageSeek(uint32_t address);
int32_t RamImageRead(uint8_t* buffer, int32_t n);
int32_t RamImageWrite(const uint8_t* buffer, int32_t n);
// 0 done, 1 could not position at 0, 2 a write failed.
int16_t RamImageClear();
// Close and empty the file; false when that failed (said on standard
// output and on standard error; the caller's shutdown goes on). The
// folder stays locked against a second velm until RamImageRelease, so that
// the settings saved after the image is gone cannot cross a new run's.
bool RamImageDiscard();
// Let go of the folder's lock: the last step of the shutdown.
void RamImageRelease();
// Tests: forget the handle without touching the file.
void RamImageReset();
