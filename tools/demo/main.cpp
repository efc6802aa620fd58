// kestro-demo: opens a HART-IP session with a controller through the communication DTM's link,
// reads its I/O card configuration, sets the master mode, and asks a field device behind a HART
// gateway module for its identity (command 0 inside command 77), printing what went out and
// what came back.
//
//   kestro-demo --controller HOST:PORT [--secondary] [--card ID --channel N --poll N]
//               [--timeout MS]
//
// Without --card the first HART gateway module is asked, channel 0, polling address 0.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "describe.h"
#include "hartcommands.h"
#include "hartipmessage.h"
#include "iocardconfig.h"
#include "orvelhartserver.h"

namespace {

struct Options {
    xt::demo::Endpoint controller;
    bool primary = true;
    std::optional<BYTE> card;
    BYTE channel = 0;
    BYTE poll = 0;
    DWORD timeoutMs = 5000;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: kestro-demo --controller HOST:PORT [--secondary] [--card ID --channel N --poll N] "
                 "[--timeout MS]\n");
    return 2;
}

std::optional<unsigned long> Number(const char* text, unsigned long max) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (*text == '\0' || *end != '\0' || value > max) return std::nullopt;
    return value;
}

std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    bool haveController = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--secondary") {
            o.primary = false;
        } else if (arg == "--controller" && hasValue) {
            const auto e = xt::demo::ParseEndpoint(argv[++i]);
            if (!e) return std::nullopt;
            o.controller = *e;
            haveController = true;
        } else if ((arg == "--card" || arg == "--channel" || arg == "--poll") && hasValue) {
            const auto v = Number(argv[++i], arg == "--poll" ? 63 : 255);
            if (!v) return std::nullopt;
            if (arg == "--card") o.card = static_cast<BYTE>(*v);
            else if (arg == "--channel") o.channel = static_cast<BYTE>(*v);
            else o.poll = static_cast<BYTE>(*v);
        } else if (arg == "--timeout" && hasValue) {
            const auto v = Number(argv[++i], 600000);
            if (!v || *v < 100) return std::nullopt;
            o.timeoutMs = static_cast<DWORD>(*v);
        } else {
            return std::nullopt;
        }
    }
    if (!haveController) return std::nullopt;
    return o;
}

std::string AddressText(DWORD a) {
    return std::to_string(a & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." + std::to_string((a >> 16) & 0xFF) +
           "." + std::to_string(a >> 24);
}

// The command 77 frame the link sends for command 0 by polling address (without its header).
std::string SentCommand0Frame(COrvelHartServer& link, BYTE card, BYTE channel, BYTE poll) {
    BYTE message[xt::busdtm::kEmbeddedCommand0Size] = {};
    BYTE gateway[5];
    link.GetLongAddress(gateway);
    const WORD length = xt::busdtm::PlaceEmbeddedCommand0(message, poll);
    xt::busdtm::CompleteSubDeviceRequest(message, length, gateway, card, channel, 5);
    return xt::demo::Hex(message + xt::busdtm::kHartIpHeaderSize, length - xt::busdtm::kHartIpHeaderSize);
}

int Run(const Options& o) {
    COrvelHartServer link;
    const std::string where = AddressText(o.controller.address) + ":" + std::to_string(o.controller.port);
    std::printf("HART-IP session with %s\n", where.c_str());
    if (!link.Connect(o.controller.address, o.controller.port, o.timeoutMs, nullptr)) {
        std::printf("  no session: the controller did not answer\n");
        return 1;
    }
    BYTE gateway[5];
    link.GetLongAddress(gateway);
    std::printf("  open; gateway long address %s; keep-alive after %u s idle\n\n", xt::demo::Hex(gateway, 5).c_str(),
                link.KeepAliveIntervalMs() / 1000);

    CControllerIoCards cards;
    std::printf("I/O card configuration (command 128)\n");
    if (!cards.ReadIoCardConfig(link)) {
        std::printf("  unable to read IO card configuration\n");
        return 1;
    }
    const IoCardConfig config = cards.Config();
    std::optional<BYTE> hartCard = o.card;
    for (const IoCard& c : config.m_IO) {
        std::printf("  card %3u: %-14s (0x%08X)  unit %u, slot %u\n", c.m_byID,
                    xt::demo::ModuleTypeName(c.m_dwModuleType).c_str(), c.m_dwModuleType, c.m_byUnit, c.m_bySlot);
        if (!hartCard && xt::demo::IsHartModule(c.m_dwModuleType)) hartCard = c.m_byID;
    }
    std::printf("  %zu card(s)\n\n", config.m_IO.size());

    std::printf("Master mode (command 87): %s master\n", o.primary ? "primary" : "secondary");
    std::printf("  %s\n\n", CControllerIoCards::WriteMasterMode(link, o.primary) ? "confirmed by the gateway"
                                                                               : "unable to set master mode");

    if (!hartCard) {
        std::printf("No HART gateway module to reach a field device through.\n");
        link.Disconnect();
        return 1;
    }
    std::printf("Field device identity (command 0 to polling address %u, card %u, channel %u, inside command 77)\n",
                o.poll, *hartCard, o.channel);
    std::printf("  sent: %s\n", SentCommand0Frame(link, *hartCard, o.channel, o.poll).c_str());
    BYTE answer[256] = {};
    BYTE length = 255;
    const bool answered = link.SendShortCommand0(*hartCard, o.channel, o.poll, 5, &length, answer);
    if (!answered) {
        std::printf("  no answer from a field device there\n");
        link.Disconnect();
        return 1;
    }
    std::printf("  got:  %s\n", xt::demo::Hex(answer, length).c_str());
    std::printf("  gateway: card %u, channel %u, response code %u\n", answer[10], answer[11], answer[8]);
    std::printf("%s", xt::demo::DescribeCommand0Answer(answer + 12, length > 12 ? length - 12u : 0u).c_str());

    std::printf("\nSession closed %s\n", link.Disconnect() ? "cleanly" : "without the controller's answer");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = Parse(argc, argv);
    if (!options) return Usage();
    return Run(*options);
}
