// The package's programs answer --help, --version and a wrong argument as Linux tools do: the
// usage on standard output and exit 0; the version; the wrong argument named with what it may be,
// on standard error, exit 2.
#include "program_runner.h"
#include "unwritable_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace xt::test {
namespace {

// Runs the installed programs and the two README scripts as child processes and compares their
// exit status, standard output and standard error with expected text. A test puts together a
// command line, gives it to Program, calls RunToEnd once and checks the Outcome that comes back;
// the tables hold a row for each command line. The program paths and the version come from XT_
// macros that expand to string literals. The last three tests also prepare files and environment
// variables: one changes this process's own environment and puts it back, the other two go through
// /usr/bin/env, so that the change reaches the child alone.
struct Case {
    const char* program;
    // The arguments without the program's own name; the list may be empty, which is itself a case
    // (no command, no configuration file).
    std::vector<std::string> args;
    // Besides being the expected exit status, 2 switches on the stricter checks in the loop: the
    // pointer to --help on the second line, and nothing on standard output.
    int status;
    std::string err;  // the first line of standard error
};

// With no newline in the text, find gives npos and substr returns the whole text, so an
// unterminated line is compared as it stands; an empty text gives an empty line.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Keeps the last component of the path alone: a path ending in bin/dtmreg gives "dtmreg". The
// programs are expected to show this short name in their usage and version, wherever they were
// built.
std::string Name(const char* path) { return std::filesystem::path(path).filename().string(); }

TEST(ProgramUsage, HelpAndVersionGoToStandardOutput) {
    for (const char* program : {XT_DTMREG_PROGRAM, XT_KESTRO_SIM_PROGRAM, XT_KESTRO_FRAME_PROGRAM}) {
        // The long and the short spelling go through the same checks, so neither can drift from
        // the other.
        for (const char* help : {"--help", "-h"}) {
            Program run(program, {help});
            const Program::Outcome o = run.RunToEnd();
            EXPECT_EQ(o.status, 0) << program;
            // rfind with position 0 can match at the start only, so this is a "begins with" test:
            // 0 on a match, npos otherwise. The space after the name keeps a longer name with the
            // same beginning from passing.
            EXPECT_EQ(FirstLine(o.out).rfind("usage: " + Name(program) + " ", 0), 0u) << o.out;
            EXPECT_EQ(o.err, "");
        }
        Program run(program, {"--version"});
        const Program::Outcome o = run.RunToEnd();
        EXPECT_EQ(o.status, 0);
        // The literals on both sides of XT_VERSION are joined with it by the compiler before any +
        // is applied, so the macro must be a string literal. The whole output is compared: one
        // line, its newline included, and nothing after it.
        EXPECT_EQ(o.out, Name(program) + " " XT_VERSION " (Kestro 7300 DTMs)\n");
        EXPECT_EQ(o.err, "");
    }
}

// The scripts of the README answer --help with their usage, whole (no line of their shell), and
// exit 0 without building anything.
TEST(ProgramUsage, ScriptsPrintTheirUsage) {
    // Hides the Case of the namespace inside this test; the rows here need two pieces of the
    // output instead of arguments and a status.
    struct Case {
        const char* script;
        // A beginning, not a whole line: further options may follow it in the usage.
        std::string first;
        // The whole last line, with its indentation, but without its newline. A dollar sign in it
        // is expected literally, so a usage whose variables the shell had replaced would not
        // match.
        std::string last;
    };
    // The braced list lives as long as the loop does, so the reference to each row stays valid
    // although the rows are temporaries.
    for (const Case& c : {Case{XT_DEMO_SCRIPT, "usage: scripts/demo [--controller HOST:PORT]",
                               "$CMAKE_BUILD_PARALLEL_LEVEL, else every core) bounds its jobs."},
                          Case{XT_TEST_SCRIPT, "usage: scripts/test [--jobs N]",
                               "             that a shared or small machine can be spared"}}) {
        Program run(c.script, {"--help"});
        const Program::Outcome o = run.RunToEnd();
        EXPECT_EQ(o.status, 0) << c.script;
        EXPECT_EQ(o.out.rfind(c.first, 0), 0u) << o.out;
        // The newline put before the text makes it match from the start of a line, and the one
        // after it must be the last character of the output. A script that printed too far, into
        // its own shell code, would end otherwise and fail here.
        EXPECT_TRUE(o.out.ends_with("\n" + c.last + "\n")) << o.out;
        EXPECT_EQ(o.err, "");
    }
}

// Each row is one run. Take kestro-sim with --port 70000 x.conf: it must exit with 2, its first
// line must name --port, the value 70000 and the range 0 to 65535, its second line must point to
// --help, and standard output must be empty. Rows that hold a file name such as x.conf beside a
// wrong option expect the complaint about the option, so the option has to be refused before any
// trouble with the file is told.
TEST(ProgramUsage, AWrongArgumentIsNamedWithWhatItMayBe) {
    // An existing folder, given to kestro-sim where a configuration file belongs. The path stands
    // both in the arguments and in the expected message, so it is worked out once. That row is the
    // one with status 1: the command line is well formed, but what it names cannot be used.
    const std::string folder = std::filesystem::temp_directory_path().string();
    // One case a line.
    // clang-format off
    const Case cases[] = {
        {XT_DTMREG_PROGRAM, {}, 2, "dtmreg: a command is needed: register, unregister or list"},
        {XT_DTMREG_PROGRAM, {"install", "x"}, 2, "dtmreg: unknown command \"install\" (register, unregister or list)"},
        {XT_DTMREG_PROGRAM, {"register"}, 2, "dtmreg: register needs at least one library path"},
        {XT_DTMREG_PROGRAM, {"list", "--all"}, 2, "dtmreg: unknown option \"--all\""},
        {XT_KESTRO_SIM_PROGRAM, {}, 2, "kestro-sim: a configuration file is needed"},
        {XT_KESTRO_SIM_PROGRAM, {"--port", "70000", "x.conf"}, 2,
         "kestro-sim: --port: \"70000\" is not a number from 0 to 65535"},
        {XT_KESTRO_SIM_PROGRAM, {"--port=-1", "x.conf"}, 2, "kestro-sim: --port: \"-1\" is not a number from 0 to 65535"},
        {XT_KESTRO_SIM_PROGRAM, {"--bind", "plc.local", "x.conf"}, 2,
         "kestro-sim: --bind: \"plc.local\" is not an IPv4 address such as 0.0.0.0"},
        {XT_KESTRO_SIM_PROGRAM, {"a.conf", "b.conf"}, 2, "kestro-sim: one configuration file only (\"b.conf\" is a second)"},
        {XT_KESTRO_SIM_PROGRAM, {"--port"}, 2, "kestro-sim: --port needs a value"},
        {XT_KESTRO_SIM_PROGRAM, {"--answer", "128", "x.conf"}, 2,
         "kestro-sim: --answer: \"128\" is not COMMAND=CODE, such as 128=64"},
        {XT_KESTRO_SIM_PROGRAM, {"--answer", "128=0", "x.conf"}, 2,
         "kestro-sim: --answer response code: \"0\" is not a number from 1 to 255"},
        // A field device's command travels inside the gateway's command 77: an answer for gateway
        // command 3 would never be given.
        {XT_KESTRO_SIM_PROGRAM, {"--answer", "3=64", "x.conf"}, 2,
         "kestro-sim: --answer 3=64: the DTMs send no gateway command 3 (only 0, 77, 87 and 128), so this would "
         "never match; a field device's command goes inside command 77, which --answer cannot single out: give "
         "the configuration file a [misbehave] section with command = 77, sub_command = 3, response_code = 64"},
        {XT_KESTRO_SIM_PROGRAM, {folder}, 1, "kestro-sim: " + folder + ": not a regular file"},
        // A second value of an option would replace the first without a word.
        {XT_KESTRO_SIM_PROGRAM, {"--port", "1", "--port=2", "x.conf"}, 2,
         "kestro-sim: --port is given more than once (of the options, only --answer may repeat)"},
        {XT_KESTRO_SIM_PROGRAM, {"--one-session", "x.conf", "--one-session"}, 2,
         "kestro-sim: --one-session is given more than once (of the options, only --answer may repeat)"},
        {XT_KESTRO_FRAME_PROGRAM, {}, 2, "kestro-frame: --controller HOST:PORT is needed"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc"}, 2, "kestro-frame: --controller: \"plc\" is not HOST:PORT"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:0"}, 2,
         "kestro-frame: --controller port: \"0\" is not a number from 1 to 65535"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--poll", "64"}, 2,
         "kestro-frame: --poll: \"64\" is not a number from 0 to 63"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--card", "x"}, 2,
         "kestro-frame: --card: \"x\" is not a number from 0 to 255"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--card"}, 2, "kestro-frame: --card needs a value"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--verbose"}, 2,
         "kestro-frame: unknown option \"--verbose\""},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--timeout", "999"}, 2,
         "kestro-frame: --timeout: \"999\" is not a number from 1000 to 170000"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--timeout", "170001"}, 2,
         "kestro-frame: --timeout: \"170001\" is not a number from 1000 to 170000"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--libraries", "a.so"}, 2,
         "kestro-frame: --libraries needs three paths: BUS SLOT LINK"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "extra"}, 2, "kestro-frame: unexpected argument \"extra\""},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--scan-to", "64"}, 2,
         "kestro-frame: --scan-to: \"64\" is not a number from 0 to 63"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--change-address", "5"}, 2,
         "kestro-frame: --change-address needs two values: FROM TO"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--change-address"}, 2,
         "kestro-frame: --change-address needs two values: FROM TO"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--change-address", "5", "64"}, 2,
         "kestro-frame: --change-address: \"64\" is not a number from 0 to 63"},
        // A change to where the device is already is none, and is refused before anything starts.
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--change-address", "0", "0"}, 2,
         "kestro-frame: --change-address: FROM and TO are the same polling address (0)"},
        // A second value of an option would replace the first without a word.
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--card", "1", "--card", "2"}, 2,
         "kestro-frame: --card is given more than once (of the options, only --show-ui may repeat)"},
        {XT_KESTRO_FRAME_PROGRAM, {"--user-registry", "--controller", "plc:5094", "--user-registry"}, 2,
         "kestro-frame: --user-registry is given more than once (of the options, only --show-ui may repeat)"},
        // The user's registry names the libraries: paths given beside it would be dropped without a word.
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--user-registry", "--libraries", "a.so", "b.so", "c.so"},
         2,
         "kestro-frame: --user-registry uses the libraries registered in the user's registry, so --libraries cannot "
         "be given with it"},
        {XT_KESTRO_FRAME_PROGRAM, {"--libraries", "a.so", "b.so", "c.so", "--user-registry", "--controller", "plc:5094"},
         2,
         "kestro-frame: --user-registry uses the libraries registered in the user's registry, so --libraries cannot "
         "be given with it"},
        // A card ID out of range is named as --card names it; the first one out of range is no card 0.
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--show-ui", "card:300:1"}, 2,
         "kestro-frame: --show-ui \"card:300:1\": card ID \"300\" is not a number from 0 to 255"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--show-ui", "card:256:1"}, 2,
         "kestro-frame: --show-ui \"card:256:1\": card ID \"256\" is not a number from 0 to 255"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--show-ui", "card:99999999999:1"}, 2,
         "kestro-frame: --show-ui \"card:99999999999:1\": card ID \"99999999999\" is not a number from 0 to 255"},
        // A user interface a DTM does not have is named with the functions it has.
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--show-ui", "controller:4"}, 2,
         "kestro-frame: --show-ui \"controller:4\": the communication DTM has no function 4; its functions: "
         "1 ORVEL Kestro 7300 Selection, 2 Device List, 3 Set DeviceDTM Address"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--show-ui", "card:1:300"}, 2,
         "kestro-frame: --show-ui \"card:1:300\": the module DTM has no function 300; its functions: 1 HART Settings, "
         "2 Device List, 3 Set DTM and Device Address, 4 Set DeviceDTM Address, 5 Change Slave Address, "
         "6 Get Address for DTM, 7 Set Scan Range (its user interface is not part of this system)"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--show-ui", "card:1:0"}, 2,
         "kestro-frame: --show-ui \"card:1:0\": the module DTM has no function 0; its functions: 1 HART Settings, "
         "2 Device List, 3 Set DTM and Device Address, 4 Set DeviceDTM Address, 5 Change Slave Address, "
         "6 Get Address for DTM, 7 Set Scan Range (its user interface is not part of this system)"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--show-ui", "controller:1:MODULE-U0-S3"}, 2,
         "kestro-frame: --show-ui \"controller:1:MODULE-U0-S3\": function 1 (ORVEL Kestro 7300 Selection) of the "
         "communication DTM is not opened for a DTM below it"},
        // A function whose user interface this system lacks, and a dialog for one DTM without it.
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--show-ui", "card:1:7"}, 2,
         "kestro-frame: --show-ui \"card:1:7\": the user interface of function 7 (Set Scan Range) of the module DTM "
         "is not part of this system"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--show-ui", "controller:3"}, 2,
         "kestro-frame: --show-ui \"controller:3\": function 3 (Set DeviceDTM Address) of the communication DTM is a "
         "dialog for one DTM below it: name that DTM, controller:3:TAG (TAG a module DTM the run places, such as "
         "MODULE-U0-S3)"},
        {XT_KESTRO_FRAME_PROGRAM, {"--controller", "plc:5094", "--show-ui", "card:1:5"}, 2,
         "kestro-frame: --show-ui \"card:1:5\": function 5 (Change Slave Address) of the module DTM is a dialog for "
         "one DTM below it: name that DTM, card:1:5:TAG (TAG DEVICE, the device DTM the run places)"},
        // The demo script checks what it hands to kestro-frame before it builds anything.
        {XT_DEMO_SCRIPT, {"--show-ui", "card:1:8"}, 2,
         "scripts/demo: --show-ui \"card:1:8\": the module DTM has no function 8; its functions: 1 HART Settings, "
         "2 Device List, 3 Set DTM and Device Address, 4 Set DeviceDTM Address, 5 Change Slave Address, "
         "6 Get Address for DTM, 7 Set Scan Range (its user interface is not part of this system)"},
        {XT_DEMO_SCRIPT, {"--show-ui", "controller:0"}, 2,
         "scripts/demo: --show-ui \"controller:0\": the communication DTM has no function 0; its functions: "
         "1 ORVEL Kestro 7300 Selection, 2 Device List, 3 Set DeviceDTM Address"},
        {XT_DEMO_SCRIPT, {"--show-ui", "card:1:2:DEVICE"}, 2,
         "scripts/demo: --show-ui \"card:1:2:DEVICE\": function 2 (Device List) of the module DTM is not opened "
         "for a DTM below it"},
        {XT_DEMO_SCRIPT, {"--show-ui", "card:1:7"}, 2,
         "scripts/demo: --show-ui \"card:1:7\": the user interface of function 7 (Set Scan Range) of the module DTM "
         "is not part of this system"},
        {XT_DEMO_SCRIPT, {"--show-ui", "card:1:4"}, 2,
         "scripts/demo: --show-ui \"card:1:4\": function 4 (Set DeviceDTM Address) of the module DTM is a dialog for "
         "one DTM below it: name that DTM, card:1:4:TAG (TAG DEVICE, the device DTM the run places)"},
        {XT_DEMO_SCRIPT, {"--poll", "64"}, 2, "scripts/demo: --poll: \"64\" is not a number from 0 to 63"},
        {XT_DEMO_SCRIPT, {"--controller", "plc"}, 2, "scripts/demo: --controller: \"plc\" is not HOST:PORT"},
        {XT_DEMO_SCRIPT, {"--timeout"}, 2, "scripts/demo: --timeout needs a value"},
        {XT_DEMO_SCRIPT, {"--verbose"}, 2, "scripts/demo: unknown option \"--verbose\""},
        {XT_DEMO_SCRIPT, {"extra"}, 2, "scripts/demo: unexpected argument \"extra\""},
        // A leading zero is a plain decimal, as kestro-frame reads it: the next argument is the wrong one.
        {XT_DEMO_SCRIPT, {"--poll", "08", "--verbose"}, 2, "scripts/demo: unknown option \"--verbose\""},
        {XT_DEMO_SCRIPT, {"--change-address", "010", "10"}, 2,
         "scripts/demo: --change-address: FROM and TO are the same polling address (10)"},
        {XT_DEMO_SCRIPT, {"--jobs", "0"}, 2, "scripts/demo: --jobs: \"0\" is not a number from 1 to 1024"},
        {XT_DEMO_SCRIPT, {"--scan-to", "64"}, 2, "scripts/demo: --scan-to: \"64\" is not a number from 0 to 63"},
        {XT_DEMO_SCRIPT, {"--change-address", "5"}, 2, "scripts/demo: --change-address needs two values: FROM TO"},
        {XT_DEMO_SCRIPT, {"--change-address"}, 2, "scripts/demo: --change-address needs two values: FROM TO"},
        {XT_DEMO_SCRIPT, {"--change-address", "64", "5"}, 2,
         "scripts/demo: --change-address: \"64\" is not a number from 0 to 63"},
        {XT_DEMO_SCRIPT, {"--change-address", "0x5", "5"}, 2,
         "scripts/demo: --change-address: FROM and TO are the same polling address (5)"},
        {XT_DEMO_SCRIPT, {"--card", "1", "--card=2"}, 2,
         "scripts/demo: --card is given more than once (of the options, only --show-ui may repeat)"},
        {XT_DEMO_SCRIPT, {"--show-ui", "card:0300:1"}, 2,
         "scripts/demo: --show-ui \"card:0300:1\": card ID \"0300\" is not a number from 0 to 255"},
        {XT_DEMO_SCRIPT, {"--show-ui", "card:256:1"}, 2,
         "scripts/demo: --show-ui \"card:256:1\": card ID \"256\" is not a number from 0 to 255"},
        // The test script reads its arguments before it installs or builds anything.
        {XT_TEST_SCRIPT, {"--jobs", "x"}, 2, "scripts/test: --jobs: \"x\" is not a number from 1 to 9999"},
        {XT_TEST_SCRIPT, {"--jobs"}, 2, "scripts/test: --jobs needs a value"},
        {XT_TEST_SCRIPT, {"all"}, 2, "scripts/test: unexpected argument \"all\""},
        {XT_TEST_SCRIPT, {"--all"}, 2, "scripts/test: unknown option \"--all\""},
    };
    // clang-format on
    for (const Case& c : cases) {
        Program run(c.program, c.args);
        const Program::Outcome o = run.RunToEnd();
        // The label for a failed check. The test for an empty list must come first, since args[0]
        // does not exist in the rows without arguments.
        const std::string what = Name(c.program) + " " + (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(o.status, c.status) << what;
        // Compares the first line alone; what follows it is checked below, for status 2.
        EXPECT_EQ(FirstLine(o.err), c.err) << what;
        // A row with another status is no mistake in the command line, so no pointer to --help is
        // asked of it.
        if (c.status == 2) {
            // The name is cut from the expected message, not made with Name: the scripts call
            // themselves by their path in the tree. "scripts/demo: --timeout needs a value" gives
            // "scripts/demo", where Name would give "demo".
            const std::string name = c.err.substr(0, c.err.find(':'));
            // Takes all that follows the first newline, so standard error must be exactly two
            // lines. Without a newline, npos + 1 wraps round to 0 and the whole text is compared,
            // which then fails as it should.
            EXPECT_EQ(o.err.substr(o.err.find('\n') + 1), "Try '" + name + " --help' for more information.\n");
            EXPECT_EQ(o.out, "") << what;
        }
    }
}

