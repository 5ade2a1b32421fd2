// journal_tool write ROM OFFSET DATAFILE [OFFSET DATAFILE]... | undo ROM | recover ROM
// (several pairs are one write of several ranges)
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

// Runs one journal operation per process, so a caller can spread writes, undo and recovery over
// separate runs that share only the ROM and the journal folder. The work is left to the journal
// functions, and an Error they throw becomes a message and exit code 1.
int main(int argc, char** argv) {
    using namespace korvane;
    JournalOptions options = DefaultJournalOptions();
    // Read as decimal; text without leading digits gives a budget of 0.
    if (const char* budget = std::getenv("KORVANE_TEST_BUDGET")) options.budget = std::strtoull(budget, nullptr, 10);
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        // Program, command and ROM plus n pairs make argc 3 + 2n, so a valid count is odd: one
        // pair gives 5, two give 7.
        if (command == "write" && argc >= 5 && argc % 2 == 1) {
            std::vector<std::vector<std::uint8_t>> datas;
            std::vector<JournalRange> ranges;
            for (int i = 3; i + 1 < argc; i += 2) {
                std::ifstream in(argv[i + 1], std::ios::binary);
                if (!in.is_open()) return 1;
                datas.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (!in.good() && !in.eof()) {
                    std::fprintf(stderr, "cannot read %s\n", argv[i + 1]);
                    return 1;
                }
            }
            // Starts once datas has stopped growing, so its elements no longer move if a range
            // refers to them. Offsets are hexadecimal: "10" means 16.
            for (int i = 3, k = 0; i + 1 < argc; i += 2, ++k)
                ranges.push_back(JournalRange{std::strtoull(argv[i], nullptr, 16), datas[static_cast<std::size_t>(k)]});
            if (ranges.size() == 1)
                JournaledWrite(argv[2], ranges[0].position, ranges[0].data, options);
            else
                JournaledWrite(argv[2], ranges, options);
        } else if (command == "undo" && argc == 3) {
            UndoNewest(argv[2], options);
        } else if (command == "recover" && argc == 3) {
            // The returned action is dropped, so None, RolledBack and Kept all exit 0.
            RecoverIfInterrupted(argv[2], options);
        } else {
            std::fputs("usage: journal_tool write ROM OFFSET DATAFILE [OFFSET DATAFILE]... | undo ROM | recover ROM\n",
                       stderr);
            return 2;
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
