// journal_tool write ROM OFFSET DATAFILE | undo ROM | recover ROM
// The journal folder is the default one; KORVANE_TEST_BUDGET sets the budget.
// Exit 0 on success, 1 with the message on standard error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "text/error.h"

// Carries out one journal operation per process: the first argument picks write, undo or recover,
// and the argument count must fit it exactly. The options are settled before the command is looked
// at, so a budget from the environment holds for all three. An Error becomes its message and
// status 1, while a command line of no known form prints the usage and returns 2.
int main(int argc, char** argv) {
    using namespace korvane;
    JournalOptions options = DefaultJournalOptions();
    if (const char* budget = std::getenv("KORVANE_TEST_BUDGET")) options.budget = std::strtoull(budget, nullptr, 10);
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "write" && argc == 5) {
            std::ifstream in(argv[4], std::ios::binary);
            const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A file that could not be opened has failbit without eofbit, so it stops here.
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "cannot read %s\n", argv[4]);
                return 1;
            }
            if (!in.is_open()) return 1;
            // The offset is read as hexadecimal with or without 0x: "10" means byte 16.
            JournaledWrite(argv[2], std::strtoull(argv[3], nullptr, 16), data, options);
        } else if (command == "undo" && argc == 3) {
            UndoNewest(argv[2], options);
        } else if (command == "recover" && argc == 3) {
            RecoverIfInterrupted(argv[2], options);
        } else {
            std::fputs("usage: journal_tool write ROM OFFSET DATAFILE | undo ROM | recover ROM\n", stderr);
            return 2;
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
