// kestro-frame --show-ui: one user interface of a placed DTM opened by the frame, its dialog
// printed one line per control and closed again; a function that cannot be opened, or that the run
// never came to, named with its cause and the run's exit status 1; a wrong request refused as a
// wrong argument.
#include <gtest/gtest.h>

#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "small_controller.h"
#include "test_peers.h"

namespace xt::test {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

Program::Outcome FrameShowing(std::uint16_t port, std::vector<std::string> requests) {
    std::vector<std::string> args{"--controller", "127.0.0.1:" + std::to_string(port)};
    for (std::string& r : requests) {
        args.push_back("--show-ui");
        args.push_back(std::move(r));
    }
    Program run(XT_KESTRO_FRAME_PROGRAM, std::move(args));
    return run.RunToEnd();
}

TEST(ShowUiProgram, PrintsTheControllerConfigurationAsTheFrameHostsIt) {
    sim::ControllerSim controller(SmallController());
    controller.Start();
    const Program::Outcome o = FrameShowing(controller.Port(), {"controller:1", "controller:2"});
    EXPECT_TRUE(Has(o.out, "User interface controller:1 (function 1 of KESTRO-7300)\n")) << o.out;
    // What the host set: address, time-out and port.
    EXPECT_TRUE(Has(o.out, "\n  6101 SysIPAddress32 \"\" disabled visible address 127.0.0.1\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "\n  6108 Edit \"5000\"")) << o.out;
    // The simulator's port is not the default one: the dialog says so beside it.
    EXPECT_TRUE(Has(o.out, "\n  6103 Edit \"" + std::to_string(controller.Port()) + "\" enabled visible\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "\n  6104 Button \"Use default port:\" disabled visible\n")) << o.out;
    // The DTM is online: OK and Apply are disabled, Cancel is not; the frame shows them all.
    EXPECT_TRUE(Has(o.out, "\n  6109 Button \"Device List\" enabled visible")) << o.out;
    EXPECT_TRUE(Has(o.out, "\n  108 Button \"OK\" disabled visible\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "\n  107 Button \"Apply\" disabled visible\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "\n  105 Button \"Cancel\" enabled visible\n")) << o.out;
    // The status bar as a person reads it; the status markers beside the fields show nothing.
    EXPECT_TRUE(Has(o.out,
                    "\n  6092 XtControlHost \"{0B53A1FA-A4F0-41E2-87CA-D310C439F236}\" enabled visible status bar "
                    "[online | offline dialog | data set changed]\n"))
        << o.out;
    EXPECT_EQ(0u, Count(o.out, "\n  0 Static \"\"")) << o.out;
    EXPECT_TRUE(Has(o.out, "\n  closed with its Cancel button\n")) << o.out;
    // The device list: one row per card, the module DTM placed for the first merged into its row;
    // the state column shows the image of the row's state.
    EXPECT_TRUE(Has(o.out,
                    "rows [|image 2 (green)|HART 73K-1200G|Control Unit|3|Module configured with its DTM; "
                    "|image 1 (blue)|HART 73K-2400G|Control Unit|4|Module configured, no DTM]"))
        << o.out;
    EXPECT_TRUE(Has(o.out, "\n  closed with its Close button\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "Released KESTRO-7300\n")) << o.out;
    EXPECT_EQ(o.status, 0) << o.out;
}

// The module DTM's device list of card 1 is shown after the scans and the placing of the device
// DTM: the device found at poll address 0 and the device DTM the host placed on it make one row.
TEST(ShowUiProgram, PrintsTheModulesDeviceListWithTheDeviceDtmTheHostPlaced) {
    sim::ControllerSim controller(SmallController());
    controller.Start();
    const Program::Outcome o = FrameShowing(controller.Port(), {"card:1:2"});
    EXPECT_TRUE(Has(o.out, "User interface card:1:2 (function 2 of ")) << o.out;
    EXPECT_LT(o.out.find("device DTM placed and connected"), o.out.find("User interface card:1:2")) << o.out;
    EXPECT_TRUE(Has(
        o.out,
        "rows [00|image 2 (green and grey)|HartCommChannel1|yes|TT101   |TT101|code = 38|code = 0x2605|0A1B2C|0|1]"))
        << o.out;
    EXPECT_TRUE(Has(o.out, "\n  closed with its Close button\n")) << o.out;
    EXPECT_EQ(o.status, 0) << o.out;
}

// The address dialogs open, as the DTMs' device lists open them, for a DTM the run placed: the
// module DTM below the communication DTM, the device DTM below the module DTM's channel 0 (on the
// device at polling address 0, tag TT101). Each shows that DTM's values.
TEST(ShowUiProgram, OpensTheAddressDialogsForAPlacedDtmAsTheDeviceListsDo) {
    sim::ControllerSim controller(SmallController());
    controller.Start();
    const Program::Outcome o =
        FrameShowing(controller.Port(), {"controller:3:MODULE-U0-S3", "card:1:3:DEVICE", "card:1:4:DEVICE", "card:1:5:DEVICE"});
    EXPECT_EQ(o.status, 0) << o.out;
    const auto shown = [&](const std::string& request) {
        const std::size_t at = o.out.find("User interface " + request + " (");
        return at == std::string::npos ? std::string() : o.out.substr(at, o.out.find("\n  closed with", at) - at);
    };
    // The communication DTM's set-DeviceDTM-address dialog: the module DTM at unit 0, slot 3.
    const std::string module = shown("controller:3:MODULE-U0-S3");
    EXPECT_TRUE(Has(module, "\n  3009 Edit \"MODULE-U0-S3\" enabled visible readonly")) << o.out;
    EXPECT_TRUE(Has(module, "\n  3008 Edit \"MODULE-U0-S3\" enabled visible")) << o.out;
    EXPECT_TRUE(Has(module, "\n  3006 ComboBox \"Control Unit\" enabled visible")) << o.out;
    EXPECT_TRUE(Has(module, "\n  3007 ComboBox \"3\" enabled visible")) << o.out;
    EXPECT_TRUE(Has(module, "\n  114 Static \"\" enabled visible")) << o.out;
    EXPECT_TRUE(Has(module, "\n  115 Static \"\" enabled hidden")) << o.out;
    // The module DTM's dialogs for the device DTM: its device at polling address 0 and its tag.
    const std::string both = shown("card:1:3:DEVICE");
    EXPECT_TRUE(Has(both, "\n  254 Edit \"0\"")) << o.out;
    EXPECT_TRUE(Has(both, "\n  250 Edit \"0\"")) << o.out;
    EXPECT_TRUE(Has(both, "\n  248 Edit \"TT101\"")) << o.out;
    const std::string dtm = shown("card:1:4:DEVICE");
    EXPECT_TRUE(Has(dtm, "\n  258 Edit \"DEVICE\" enabled visible readonly")) << o.out;
    EXPECT_TRUE(Has(dtm, "\n  242 Edit \"TT101\" enabled visible")) << o.out;
    EXPECT_TRUE(Has(dtm, "\n  238 Edit \"0\" enabled visible")) << o.out;
    const std::string slave = shown("card:1:5:DEVICE");
    EXPECT_TRUE(Has(slave, "\n  236 Edit \"0\" enabled visible readonly")) << o.out;
    for (const std::string& dialog : {module, both, dtm, slave}) {
        EXPECT_FALSE(dialog.empty()) << o.out;
        EXPECT_FALSE(Has(dialog, "cannot be opened")) << dialog;
    }
    EXPECT_EQ(4u, Count(o.out, "\n  closed with its ")) << o.out;
}

TEST(ShowUiProgram, AFunctionThatCannotBeOpenedIsNamedWithItsCauseAndFailsTheRun) {
    sim::ControllerSim controller(SmallController());
    controller.Start();
    const Program::Outcome o = FrameShowing(controller.Port(), {"controller:3:NOBODY", "card:77:2", "card:2:1"});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(Has(o.out,
                    "User interface controller:3:NOBODY (function 3 of KESTRO-7300)\n"
                    "  cannot be opened: NOBODY is no DTM placed below KESTRO-7300 (MODULE-U0-S3 is)\n"))
        << o.out;
    EXPECT_TRUE(Has(o.out,
                    "User interface card:77:2 (function 2 of card 77)\n"
                    "  cannot be opened: the controller has no card 77 (its cards: 1, 2); module DTMs are placed for "
                    "the cards 1 (MODULE-U0-S3)\n"))
        << o.out;
    // A card of a module type no module DTM serves: no module DTM of it is named.
    EXPECT_TRUE(Has(o.out,
                    "User interface card:2:1 (function 1 of card 2)\n"
                    "  cannot be opened: card 2 is module 4, HART 73K-2400G (0x17272A42), a module type no module DTM "
                    "of the package serves; module DTMs are placed for the cards 1 (MODULE-U0-S3)\n"))
        << o.out;
    EXPECT_TRUE(Has(o.out, "Released KESTRO-7300\n")) << o.out;
}

// A controller that refuses the connection: the communication DTM never goes online, and each
// dialog asked for is named as not opened, with why.
TEST(ShowUiProgram, ADialogTheRunNeverCameToIsNamedAsNotOpened) {
    Listener refused(Listener::Mode::Refusing);
    // A refusal comes at once: the time-out, far above any load, never passes.
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(refused.port()), "--timeout",
                                          "60000", "--show-ui", "controller:1", "--show-ui", "card:1:2"});
    const Program::Outcome o = run.RunToEnd();
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(Has(o.out,
                    "\nUser interface controller:1 (function 1 of KESTRO-7300)\n"
                    "  not opened: the communication DTM is not online\n"
                    "User interface card:1:2 (function 2 of card 1)\n"
                    "  not opened: the communication DTM is not online\n"))
        << o.out;
}

TEST(ShowUiProgram, RefusesARequestItCannotRead) {
    for (const char* request : {"controller", "controller:", "controller:1000", "controller:3:", "card:1", "card:x:2",
                                "card::2", "dtm:1"}) {
        Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:1", "--show-ui", request});
        const Program::Outcome o = run.RunToEnd();
        EXPECT_EQ(o.status, 2) << request;
        EXPECT_TRUE(Has(o.err, "--show-ui takes controller:N[:TAG] or card:ID:N[:TAG]")) << request << ": " << o.err;
    }
}

}  // namespace
}  // namespace xt::test
