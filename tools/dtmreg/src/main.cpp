#include <iostream>

#include "dtmreg.h"

int main(int argc, char** argv) {
    return dtmreg::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
