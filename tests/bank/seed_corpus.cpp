// Writes every loader case as a file into a folder: the fuzzer's starting corpus, in file order
// and in the machine's own.
#include "BankFixtures.h"
#include "TestSupport.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bank_seed_corpus FOLDER\n", stderr);
        return 2;
    }
    int n = 0;
    for (const fixtures::Case& c : fixtures::loaderCases())
        for (auto order : {fixtures::Order::file, fixtures::Order::native})
            support::writeFile(std::string(argv[1]) + "/case" + std::to_string(n++) + ".fxb",
                               c.bank.image(order));
    return 0;
}
