// The command line's reading of its options, as a script meets it: one
// velm per row, run with the arguments of the row on the built-in
// programmer (-P sim), so that nothing but the reading decides the exit
// status and the line on standard error. Parts by name and code, hex
// values, and every option error a script can make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testsupport/spawn.h"
#include "tests/scratchdir.h"

namespace {

struct Row {
    std::vector<const char*> args;  // after "velm"
    int status;                     // the exit status
    const char* says;               // on standard output or error ("": anything)
};

std::string Velm() {
    const char* build = std::getenv("VELM_BUILD_DIR");
    return std::string(build != nullptr ? build : ".") + "/velm";
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { scratch_ = EnterScratchFolder("velm-cli"); }
    void TearDown() override { LeaveScratchFolder(scratch_); }

    // The row's exit status, and what velm wrote, both streams together.
    int Run(const Row& row, std::string* said) {
        std::string program = Velm();
        std::vector<const char*> argv{program.c_str()};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        argv.push_back(nullptr);
        int pid = SpawnStartTo(argv.data(), "said.txt");
        int status = pid < 0 ? -1 : SpawnWait(pid, 20000);
        std::ifstream in("said.txt", std::ios::binary);
        said->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return status;
    }

    void Check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            std::string joined;
            for (const char* a : row.args) joined += std::string(" ") + a;
            std::string said;
            EXPECT_EQ(Run(row, &said), row.status) << "velm" << joined << "\n" << said;
            EXPECT_NE(said.find(row.says), std::string::npos) << "velm" << joined << "\n" << said;
        }
    }

    ScratchDir scratch_;
};

// The first maker's part by its name alone, any maker's with its maker (a
// blank, a dash, an underscore or nothing between), any case, or the type
// code in hex as the command file writes it.
TEST_F(CommandLine, PartsByNameAndCode) {
    Check({
        {{"-p", "87C52", "-P", "sim", "-i"}, 0, "Intel 87C52"},
        {{"-p", "87c52", "-P", "sim", "-i"}, 0, "Intel 87C52"},
        {{"-p", "intel-87c52", "-P", "sim", "-i"}, 0, "Intel 87C52"},
        {{"-p", "Temic 87C52", "-P", "sim", "-i"}, 0, "Temic 87C52"},
        {{"-p", "temic_87c52", "-P", "sim", "-i"}, 0, "Temic 87C52"},
        {{"-p", "temic87c52", "-P", "sim", "-i"}, 0, "Temic 87C52"},
        {{"-p", "0", "-P", "sim", "-i"}, 0, "Intel 87C51"},
        {{"-p", "87C5", "-P", "sim", "-i"}, 2, "parte sconosciuta"},
        {{"-p", "temic--87c52", "-P", "sim", "-i"}, 2, "parte sconosciuta"},
        {{"-p", "FF", "-P", "sim", "-i"}, 2, "parte sconosciuta"},
        {{"-p", "", "-P", "sim", "-i"}, 2, "parte sconosciuta"},
    });
}

// Addresses and lengths in hex as the C tools and the command file write
// them; within the image's 512 KB, and the range within the part.
TEST_F(CommandLine, HexValues) {
    Check({
        {{"-p", "87C52", "-P", "sim", "-a", "1F", "-B"}, 0, "da 0001F"},
        {{"-p", "87C52", "-P", "sim", "-a", "0x1f", "-B"}, 0, "da 0001F"},
        {{"-p", "87C52", "-P", "sim", "-a", "1Fh", "-B"}, 0, "da 0001F"},
        {{"-p", "87C52", "-P", "sim", "-a", "0", "-B"}, 0, "da 00000"},
        {{"-p", "87C52", "-P", "sim", "-a", "0x0x10", "-B"}, 2, "numero esadecimale non valido"},
        {{"-p", "87C52", "-P", "sim", "-a", "-1", "-B"}, 2, "numero esadecimale non valido"},
        {{"-p", "87C52", "-P", "sim", "-a", " 1", "-B"}, 2, "numero esadecimale non valido"},
        {{"-p", "87C52", "-P", "sim", "-a", "1F h", "-B"}, 2, "numero esadecimale non valido"},
        {{"-p", "87C52", "-P", "sim", "-a", "80001", "-B"}, 2, "numero esadecimale non valido"},
        {{"-p", "87C52", "-P", "sim", "-a", "FFFFFFFFF", "-B"}, 2, "numero esadecimale non valido"},
        // The 87C52 holds 8 KB.
        {{"-p", "87C52", "-P", "sim", "-a", "2000", "-B"}, 2, "indirizzo oltre la fine della parte"},
        {{"-p", "87C52", "-P", "sim", "-a", "1FFF", "-l", "2", "-r", "out.bin"}, 2, "l'intervallo va oltre"},
        {{"-p", "87C52", "-P", "sim", "-a", "1FFF", "-l", "1", "-r", "out.bin"}, 0, ""},
    });
}

// Every option error ends with status 2 before the programmer is touched,
// naming the option and what is wrong with it.
TEST_F(CommandLine, OptionErrors) {
    Check({
        {{"-p", "87C52", "-P", "sim", "-x"}, 2, "opzione sconosciuta"},
        {{"-p", "87C52", "-P", "sim", "--bogus"}, 2, "opzione sconosciuta"},
        {{"-p", "87C52", "-P", "sim", "-w"}, 2, "manca il valore"},
        {{"-p", "87C52", "-P", "sim"}, 2, "nessuna: -w, -r, -c, -B o -i"},
        {{"-P", "sim", "-B"}, 2, "manca la parte"},
        {{"-p", "87C52", "-P", "sim", "-b", "1234", "-B"}, 2, "velocita' non ammessa"},
        {{"-p", "87C52", "-P", "sim", "-b", "9600x", "-B"}, 2, "velocita' non ammessa"},
        {{"-p", "87C52", "-P", "sim", "-f", "hex", "-r", "out"}, 2, "formato sconosciuto"},
        {{"-p", "87C52", "-P", "sim", "-B", "extra"}, 2, "argomento in piu'"},
        {{"-p", "87C52", "-P", "sim", "-w", "missing.hex"}, 2, "missing.hex"},
        {{"-p", "87C52", "--help"}, 0, "-p, --part PARTE"},
        {{"-L"}, 0, "temic-87c52"},
    });
}

}  // namespace
