// Runs every case of the conformance corpus (tests/corpus/*/*.txt) as its own test.

#include "corpus.hpp"

#include <gtest/gtest.h>

namespace {

std::vector<corpus::Case> all_cases() {
    std::vector<corpus::Case> cases;
    for (const char* folder : {"language", "packages"}) {
        std::vector<corpus::Case> more = corpus::load(std::string(QUILLON_RHAI_CORPUS) + "/" + folder);
        cases.insert(cases.end(), more.begin(), more.end());
    }
    return cases;
}

class Corpus : public ::testing::TestWithParam<corpus::Case> {};

TEST_P(Corpus, GivesTheExpectedResult) { corpus::run(GetParam()); }

// The tree evaluator runs what the instructions leave to it; on its own it must agree.
TEST_P(Corpus, GivesTheSameResultOnTheTreeEvaluator) { corpus::run(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(Scripts, Corpus, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<corpus::Case>& info) {
                             return corpus::test_name(info.param);
                         });

}  // namespace