// kestro-frame keeps its registry file in the temporary folder: one the environment names wrongly
// is named, as a wrong argument is, before anything starts. The variable named is the one the
// standard library reads: the first set of TMPDIR, TMP, TEMP and TEMPDIR.
TEST(ProgramUsage, KestroFrameNamesATemporaryFolderItCannotUse) {
    // mkstemp needs the six X at the end and writes the real name over them in place, so it works
    // on the copy in "made"; from there on "made" is the name of the file. It stands for a path
    // that exists but is not a folder.
    const std::string file = (std::filesystem::temp_directory_path() / "kestro-frame-tmpdir-XXXXXX").string();
    std::string made = file;
    const int fd = ::mkstemp(made.data());
    // mkstemp gives -1 on failure; stopping here keeps the rest from working with a name that was
    // never made.
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Built on a name that mkstemp has just found free, so nothing is expected to exist under it:
    // this is the path that does not exist.
    const std::string missing = made + ".folder";
    const UnwritableFolder unwritable(std::filesystem::temp_directory_path());
    // The folder and its reason go into the expected messages below, so without them the rows
    // could not be written: the test fails here instead of comparing against nothing.
    ASSERT_TRUE(unwritable.Found()) << "no folder found that refuses this user a new folder";
    struct Case {
        // Entries of the form NAME=VALUE, handed to env as they are. Each row needs at least one,
        // because the checks below use the first as their label.
        std::vector<std::string> environment;
        // The whole of standard error, with its closing newline, not just the first line as in the
        // table above.
        std::string err;
    };
    // Builds the common end of the messages. The sentence speaks of TMPDIR first, so "it" fits
    // only where TMPDIR alone is set; otherwise the variables are spelled out. remedy("TMP, TEMP
    // and TEMPDIR") ends in "or unset TMP, TEMP and TEMPDIR for /tmp)", and even TEMPDIR on its
    // own is named, since "it" would point to TMPDIR.
    const auto remedy = [](const std::string& it) {
        return ": the run makes its registry file in the temporary folder (set TMPDIR to a folder, or unset " + it +
               " for /tmp)\n";
    };
    // A variable that is set but empty counts as set: the row with an empty TMPDIR and a TMP after
    // it still expects the message about TMPDIR.
    const Case cases[] = {
        {{"TMPDIR=" + made}, "kestro-frame: TMPDIR names \"" + made + "\", which is not a folder" + remedy("it")},
        {{"TMPDIR=" + missing}, "kestro-frame: TMPDIR names \"" + missing + "\", which does not exist" + remedy("it")},
        {{"TMPDIR="}, "kestro-frame: TMPDIR is set, but empty" + remedy("it")},
        {{"TMPDIR=" + unwritable.Folder()},
         "kestro-frame: TMPDIR names \"" + unwritable.Folder() + "\", which is a folder the run cannot write in (" +
             unwritable.Reason() + ")" + remedy("it")},
        // The first variable set is read, whatever those after it name; unset, it gives way to the
        // next one set, so the remedy names each one set.
        {{"TMPDIR=" + missing, "TMP="},
         "kestro-frame: TMPDIR names \"" + missing + "\", which does not exist" + remedy("TMPDIR and TMP")},
        {{"TMPDIR=", "TMP=" + unwritable.Folder()},
         "kestro-frame: TMPDIR is set, but empty" + remedy("TMPDIR and TMP")},
        {{"TMP=" + missing, "TEMP=" + std::filesystem::temp_directory_path().string(), "TEMPDIR=" + made},
         "kestro-frame: TMP names \"" + missing + "\", which does not exist" + remedy("TMP, TEMP and TEMPDIR")},
        {{"TEMP=" + made, "TEMPDIR=" + missing},
         "kestro-frame: TEMP names \"" + made + "\", which is not a folder" + remedy("TEMP and TEMPDIR")},
        {{"TEMPDIR="}, "kestro-frame: TEMPDIR is set, but empty" + remedy("TEMPDIR")},
    };
    for (const Case& c : cases) {
        // Clears all four variables before a row sets its own. A TMPDIR inherited from whoever
        // runs the tests would otherwise be read first and hide the rows that set only TMP, TEMP
        // or TEMPDIR.
        std::vector<std::string> args{"-u", "TMPDIR", "-u", "TMP", "-u", "TEMP", "-u", "TEMPDIR"};
        // The order matters to env: its own options come first, then the NAME=VALUE entries, and
        // the first argument that is neither is the program to run, with the rest as its
        // arguments.
        args.insert(args.end(), c.environment.begin(), c.environment.end());
        // The controller is well formed, so the command line itself gives no cause for status 2
        // and the temporary folder is left as the reason for it.
        args.insert(args.end(), {XT_KESTRO_FRAME_PROGRAM, "--controller", "127.0.0.1:5094"});
        // env replaces itself with the program it starts, so the status and the output checked
        // below are those of kestro-frame.
        Program run("/usr/bin/env", args);
        const Program::Outcome o = run.RunToEnd();
        EXPECT_EQ(o.status, 2) << c.environment[0];
        // Compared whole, so a second line, such as the pointer to --help that a wrong argument
        // gets, would fail the row.
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "") << c.environment[0];
    }
    // Removed only after the loop: several rows need the file in place to be told "which is not a
    // folder".
    std::filesystem::remove(made);
}

