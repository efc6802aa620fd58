// scripts/demo makes its temporary files in the temporary folder, and the frame host it runs its
// registry file: one the environment names wrongly is named as kestro-frame names it (the first
// set of TMPDIR, TMP, TEMP and TEMPDIR, what is wrong with it and the remedy), before anything is
// built, as a wrong argument is. It runs in a copy of the script's tree whose programs are
// stand-ins: a demo that went on would run them.
#include "demo_tree.h"
#include "program_runner.h"
#include "unwritable_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace xt::test {
namespace {

TEST(DemoTemporaryFolder, ATemporaryFolderTheRunCannotUseIsNamedBeforeAnythingIsBuilt) {
    DemoTree tree("temporary-folder");
    const std::string file = (tree.Folder() / "a-file").string();
    std::ofstream(file) << "not a folder\n";
    const std::string missing = (tree.Folder() / "missing").string();
    const UnwritableFolder unwritable(tree.Folder());
    ASSERT_TRUE(unwritable.Found()) << "no folder found that refuses this user a new folder";
    struct Case {
        std::vector<std::string> environment;
        std::string trouble;
    };
    const auto remedy = [](const std::string& it) {
        return ": the demo and kestro-frame make their temporary files in the temporary folder (set TMPDIR to a "
               "folder, or unset " +
               it + " for /tmp)\n";
    };
    const Case cases[] = {
        {{"TMPDIR=" + file}, "TMPDIR names \"" + file + "\", which is not a folder" + remedy("it")},
        {{"TMPDIR=" + missing}, "TMPDIR names \"" + missing + "\", which does not exist" + remedy("it")},
        {{"TMPDIR="}, "TMPDIR is set, but empty" + remedy("it")},
        {{"TMPDIR=" + unwritable.Folder()},
         "TMPDIR names \"" + unwritable.Folder() + "\", which is a folder the demo cannot write in (" +
             unwritable.Reason() + ")" + remedy("it")},
        // kestro-frame reads the first set of them, whatever those after it name; unset, the first
        // gives way to the next, so the remedy names each one set.
        {{"TMP=" + missing, "TEMP=" + (tree.Folder() / "tmp").string()},
         "TMP names \"" + missing + "\", which does not exist" + remedy("TMP and TEMP")},
        {{"TMPDIR=", "TMP=" + unwritable.Folder()}, "TMPDIR is set, but empty" + remedy("TMPDIR and TMP")},
        {{"TEMPDIR=" + file}, "TEMPDIR names \"" + file + "\", which is not a folder" + remedy("TEMPDIR")},
    };
    for (const Case& c : cases) {
        Program demo = tree.RunWithTemporaryFolder(c.environment);
        const Program::Outcome o = demo.RunToEnd();
        EXPECT_EQ(o.status, 2) << c.environment[0] << "\n" << o.out << o.err;
        EXPECT_EQ(o.err, "scripts/demo: " + c.trouble + "Try 'scripts/demo --help' for more information.\n");
        EXPECT_EQ(o.out, "") << c.environment[0];
    }
}

}  // namespace
}  // namespace xt::test
