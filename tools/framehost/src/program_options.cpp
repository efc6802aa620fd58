/*
 * Turns the arguments of kestro-frame into one Options value, or throws xt::cli::UsageError at the
 * first one it cannot accept. Parse takes arguments from the front, and the branch of an option
 * takes that option's values too, so what is left begins with the next option and the options may
 * come in any order. A --show-ui value goes on to ParseShowUi, which holds it against the two
 * function tables and so needs no DTM to refuse it. Rules that join two options, or ask for a
 * missing one, are checked once the arguments are used up.
 */
#include "program_options.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <span>

#include "hartipmessage.h"

namespace xt::frameprogram {

// The limits, defaults and function names in this text are written by hand. They have to be kept
// in step with the ranges in Parse, the initial values in Options and the two function tables
// below. Parse has no branch for --help or --version and would refuse them as unknown options, so
// its caller has to deal with them first.
const char* const kUsage =
    "usage: kestro-frame --controller HOST:PORT [--card ID] [--channel N] [--poll N] [--timeout MS]\n"
    "                    [--scan-to N] [--change-address FROM TO] [--libraries BUS SLOT LINK]\n"
    "                    [--user-registry] [--show-ui controller:N[:TAG]|card:ID:N[:TAG]]...\n"
    "\n"
    "Hosts the Kestro 7300 DTMs as an FDT frame does: registers the DTM libraries into a registry\n"
    "file of its own, creates the communication DTM, sets it up for the controller, brings it\n"
    "online and scans its gateway channel for the controller's modules; places a module DTM for\n"
    "each module a module DTM serves and scans each of its HART channels for field devices; places\n"
    "a HART device DTM on a device a scan found and asks the field device for its identity\n"
    "(command 0), its tag (command 13) and its primary variable (command 3) through the whole road;\n"
    "then releases every DTM.\n"
    "\n"
    "  --controller HOST:PORT  the controller's HART-IP server; HOST an IPv4 address or a name\n"
    "  --card ID               the gateway card of the field device, 0 to 255 (default: the first\n"
    "                          HART gateway card the controller reports)\n"
    "  --channel N             the module's HART channel, 0 to 255 (default 0)\n"
    "  --poll N                the field device's polling address, 0 to 63 (default: the first\n"
    "                          device the scan of the card's channel found)\n"
    "  --scan-to N             the highest polling address the scans of the HART channels ask, 0 to\n"
    "                          63 (default 20)\n"
    "  --change-address FROM TO\n"
    "                          before the device DTM is placed, moves the field device at polling\n"
    "                          address FROM of the card's channel to TO (0 to 63 each, TO another\n"
    "                          than FROM) and scans the channel's bus again (the module's own scan,\n"
    "                          which asks polling addresses 0 to the --scan-to address)\n"
    "  --timeout MS            time-out of the connect and of each answer, 1000 to 170000 (default 5000):\n"
    "                          the controller closes a session that waits longer; a command to a field\n"
    "                          device waits 30.1 s at most, the longest a module DTM waits for one\n"
    "                          (a connect, of up to 3 commands, that long for each)\n"
    "  --libraries BUS SLOT LINK\n"
    "                          the paths of libBusDTM.so, libSlotDtm.so and libLinkAgent.so (default:\n"
    "                          those of the tree the program belongs to, installed or built)\n"
    "  --user-registry         use the user's registry (the libraries installed there with dtmreg,\n"
    "                          and the schema folder it names) instead of a registry file of its own;\n"
    "                          not with --libraries\n"
    "  --show-ui controller:N  once the module DTMs are placed, opens user-interface function N of the\n"
    "  --show-ui card:ID:N     communication DTM (of the module DTM of gateway card ID once the scans\n"
    "                          ran and the device DTM is placed), prints its dialog (one line per\n"
    "                          control: id, class, text, state, list rows, status panes, header\n"
    "                          values) and closes it with its Cancel or Close button; may be given\n"
    "                          more than once. One that cannot be opened is named with its cause,\n"
    "                          and the run goes on to its end (exit status 1). The functions:\n"
    "                            controller: 1 ORVEL Kestro 7300 Selection, 2 Device List,\n"
    "                                        3 Set DeviceDTM Address (for a module DTM)\n"
    "                            card:       1 HART Settings, 2 Device List, 3 Set DTM and Device\n"
    "                                        Address, 4 Set DeviceDTM Address (for a device DTM),\n"
    "                                        5 Change Slave Address (for a device DTM's device),\n"
    "                                        6 Get Address for DTM, 7 Set Scan Range (its user\n"
    "                                        interface is not part of this system: not shown)\n"
    "  --show-ui controller:3:TAG, card:ID:N:TAG (N 3, 4 or 5)\n"
    "                          opens the function for the DTM of system tag TAG that the run placed\n"
    "                          below that DTM (a module DTM such as MODULE-U0-S3; the device DTM,\n"
    "                          DEVICE), as the DTM's device list opens it for a chosen row; these\n"
    "                          dialogs are for one DTM and are opened only so\n"
    "  -h, --help              this text\n"
    "      --version           the version\n"
    "\n"
    "A user interface a DTM opens by itself (the communication DTM's Set DeviceDTM Address after a\n"
    "module DTM is added below it while it is not online) is printed the same way and closed with\n"
    "its Cancel button.\n"
    "\n"
    "Each option but --show-ui is given once.\n"
    "\n"
    "Exit status: 0 when every step succeeded, 1 when one failed (a user interface that cannot be\n"
    "opened among them), 2 for a wrong argument or a temporary folder (TMPDIR) that cannot be used.\n"
    "Ctrl-C (SIGINT), SIGTERM or SIGHUP (a closed terminal) stops a run: it releases what it placed\n"
    "and ends with 130, 143 or 129; a second one ends it at once. A closed output (the reader of a\n"
    "pipe gone, as with | head) stops it the same way, with 141.\n";

namespace {

// The functions of the DTMs a --show-ui request may name, those opened for one DTM below (and
// only so), and the one whose user interface this system does not have.
struct FunctionName {
    // Unique within its table, as the lookup in ParseShowUi takes the first match.
    int id;
    const char* name;
    // Decides on the TAG part of a request: true makes it compulsory, false forbids it.
    bool forDtm;
    // True unless a row says otherwise. A row with false stays in the table so that its number is
    // recognised and refused with the reason, not reported as unknown.
    bool shown = true;
};
// The two tables number their functions independently: 3 is Set DeviceDTM Address here, but Set
// DTM and Device Address for a card. An id means something only together with its table.
constexpr FunctionName kControllerFunctions[] = {
    {1, "ORVEL Kestro 7300 Selection", false}, {2, "Device List", false}, {3, "Set DeviceDTM Address", true}};
constexpr FunctionName kCardFunctions[] = {{1, "HART Settings", false},
                                           {2, "Device List", false},
                                           {3, "Set DTM and Device Address", true},
                                           {4, "Set DeviceDTM Address", true},
                                           {5, "Change Slave Address", true},
                                           {6, "Get Address for DTM", false},
                                           {7, "Set Scan Range", false, false}};

// Lists a table for an error message, such as "1 ORVEL Kestro 7300 Selection, 2 Device List, 3 Set
// DeviceDTM Address". The array is taken by reference so that its length is deduced, and a row
// added to a table shows up here by itself.
template <std::size_t N>
std::string Named(const FunctionName (&functions)[N]) {
    std::string text;
    for (const FunctionName& f : functions)
        text += (text.empty() ? "" : ", ") + std::to_string(f.id) + " " + f.name +
                (f.shown ? "" : " (its user interface is not part of this system)");
    return text;
}

// "controller:N[:TAG]" or "card:ID:N[:TAG]"; N a function of that DTM.
ShowUi ParseShowUi(const std::string& text) {
    // Returns the error instead of throwing it, so that each place that gives up shows its own
    // throw.
    const auto bad = [&] {
        return xt::cli::UsageError("--show-ui takes controller:N[:TAG] or card:ID:N[:TAG], not \"" + text + "\"");
    };
    const auto number = [&](const std::string& digits, unsigned max) {
        // std::stoul alone would accept leading blanks or a sign and ignore text after the digits,
        // so the characters are checked first. The limit of three digits also keeps it from
        // overflowing.
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw bad();
        const unsigned value = static_cast<unsigned>(std::stoul(digits));
        if (value > max) throw bad();
        return value;
    };
    ShowUi ui;
    ui.text = text;
    std::string rest;
    if (text.starts_with("controller:")) {
        // 11 is the length of "controller:". ui.card stays empty here, and that is what selects
        // the controller's table further down.
        rest = text.substr(11);
    } else if (text.starts_with("card:")) {
        // The search starts behind "card:", so it finds the colon that ends the ID. In
        // "card:12:4:DEVICE" that is position 7, which gives the ID "12" and leaves "4:DEVICE".
        const std::size_t colon = text.find(':', 5);
        if (colon == std::string::npos) throw bad();
        // A card ID out of range is named as --card names it, not as a request of another form.
        const std::string id = text.substr(5, colon - 5);
        // Once only digits are left, the conversion below can fail in one way: by a number too
        // large for unsigned.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) throw bad();
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
        // On overflow std::from_chars leaves value at 0, which would pass as card 0, so the error
        // code has to be tested besides the range.
        if (ec != std::errc() || value > 255)
            throw xt::cli::UsageError("--show-ui \"" + text + "\": card ID \"" + id +
                                      "\" is not a number from 0 to 255");
        ui.card = static_cast<BYTE>(value);
        rest = text.substr(colon + 1);
    } else {
        throw bad();
    }
    // Only the first colon divides number and tag, so a tag may hold colons itself: "3:A:B" is
    // function 3 for the tag "A:B".
    const std::size_t tagAt = rest.find(':');
    if (tagAt != std::string::npos) {
        ui.forTag = rest.substr(tagAt + 1);
        // An empty forTag means "no tag" in the checks below, so a request that ends in a colon is
        // refused here and not read as one without a tag.
        if (ui.forTag.empty()) throw bad();
        rest.resize(tagAt);
    }
    // Any number of up to three digits is a function number, so that one the DTM lacks is named
    // with the functions it has.
    ui.functionId = static_cast<int>(number(rest, 999));
    // The tables differ in length and therefore in type. Both branches convert to the same span,
    // so that one lookup serves either.
    const std::span<const FunctionName> functions =
        ui.card ? std::span<const FunctionName>(kCardFunctions) : std::span<const FunctionName>(kControllerFunctions);
    const std::string whose = ui.card ? "the module DTM" : "the communication DTM";
    const std::string named = ui.card ? Named(kCardFunctions) : Named(kControllerFunctions);
    const auto function = std::find_if(functions.begin(), functions.end(),
                                       [&](const FunctionName& f) { return f.id == ui.functionId; });
    // Has to come before the checks below, which all read through the iterator.
    if (function == functions.end())
        throw xt::cli::UsageError("--show-ui \"" + text + "\": " + whose + " has no function " +
                                  std::to_string(ui.functionId) + "; its functions: " + named);
    const std::string which = "function " + std::to_string(ui.functionId) + " (" + function->name + ") of " + whose;
    // Comes before the tag rules, so "card:3:7:DEVICE" is told that the interface does not exist
    // here, not that the tag is out of place.
    if (!function->shown)
        throw xt::cli::UsageError("--show-ui \"" + text + "\": the user interface of " + which +
                                  " is not part of this system");
    // Refuses "controller:2:MODULE-U0-S3", for instance: Device List belongs to the communication
    // DTM as a whole.
    if (!ui.forTag.empty() && !function->forDtm)
        throw xt::cli::UsageError("--show-ui \"" + text + "\": " + which + " is not opened for a DTM below it");
    // The request has no tag at this point, so the message can build the complete form by
    // appending to it: "card:12:4" is answered with "card:12:4:TAG".
    if (ui.forTag.empty() && function->forDtm)
        throw xt::cli::UsageError(
            "--show-ui \"" + text + "\": " + which + " is a dialog for one DTM below it: name that DTM, " + text +
            ":TAG (TAG " +
            (ui.card ? std::string("DEVICE, the device DTM the run places") : "a module DTM the run places, such as "
                                                                              "MODULE-U0-S3") +
            ")");
    return ui;
}

}  // namespace

// Uses up args as it reads; after a throw they are partly consumed. Options that are not given
// keep the initial values of Options.
Options Parse(xt::cli::Arguments& args) {
    Options o;
    // Needed because Options::controller is a plain Endpoint, not an optional like card and poll,
    // whose emptiness tells that they were not given.
    bool haveController = false;
    // The names beginning with "--" seen so far, apart from --show-ui. It is asked again after the
    // loop, to tell whether --libraries was given.
    std::set<std::string> given;
    while (!args.Empty()) {
        const std::string arg = args.Take();
        // A second value would silently replace the first: which one was meant is the person's to say.
        if (arg.starts_with("--") && arg != "--show-ui" && !given.insert(arg).second)
            throw xt::cli::UsageError(arg + " is given more than once (of the options, only --show-ui may repeat)");
        if (arg == "--controller") {
            o.controller = xt::frame::ParseEndpoint(arg, args.Value(arg));
            haveController = true;
        } else if (arg == "--card") {
            // The range is exactly that of a BYTE, so the cast loses nothing. As card is an
            // optional, "--card 0" stays distinct from no --card at all.
            o.card = static_cast<BYTE>(args.Number(arg, 0, 255));
        } else if (arg == "--channel") {
            o.channel = static_cast<BYTE>(args.Number(arg, 0, 255));
        } else if (arg == "--poll") {
            o.poll = static_cast<BYTE>(args.Number(arg, 0, 63));
        } else if (arg == "--scan-to") {
            o.scanTo = static_cast<BYTE>(args.Number(arg, 0, 63));
        } else if (arg == "--change-address") {
            // Its two values are one request: a missing one is named as the usage names them.
            const auto address = [&] {
                if (args.Empty()) throw xt::cli::UsageError("--change-address needs two values: FROM TO");
                return static_cast<BYTE>(args.Number(arg, 0, 63));
            };
            // Each call takes the next argument, so the two statements must stay in this order;
            // swapped, the device would be looked for at the target address.
            const BYTE from = address();
            const BYTE to = address();
            if (from == to)
                throw xt::cli::UsageError("--change-address: FROM and TO are the same polling address (" +
                                          std::to_string(from) + ")");
            o.changeAddress = {from, to};
        } else if (arg == "--timeout") {
            // The upper limit comes from a constant, whereas the usage text spells it out; a
            // change of the constant has to be carried over there.
            o.timeoutMs = args.Number(arg, 1000, xt::busdtm::kLongestTimeoutMs);
        } else if (arg == "--libraries") {
            o.libraries.clear();
            // Takes the next three arguments whatever they look like. With "--libraries a b --poll
            // 3", "--poll" becomes the LINK path and "3" is then refused as an unexpected
            // argument. The vector keeps the order BUS, SLOT, LINK.
            for (int i = 0; i < 3; ++i) {
                if (args.Empty()) throw xt::cli::UsageError("--libraries needs three paths: BUS SLOT LINK");
                o.libraries.push_back(args.Take());
            }
        } else if (arg == "--user-registry") {
            o.userRegistry = true;
        } else if (arg == "--show-ui") {
            // Requests are kept in the order given, and a repeated one is kept twice.
            o.showUi.push_back(ParseShowUi(args.Value(arg)));
        } else {
            throw xt::cli::UsageError((arg.starts_with("-") ? "unknown option \"" : "unexpected argument \"") + arg +
                                      "\"");
        }
    }
    // Can be decided only after the loop, since --controller may come last. An empty command line
    // ends here too.
    if (!haveController) throw xt::cli::UsageError("--controller HOST:PORT is needed");
    // Left to stand, the paths would be dropped without a word: the run would load other libraries
    // than those the person named.
    if (o.userRegistry && given.contains("--libraries"))
        throw xt::cli::UsageError(
            "--user-registry uses the libraries registered in the user's registry, so --libraries cannot be given "
            "with it");
    return o;
}

}  // namespace xt::frameprogram
