// What kestro-frame prints for a person to read: whole lines, times, values, and the lists of
// what the host found and placed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "framehost/frame_host.h"
#include "framehost/hart_scan.h"
#include "framehost/module_scan.h"
#include "platform/types.h"

namespace xt::frameprogram {

// Lines come from the host's thread, the frame thread and the DTMs' threads: each is written whole.
void Say(const std::string& line);

// "2.5 s"
std::string Seconds(std::chrono::steady_clock::duration d);
std::string Seconds(DWORD ms);
// "2.0 min"
std::string Minutes(ULONGLONG ms);

// `value` with `digits` digits after the point.
std::string Fixed(float value, int digits);

// A device's tag as a person reads it: HART tags are padded with blanks to their length.
std::u16string Trimmed(const std::u16string& tag);

// The modules the scan of the gateway channel found, one line each.
void PrintModules(const std::vector<xt::frame::IoCardInfo>& modules);

// The gateway channel's children as the channel holds them: tag and address.
void PrintGatewayChildren(xt::frame::FrameHost& host);

// The channel's child list as the channel holds it: each child's tag and address.
void PrintChannelChildren(const std::string& where, const xt::frame::DtmChannel& channel);

}  // namespace xt::frameprogram
