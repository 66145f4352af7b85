// Shared set-up of the fuzz targets: a scratch folder for the files the
// code under test opens, and the input written there as a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/setup.h"
#include "data/ramimage.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "ui/textfront.h"

inline const std::string& FuzzFolder() {
    static std::string folder;
    if (folder.empty()) {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int i = 0;; i++) {
            std::filesystem::path candidate = base / ("velm-fuzz-" + std::to_string(std::rand()) + std::to_string(i));
            if (std::filesystem::create_directory(candidate)) {
                folder = candidate.string();
                break;
            }
        }
        // ram.tmp and the other files the code opens land here.
        std::filesystem::current_path(folder);
    }
    return folder;
}

// The input as a file in the scratch folder; returns its path.
inline std::string FuzzInputFile(const char* name, const uint8_t* data, size_t size) {
    std::string path = FuzzFolder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

// Nothing reaches the terminal; keys run dry at once (Esc); time is virtual.
inline void FuzzQuietWorld() {
    ConsoleUseHeadless();
    FrontEndUse(&ConsoleFrontEnd);
    KeyboardUse(KeysFromFeed);
    TimerUseVirtual(true);
}

// The quiet world with a RAM image, once per process, as the batch has it.
inline void FuzzStartWithImage() {
    FuzzFolder();
    FuzzQuietWorld();
    SetupReset();
    Setup.BatchMode = 1;
    RamImageCreate();
}
