#include "XlsFuzz.h"

#include <gtest/gtest.h>

#include <iostream>

// Mutated workbooks never crash the reader, never make it run on, and never give a wrong cell:
// every case is refused with an XlsError naming the file or read as a well-formed table, and a cut
// or relaid file reads as its original or is refused. The same run, longer: xls_fuzz.
TEST(XlsFuzz, MutatedWorkbooksAreReadOrRefused)
{
    const auto seeds = xlstest::fuzzSeeds();
    const xlstest::FuzzFigures f = xlstest::runFuzz(seeds, 20240305, 0, 4000);
    std::cout << "xls fuzz: " << f.cases << " cases over " << seeds.size() << " seeds, " << f.read
              << " read, " << f.refused << " refused, " << f.faults.size() << " faults, " << f.hangs
              << " over 2 s of processor time; slowest case " << f.slowestCase << " took "
              << f.slowestMicros << " us (" << f.slowestDescription.toStdString() << ")\n";
    EXPECT_EQ(f.cases, f.read + f.refused + f.faults.size());
    EXPECT_TRUE(f.faults.isEmpty()) << f.faults.mid(0, 20).join(u'\n').toStdString();
    // The mutations must reach past the first check: some cases read, some are refused.
    EXPECT_GT(f.read, f.cases / 10);
    EXPECT_GT(f.refused, f.cases / 10);
}