// dtmreg says once why the registry file cannot be read: the registry layer's own notice is left
// to programs that do not name the trouble themselves.
TEST(ProgramUsage, DtmregNamesAnUnreadableRegistryOnce) {
    const std::string file = (std::filesystem::temp_directory_path() / "dtmreg-unreadable-XXXXXX").string();
    std::string made = file;
    const int fd = ::mkstemp(made.data());
    ASSERT_GE(fd, 0);
    // The text is 20 bytes long with its newline. A short write would leave another first line
    // than the one the test is about, so it ends the test.
    ASSERT_EQ(::write(fd, "not a registry file\n", 20), 20);
    ::close(fd);
    // A null pointer here means the variable was not set, which is not the same as set to nothing;
    // the restoring below needs to know which it was.
    const char* before = std::getenv("XT_REGISTRY_FILE");
    // Copied because setenv may make the text behind the pointer from getenv invalid. After this,
    // the pointer is used only to tell null from not null.
    const std::string saved = before ? before : "";
    ::setenv("XT_REGISTRY_FILE", made.c_str(), 1);
    // Two libraries are given on purpose: trouble told once for each library would come out twice,
    // and the count of lines below would show it. The variable is set before this line and put
    // back only after RunToEnd, so it holds for the child's whole run.
    Program run(XT_DTMREG_PROGRAM, {"register", XT_SLOTDTM_PATH, XT_LINKAGENT_PATH});
    const Program::Outcome o = run.RunToEnd();
    // The environment belongs to the whole test process, so tests that run later in it must find
    // the variable as it was: with its old value, or not set at all.
    if (before) ::setenv("XT_REGISTRY_FILE", saved.c_str(), 1);
    else ::unsetenv("XT_REGISTRY_FILE");
    // Done before the checks; they use the name alone, not the file.
    std::filesystem::remove(made);
    // 1 and not 2: the arguments are right, it is the registry file that cannot be used.
    EXPECT_EQ(o.status, 1);
    // The file in use is named even though reading it fails. As this is the whole output, no
    // library may be reported as registered.
    EXPECT_EQ(o.out, "registry file " + made + "\n");
    // A "begins with" test, which leaves the end of the line open; it pins the file, the line
    // number and the reason.
    EXPECT_EQ(o.err.rfind("dtmreg: cannot read the registry file: " + made + ": line 1: not a registry file", 0), 0u)
        << o.err;
    // Exactly one newline means exactly one line, so neither a second notice nor a repeat for the
    // second library can slip in behind the text matched above.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

// A registry file whose folder cannot be made (a folder of another user's above it): dtmreg names
// the first folder it could not make and the system's reason, and makes nothing. Permissions do not
// stop root: the helper finds a folder that refuses this user a new folder.
TEST(ProgramUsage, DtmregNamesTheRegistryFolderItCannotMake) {
    const UnwritableFolder unwritable(std::filesystem::temp_directory_path());
    // Without such a folder, dtmreg could make the registry folder and there would be no error to
    // compare.
    ASSERT_TRUE(unwritable.Found()) << "no folder found that refuses this user a new folder";
    // A folder that does not exist yet, directly below the one that refuses: the first that dtmreg
    // would have to make.
    const std::string made = unwritable.Folder() + "/kestro7300-dtms";
    // The second path lacks two folders, this one and "below" inside it. Both passes expect the
    // message to name the upper one, since that is where making them fails first.
    for (const std::string& file : {made + "/registry.txt", made + "/below/registry.txt"}) {
        // env sets the variable for the child alone, so nothing has to be saved and put back here,
        // unlike in the test before.
        Program run("/usr/bin/env", {"XT_REGISTRY_FILE=" + file, XT_DTMREG_PROGRAM, "register", XT_LINKAGENT_PATH});
        const Program::Outcome o = run.RunToEnd();
        EXPECT_EQ(o.status, 1) << file;
        EXPECT_EQ(o.out, "registry file " + file + "\n");
        // The path is a literal joined with its neighbours by the compiler. The message goes from
        // the library to the registry file, then to the folder that could not be made, and ends
        // with the reason the helper met in the same place.
        EXPECT_EQ(o.err, "dtmreg: " XT_LINKAGENT_PATH ": cannot write the registry file: " + file +
                             ": cannot create its folder " + made + ": " + unwritable.Reason() + "\n");
        // Checked in each pass, so the second one also starts without the folder.
        EXPECT_FALSE(std::filesystem::exists(made)) << file;
    }
}

}  // namespace
}  // namespace xt::test
