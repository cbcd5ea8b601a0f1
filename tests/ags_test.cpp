// What a user sees from ags in each situation they can put it in.

#include "run.hpp"
#include "table.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const run::Target Ags = run::target(AGS_PROGRAM);

const std::string &expected()
{
    static const std::string Bytes = run::slurp(AGS_EXPECTED);
    return Bytes;
}

using table::operator<<;

// Situations in which ags must print the report unchanged and succeed.
struct Case {
    const char *name;
    run::Options options;
};

// Our environment without any locale settings, plus the given variables.
std::vector<std::string> env_with(const std::vector<std::string> &extra)
{
    std::vector<std::string> env = extra;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        if (var.rfind("LC_", 0) != 0 && var.rfind("LANG", 0) != 0) {
            env.push_back(var);
        }
    }
    return env;
}

std::vector<Case> report_cases()
{
    using run::In;
    using run::Out;
    return {
        {"plain", {}},
        {"help_option", {.args = {"--help"}}},
        {"short_help_option", {.args = {"-h"}}},
        {"version_option", {.args = {"--version"}}},
        {"empty_argument", {.args = {""}}},
        {"bytes_not_utf8", {.args = {"\xff\xfe", "\xa2", "\xc3("}}},
        {"long_argument_list", {.args = std::vector<std::string>(50000, "--x")}},
        {"stdin_closed", {.in = In::Closed}},
        {"stdin_pipe_with_data", {.in = In::Data, .input = "1 2 3\nq\n"}},
        {"stdin_pipe_with_more_than_it_holds",
         {.in = In::Data, .input = std::string(1 << 20, 'x')}},
        {"stdin_pipe_open_without_data", {.in = In::OpenEmpty}},
        {"stdin_terminal", {.in = In::Terminal}},
        {"stdin_and_stdout_terminal", {.in = In::Terminal, .out = Out::Terminal}},
        {"empty_environment", {.env = std::vector<std::string>{}}},
        {"sigpipe_ignored", {.ignore_sigpipe = true}},
    };
}

class Report : public ::testing::TestWithParam<Case> {};

TEST_P(Report, PrintsExactBytesAndSucceeds)
{
    const run::Result r = run::run(Ags, GetParam().options);
    ASSERT_FALSE(r.timed_out) << "ags did not finish";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected());
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Situations, Report, ::testing::ValuesIn(report_cases()), table::Name{});

// The program under test is the one named, built for the machine that runs
// it: the emulator's, when one is given, or else the suite's own. Its path
// goes into the run's report, where the installed package's suite finds it.
TEST(Program, BuiltForTheMachineThatRunsIt)
{
    std::cout << "judging " << Ags.path << '\n';
    const unsigned built_for = run::elf_machine(Ags.path);
    if (Ags.emulator.empty()) {
        EXPECT_EQ(built_for, run::elf_machine("/proc/self/exe")) << Ags.path;
        return;
    }
    // Each qemu-user emulator that the project uses, and the machine it
    // runs, from the project's table of machines: "qemu-NAME=E_MACHINE ...".
    const std::string emulator = std::filesystem::path(Ags.emulator.front()).filename();
    std::istringstream emulators{AGS_EMULATORS};
    std::string pair;
    unsigned machine = 0;
    while (emulators >> pair) {
        const std::size_t equals = pair.find('=');
        ASSERT_NE(equals, std::string::npos) << "AGS_EMULATORS: " << pair;
        if (pair.compare(0, equals, emulator) == 0) {
            machine = static_cast<unsigned>(std::stoul(pair.substr(equals + 1)));
            break;
        }
    }
    ASSERT_NE(machine, 0U) << "no machine known for the emulator " << emulator;
    EXPECT_EQ(built_for, machine) << Ags.path;
}

TEST(Fixture, HoldsTheReportByteForByte)
{
    const std::string &bytes = expected();
    ASSERT_EQ(bytes.size(), 187U);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    EXPECT_NE(bytes.find("Elabor\xa2: Dervok52q\nFecha: 1/julio/2013\n\nTx = 18.000000\n"),
              std::string::npos);
}

// Where the report goes, and how it leaves: in one write, whatever the output.
// Under the filter every write shorter than the whole report fails.
std::vector<Case> one_write_cases()
{
    using run::In;
    using run::Out;
    const std::size_t whole = expected().size();
    return {
        {"pipe", {.out = Out::Pipe, .fail_writes_below = whole}},
        // stdio would write a line at a time here, were the buffer left to it.
        {"terminal", {.in = In::Terminal, .out = Out::Terminal, .fail_writes_below = whole}},
        {"file", {.out = Out::File, .fail_writes_below = whole}},
        // Each write arrives as a message of its own, so here no filter is needed.
        {"packet_socket", {.out = Out::Packets}},
    };
}

class OneWrite : public ::testing::TestWithParam<Case> {};

TEST_P(OneWrite, WholeReportLeavesAtOnce)
{
    if (const std::string why = run::why_no_faults(GetParam().options); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const run::Result r = run::run(Ags, GetParam().options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected());
    if (GetParam().options.out == run::Out::Packets) {
        EXPECT_EQ(r.out_reads, std::vector<std::size_t>{expected().size()});
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OneWrite, ::testing::ValuesIn(one_write_cases()), table::Name{});

// A locale with a decimal comma, built for the test so the machine needs none installed.
class DecimalComma : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char *localedef = "/usr/bin/localedef";
        if (::access(localedef, X_OK) != 0 ||
            !std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
            skip_reason_ = "needs localedef and the de_DE locale source (Debian: locales)";
            return;
        }
        std::string dir_template =
            (std::filesystem::temp_directory_path() / "ags-locale-XXXXXX").string();
        if (::mkdtemp(dir_template.data()) == nullptr) {
            skip_reason_ = "cannot make a temporary folder";
            return;
        }
        dir_ = dir_template;
        run::Options o;
        o.args = {"-i", "de_DE", "-f", "UTF-8", dir_ + "/de_DE.UTF-8"};
        o.limit = std::chrono::seconds(120);
        built_ = run::run(localedef, o);
    }

    static void TearDownTestSuite()
    {
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }

    void SetUp() override
    {
        if (!skip_reason_.empty()) {
            GTEST_SKIP() << skip_reason_;
        }
        ASSERT_TRUE(std::filesystem::exists(dir_ + "/de_DE.UTF-8/LC_NUMERIC"))
            << "localedef failed: " << built_.err;
    }

    static run::Options in_locale(const std::string &variable)
    {
        return {.env = env_with({"LOCPATH=" + dir_, variable + "=de_DE.UTF-8"})};
    }

    static inline std::string skip_reason_;
    static inline std::string dir_;
    static inline run::Result built_;
};

TEST_F(DecimalComma, LocaleReallyUsesAComma)
{
    // Without this, the test below could pass on a locale that never took effect.
    run::Options o = in_locale("LC_ALL");
    o.args = {"%.1f\\n", "0,5"};
    const run::Result r = run::run("/usr/bin/printf", o);
    EXPECT_EQ(r.out, "0,5\n") << r.err;
}

TEST_F(DecimalComma, CountsStillUseAPoint)
{
    for (const char *variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        SCOPED_TRACE(variable);
        const run::Result r = run::run(Ags, in_locale(variable));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, expected());
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
