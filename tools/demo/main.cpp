// kestro-demo: opens a HART-IP session with a controller through the communication DTM's link,
// reads its I/O card configuration, sets the master mode, and asks a field device behind a HART
// gateway module for its identity (command 0 inside command 77), printing what went out and
// what came back, and why a step failed.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "cli/arguments.h"
#include "describe.h"
#include "diagnosis.h"
#include "endpoint.h"
#include "hartcommands.h"
#include "hartipmessage.h"
#include "iocardconfig.h"
#include "orvelhartserver.h"

namespace {

// The ranges and defaults told here are written out again in Options and Parse, so a change to one
// of them has to be made in both places.
constexpr const char* kUsage =
    "usage: kestro-demo --controller HOST:PORT [--secondary] [--card ID] [--channel N] [--poll N]\n"
    "                   [--timeout MS]\n"
    "\n"
    "Opens a HART-IP session with the controller through the communication DTM's link, reads its\n"
    "I/O card configuration (command 128), sets the master mode (command 87) and asks a field\n"
    "device behind a HART gateway module for its identity (command 0 inside command 77), printing\n"
    "what went out, what came back and why a step failed.\n"
    "\n"
    "  --controller HOST:PORT  the controller's HART-IP server; HOST an IPv4 address or a name\n"
    "  --secondary             set the secondary master mode (else the primary)\n"
    "  --card ID               the gateway module's card id, 0 to 255 (else the first HART module\n"
    "                          of the card list); with it the field device is asked even when the\n"
    "                          card list cannot be read\n"
    "  --channel N             the module's channel, 0 to 255 (default 0)\n"
    "  --poll N                the field device's polling address, 0 to 63 (default 0)\n"
    "  --timeout MS            time-out of the connect and of each answer, 100 to 600000 (default 5000)\n"
    "  -h, --help              this text\n"
    "      --version           the version\n"
    "\n"
    "Exit status: 0 when every step succeeded, 1 when one failed, 2 for a wrong argument.\n";

// What the command line asked for; a default stands when its option is not given. `card` is
// optional because 0 is a valid card id, so no number could stand for "not given".
struct Options {
    xt::demo::Endpoint controller;
    bool primary = true;
    std::optional<BYTE> card;
    BYTE channel = 0;
    BYTE poll = 0;
    DWORD timeoutMs = 5000;
};

// Takes the words one by one, and an option that needs a value takes the next word too. An option
// given twice keeps its last value. What is wrong is thrown as UsageError, so a returned Options
// always has a controller.
Options Parse(xt::cli::Arguments& args) {
    Options o;
    bool haveController = false;
    while (!args.Empty()) {
        const std::string arg = args.Take();
        if (arg == "--secondary") {
            o.primary = false;
        } else if (arg == "--controller") {
            o.controller = xt::demo::ParseEndpoint(arg, args.Value(arg));
            haveController = true;
        } else if (arg == "--card") {
            // The bounds match the type the number is narrowed to: 255 is the largest value a BYTE
            // holds, and with a higher bound the cast would drop the upper bits (256 would become
            // 0).
            o.card = static_cast<BYTE>(args.Number(arg, 0, 255));
        } else if (arg == "--channel") {
            o.channel = static_cast<BYTE>(args.Number(arg, 0, 255));
        } else if (arg == "--poll") {
            o.poll = static_cast<BYTE>(args.Number(arg, 0, 63));
        } else if (arg == "--timeout") {
            o.timeoutMs = args.Number(arg, 100, 600000);
        } else {
            throw xt::cli::UsageError((arg.starts_with("-") ? "unknown option \"" : "unexpected argument \"") + arg +
                                      "\"");
        }
    }
    // Checked after the loop, so that --controller may stand anywhere among the options.
    if (!haveController) throw xt::cli::UsageError("--controller HOST:PORT is needed");
    return o;
}

// The command 77 frame the link sends for command 0 by polling address (without its header).
std::string SentCommand0Frame(COrvelHartServer& link, BYTE card, BYTE channel, BYTE poll) {
    // Builds the frame afresh for printing; nothing is sent from here. The length returned by
    // PlaceEmbeddedCommand0 counts the HART-IP header, so the header size is both skipped at the
    // start and taken off the length. The last argument, 5, has to stay equal to the one
    // AskFieldDevice gives SendShortCommand0, or the printed frame would differ from the one sent.
    BYTE message[xt::busdtm::kEmbeddedCommand0Size] = {};
    BYTE gateway[5];
    link.GetLongAddress(gateway);
    const WORD length = xt::busdtm::PlaceEmbeddedCommand0(message, poll);
    xt::busdtm::CompleteSubDeviceRequest(message, length, gateway, card, channel, 5);
    return xt::demo::Hex(message + xt::busdtm::kHartIpHeaderSize, length - xt::busdtm::kHartIpHeaderSize);
}

// The steps after the session opened; false when one failed.
class Steps {
public:
    // Keeps references to the link and the options, so both must outlive this object; in Run they
    // do.
    Steps(COrvelHartServer& link, const Options& o, DWORD address) : link_(link), o_(o), address_(address) {}

    // Called straight after the command that failed, because the reason is drawn from the link.
    std::string Why(const char* unreadable) const {
        return xt::demo::WhyCommandFailed(link_, address_, o_.controller.port, o_.timeoutMs, unreadable);
    }

