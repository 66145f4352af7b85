// Setting the faults the files show to tests.
#include "platform/testsupport/filefaults.h"

#include <cstring>

#include "platform/filefaultstate.h"

// Each setter overwrites its own part of the shared FilesFaults record, so a new call replaces the
// earlier setting instead of adding to it; negative counts become 0.
void FilesFailWritesAfter(int64_t bytes) { FilesFaults.writeBudget = bytes < 0 ? -1 : bytes; }

void FilesFailCloses(int count) { FilesFaults.closeFailures = count < 0 ? 0 : count; }

void FilesFailTruncates(int count) { FilesFaults.truncateFailures = count < 0 ? 0 : count; }

void FilesFailRenames(int count) { FilesFaults.renameFailures = count < 0 ? 0 : count; }

void FilesFailOpensOf(const char* nameFragment) {
    if (nameFragment == nullptr) {
        FilesFaults.failOpens = false;
        FilesFaults.openFragment[0] = '\0';
        return;
    }
    size_t length = std::strlen(nameFragment);
    // Longer text is cut to FaultFragmentMax - 1 bytes, which leaves room for the terminator.
    if (length >= FaultFragmentMax) length = FaultFragmentMax - 1;
    std::memcpy(FilesFaults.openFragment, nameFragment, length);
    FilesFaults.openFragment[length] = '\0';
    FilesFaults.failOpens = true;
}
