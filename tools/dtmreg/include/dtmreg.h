// dtmreg: installs and removes deliverables in the registry and lists what is installed.
//
//   dtmreg register PATH...     loads each library and calls its DllRegisterServer
//   dtmreg unregister PATH...   the same with DllUnregisterServer
//   dtmreg list [PATH...]       one line per registered in-process class (only those served by
//                               the given libraries, when paths are given):
//                               {CLSID} TAB ProgID TAB threading model TAB library TAB description
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dtmreg {
// Runs one command; the exit status (0 success, 1 a failed library, 2 a usage error).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
}  // namespace dtmreg
