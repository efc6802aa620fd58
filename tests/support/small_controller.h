// A controller with two HART gateway modules and one field device behind card 1, channel 0.
#pragma once

#include "controller_sim/sim_config.h"

namespace xt::test {

inline sim::SimConfig SmallController() {
    sim::SimConfig c;
    c.cards = {{1, sim::kModuleType73K1200G, 0, 3}, {2, sim::kModuleType73K2400G, 0, 4}};
    sim::FieldDevice d;
    d.card = 1;
    d.channel = 0;
    d.pollAddress = 0;
    d.manufacturerId = 0x26;
    d.deviceType = 0x05;
    d.deviceId = 0x0A1B2C;
    d.tag = "TT101";
    d.descriptor = "INLET";
    d.date = {14, 3, 121};
    d.longTag = "Reactor inlet";
    d.scripted[48] = {0x01, 0x02};
    c.devices = {d};
    return c;
}

}  // namespace xt::test
