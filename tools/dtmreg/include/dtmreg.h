// dtmreg: installs and removes deliverables in the registry and lists what is installed.
//
//   dtmreg register PATH...     loads each library and calls its DllRegisterServer, then writes
//                               what an installer writes beside it: the schema folder and, for a
//                               DTM, its translation folder, both in the data folder installed
//                               with the library
//   dtmreg unregister PATH...   the same with DllUnregisterServer, for libraries registered
//                               under that path, and removes those folder values again
//   dtmreg list [PATH...]       one line per registered in-process class (only those served by
//                               the given libraries, when paths are given):
//                               {CLSID} TAB ProgID TAB threading model TAB library TAB description
//                               ("nothing is registered" for a registry without classes)
//
// Every command first says which registry file it uses ("registry file PATH").
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace dtmreg {
// Runs one command line (without the program name); the exit status: 0 success, 1 a library
// that failed or is not registered, or a registry file that cannot be read, 2 a usage error.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The schema folder `register` wrote for the DTMs, as they read it; nullopt when there is none.
std::optional<std::string> RegisteredSchemaFolder();
}  // namespace dtmreg
