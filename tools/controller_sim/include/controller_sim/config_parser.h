#pragma once
// The simulator's configuration file: INI-like sections of `key = value` lines.
//
//   [server]     port, inactivity_timer_ms, close_idle, close_after, refuse, one_session
//   [gateway]    long_address (5 hex bytes), master_mode (echo|opposite), absent_device_rc,
//                card_count
//   [card]       id, module_type, unit, slot                         (one section per card)
//   [device]     card, channel, poll_address, manufacturer_id, device_type, device_id,
//                device_revision, software_revision, preambles, universal_revision (5|6|7),
//                hardware_revision (0-31), physical_signaling (0-7), flags, manufacturer_code
//                (16 bits, revision 7), tag, descriptor, date
//                (day month year), long_tag, loop_current, pv, pv_unit, sv, sv_unit, tv, tv_unit,
//                qv, qv_unit (command 3), status (first status byte of every answer, e.g.
//                0x82), device_status (second status byte), reply.N (answer data of command N,
//                hex bytes), answer_poll_address (command 0 answered with this polling
//                address), device_id_after_move (the device id once command 6 moved it)
//   [misbehave]  message_id, command (a gateway command the DTMs send: 0, 77, 87 or 128),
//                sub_command, poll_address (of the field device a command 77 is for), times,
//                delayed, response_code, truncate, split, split_gap_ms, merge, late
//                (separate|same_segment), slow_ms, byte_count, no_answer
//
// Numbers are decimal or 0x-hex (values and the loop current: decimal, with a fraction); byte
// lists are hex bytes separated by spaces; booleans are yes/no, true/false or 1/0; '#' or ';'
// starts a comment line. Card ids are unique, and every
// device is on a card the file has.
#include "controller_sim/sim_config.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xt::sim {

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ConfigError "line N: what is wrong" on the first malformed line, or on the line of a
// card id used twice or of a device on a card the file does not have.
SimConfig ParseConfig(std::string_view text);
// Throws ConfigError when the file cannot be read, is not a regular file, or does not parse
// ("PATH: line N: ...").
SimConfig LoadConfigFile(const std::string& path);

// Why a misbehaviour of the gateway command `command` would never match (the DTMs never send it),
// ending where a caller says how to write the field device's command most likely meant (inside
// command 77); empty for a command the DTMs send.
std::string UnsentGatewayCommandProblem(std::uint8_t command);

}  // namespace xt::sim
