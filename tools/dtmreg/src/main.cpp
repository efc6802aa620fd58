#include <iostream>

#include "dtmreg.h"
#include "platform/registry.h"

int main(int argc, char** argv) {
    // dtmreg names a registry file it cannot read itself, once.
    xt::SetRegistryTroubleOnStderr(false);
    return dtmreg::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
