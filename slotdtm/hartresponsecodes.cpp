/*
 * Sorts the first status byte of an answer into refusals and everything else, and puts a response
 * code into words. Both functions depend on nothing but the byte passed in.
 */
#include "hartresponsecodes.h"

namespace xt::hart {

namespace {
constexpr BYTE kCommunicationError = 0x80;
constexpr BYTE kDelayedResponseInitiated = 33;
constexpr BYTE kDelayedResponseRunning = 34;
// Warnings: the command was carried out. 8, 14, 30, 31 and 96 to 111 mean the same for every
// command; 24 to 27 and 112 to 127 what the command defines.
bool IsWarning(BYTE byCode) {
    return byCode == 8 || byCode == 14 || byCode == 30 || byCode == 31 || (byCode >= 24 && byCode <= 27) ||
           byCode >= 96;
}
}  // namespace

// What is left after the exclusions counts as a refusal: 2, 35 and 64 do; 0, 8, 33 and 0x82 do
// not. Bytes with the top bit set leave first, so IsWarning's open range covers 96 to 127 here.
bool IsRefusal(BYTE byStatus1) {
    if (byStatus1 == 0 || (byStatus1 & kCommunicationError)) return false;
    if (byStatus1 == kDelayedResponseInitiated || byStatus1 == kDelayedResponseRunning) return false;
    return !IsWarning(byStatus1);
}

std::string ResponseCodeText(BYTE byCode) {
    struct Meaning {
        BYTE byCode;
        const char* text;
    };
    static constexpr Meaning kCommon[] = {
        {0, "success"},
        {1, "undefined"},
        {2, "invalid selection"},
        {3, "passed parameter too large"},
        {4, "passed parameter too small"},
        {5, "too few data bytes received"},
        {6, "device-specific command error"},
        {7, "in write protect mode"},
        {16, "access restricted"},
        {32, "busy"},
        {kDelayedResponseInitiated, "delayed response initiated"},
        {kDelayedResponseRunning, "delayed response running"},
        {35, "delayed response dead"},
        {36, "delayed response conflict"},
        {64, "command not implemented"},
    };
    const char* text = "a code of the command's own";
    // No two entries share a code, so the full run finds at most one match; 9 finds none and keeps
    // the default words.
    for (const Meaning& m : kCommon)
        if (m.byCode == byCode) text = m.text;
    return "response code " + std::to_string(byCode) + " (" + text + ")";
}

}  // namespace xt::hart
