// Fuzz target: the command line's parser and checks, a whole one-line job
// on the simulated programmer. The input is split at NUL bytes into the
// arguments. Properties beyond what the sanitizers see: every job ends
// through its exit status (never by falling out of the parser), that
// status is one the manual lists, and every refusal with status 2 says on
// standard error what it refused.
// Inputs that hold a path separator are passed over: no name may reach a
// file or a device outside the scratch folder.
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/uart.h"
#include "fuzz_common.h"
#include "jobs/cli.h"
#include "link/devops.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

jmp_buf Back;
int Status = -1;

void BackToTarget(int status) {
    Status = status;
    std::longjmp(Back, 1);
}

void NoHelp() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        FuzzFolder();
        SetTerminateHandler(BackToTarget);
        // No device anywhere: the default port names nothing that exists.
        UartNameDevice(1, "no-such-device");
        UartNameTrace(nullptr);
        ready = true;
    }
    if (size > 4096 || std::memchr(data, '/', size) != nullptr) return 0;
    std::vector<std::string> words(1, "velm");
    std::string word;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    // The command line's own: a first argument that asks for a job.
    if (words.size() < 2 || words[1].empty() || words[1][0] != '-') return 0;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (!CliWanted(static_cast<int>(words.size()), argv.data())) return 0;

    FuzzQuietWorld();
    ProcessReset();
    FilesReset();
    Status = -1;
    if (setjmp(Back) == 0) {
        CliMain(static_cast<int>(words.size()), argv.data(), CliStart{NoHelp, NoHelp, false});
        __builtin_trap();  // it must end through its status
    }
    if (Status < 0 || (Status > 3 && Status < 128)) __builtin_trap();
    if (Status == 2 && ConsoleCapturedStderr()[0] == '\0') __builtin_trap();
    ConsoleClearCapturedStdout();
    PartCheck.force = false;
    return 0;
}