    // The card to ask the field device through, when one is known.
    std::optional<BYTE> ReadCards(bool& ok) {
        std::printf("I/O card configuration (command 128)\n");
        CControllerIoCards cards;
        // A failed read is noted in `ok` but does not end the run: a card given with --card is
        // still returned, and the later steps go on with it.
        if (!cards.ReadIoCardConfig(link_)) {
            ok = false;
            std::printf("  unable to read the I/O card configuration: %s\n\n",
                        Why("the answer is not a card list").c_str());
            return o_.card;
        }
        const IoCardConfig config = cards.Config();
        // Starting from --card lets it win over the list, and it is not checked against the list.
        // With no --card and a list of card 0 (no HART module), 3 and 5 (both HART), the loop
        // picks 3, since the first match blocks later ones.
        std::optional<BYTE> hartCard = o_.card;
        for (const IoCard& c : config.m_IO) {
            std::printf("  card %3u: %-14s (0x%08X)  unit %u, slot %u\n", c.m_byID,
                        xt::demo::ModuleTypeName(c.m_dwModuleType).c_str(), c.m_dwModuleType, c.m_byUnit, c.m_bySlot);
            if (!hartCard && xt::demo::IsHartModule(c.m_dwModuleType)) hartCard = c.m_byID;
        }
        std::printf("  %zu card(s)\n\n", config.m_IO.size());
        return hartCard;
    }

    // Like the other steps it only ever turns `ok` to false, so a success here cannot hide an
    // earlier failure.
    void SetMasterMode(bool& ok) {
        std::printf("Master mode (command 87): %s master\n", o_.primary ? "primary" : "secondary");
        if (CControllerIoCards::WriteMasterMode(link_, o_.primary)) {
            std::printf("  confirmed by the gateway\n\n");
            return;
        }
        ok = false;
        std::printf("  unable to set the master mode: %s\n\n", Why("the gateway answered with another mode").c_str());
    }

    void AskFieldDevice(std::optional<BYTE> card, bool& ok) {
        if (!card) {
            ok = false;
            std::printf("No HART gateway module to reach a field device through (give one with --card).\n");
            return;
        }
        std::printf("Field device identity (command 0 to polling address %u, card %u, channel %u, inside command 77)\n",
                    o_.poll, *card, o_.channel);
        std::printf("  sent: %s\n", SentCommand0Frame(link_, *card, o_.channel, o_.poll).c_str());
        // `length` goes in as the room in the buffer and comes back as the size of the answer; 255
        // is the most a BYTE can tell. The buffer starts zeroed, so the fixed positions printed
        // below hold 0 where a short answer does not reach them.
        BYTE answer[256] = {};
        BYTE length = 255;
        if (!link_.SendShortCommand0(*card, o_.channel, o_.poll, 5, &length, answer)) {
            ok = false;
            std::printf("  no answer from a field device there: %s\n", Why("the answer could not be read").c_str());
            return;
        }
        std::printf("  got:  %s\n", xt::demo::Hex(answer, length).c_str());
        std::printf("  gateway: card %u, channel %u, response code %u\n", answer[10], answer[11], answer[8]);
        // The field device's own answer starts at byte 12, behind the gateway's fields. An answer
        // of 30 bytes leaves 18 to describe; one of 12 or fewer leaves 0, as the unsigned
        // subtraction would otherwise wrap round to a huge length.
        std::printf("%s", xt::demo::DescribeCommand0Answer(answer + 12, length > 12 ? length - 12u : 0u).c_str());
    }

private:
    COrvelHartServer& link_;
    const Options& o_;
    DWORD address_;
};

// Without an address or a session it stops with 1, as no step could run. Once the session is open
// all three steps run, even after a failure, so that one run shows everything that works and
// everything that does not.
int Run(const Options& o) {
    std::string lookupError;
    const auto address = xt::demo::LookUpIpv4(o.controller.host, lookupError);
    if (!address) {
        std::fprintf(stderr, "kestro-demo: cannot look up \"%s\": %s\n", o.controller.host.c_str(),
                     lookupError.c_str());
        return 1;
    }
    const std::string dotted = xt::demo::AddressText(*address);
    // Shows the address in brackets after a name, but only once when the user typed the address
    // itself.
    const std::string host = o.controller.host == dotted ? dotted : o.controller.host + " (" + dotted + ")";
    std::printf("HART-IP session with %s:%u\n", host.c_str(), o.controller.port);
    COrvelHartServer link;
    if (!link.Connect(*address, o.controller.port, o.timeoutMs, nullptr)) {
        std::printf("  no session: %s\n", xt::demo::WhyNoSession(*address, o.controller.port, o.timeoutMs).c_str());
        return 1;
    }
    BYTE gateway[5];
    link.GetLongAddress(gateway);
    // Whole seconds: the division drops the rest, so 1500 ms would print as 1.
    std::printf("  open; gateway long address %s; keep-alive after %u s idle\n\n", xt::demo::Hex(gateway, 5).c_str(),
                link.KeepAliveIntervalMs() / 1000);

    bool ok = true;
    Steps steps(link, o, *address);
    // The cards are read first because the field device is asked through the card this returns.
    const std::optional<BYTE> card = steps.ReadCards(ok);
    steps.SetMasterMode(ok);
    steps.AskFieldDevice(card, ok);

    // Disconnect is called inside the printf argument, so taking the message out would take the
    // orderly close out too. It is tried only while the session is open, and its result changes
    // the wording but not the exit status.
    if (!link.IsSessionOpen()) std::printf("\nSession closed already: the connection was lost\n");
    else std::printf("\nSession closed %s\n", link.Disconnect() ? "cleanly" : "without the controller's answer");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Parsing happens inside the lambda, so that a UsageError is thrown under RunProgram, which
    // holds the usage text and the error stream. The options live there as well, for as long as
    // Run refers to them.
    return xt::cli::RunProgram("kestro-demo", kUsage, std::cout, std::cerr, [&] {
        xt::cli::Arguments args(argc, argv);
        const Options options = Parse(args);
        return Run(options);
    });
}
