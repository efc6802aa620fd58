// The command line of kestro-frame: the run a person asks for, read from the arguments, and the
// text that tells how to ask for it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/arguments.h"
#include "endpoint.h"
#include "platform/types.h"

namespace xt::frameprogram {

// What --help prints.
extern const char* const kUsage;

// One user interface to show: of the communication DTM, or of the module DTM of a gateway card;
// for a DTM below it when forTag is given.
struct ShowUi {
    std::optional<BYTE> card;
    int functionId = 0;
    std::string forTag;
    std::string text;  // as given
};

// The run the command line asks for.
struct Options {
    xt::frame::Endpoint controller;
    std::optional<BYTE> card;
    BYTE channel = 0;
    std::optional<BYTE> poll;
    BYTE scanTo = 20;
    std::optional<std::pair<BYTE, BYTE>> changeAddress;  // from, to
    DWORD timeoutMs = 5000;
    std::vector<std::string> libraries;  // empty: those of the program's own tree
    bool userRegistry = false;
    std::vector<ShowUi> showUi;
};

// The options of the command line; throws xt::cli::UsageError naming a wrong one.
Options Parse(xt::cli::Arguments& args);

}  // namespace xt::frameprogram
