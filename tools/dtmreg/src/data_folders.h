// The registry values an installer of the DTMs writes beside their class registrations: where
// the DTMs find their XML schemas (HKLM "Software\Orvel\Orvel NEX\XML\SchemaPaths", "value0")
// and each DTM its translation files (HKLM "<its key>", "TranslationPath"). Both folders are in
// the data folder installed with the libraries and found from the library's own place
// (LIBDIR/../share/kestro7300-dtms), so a tree that was moved and registered again points at its
// own data.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "registered_classes.h"

namespace dtmreg {

// The data folder installed beside the library (a canonical path), or "" when it has none.
std::string DataFolderBeside(const std::string& canonicalLibrary);

// Writes the schema folder and, for a DTM library, its translation folder, each said on `out`.
// A library without a data folder beside it (a build tree) leaves the values as they are, and
// says so. False, with the reason on `err`, when a value cannot be written or is too long for
// the DTMs to read.
bool WriteDataFolders(const std::string& canonicalLibrary, std::ostream& out, std::ostream& err);

// Removes what WriteDataFolders wrote for the library, where it still names this library's data
// folder: its translation folder, and the schema folder once none of `stillRegistered` uses the
// same data folder. Keys left empty go too, up to "Software".
void RemoveDataFolders(const std::string& canonicalLibrary, const std::vector<RegisteredClass>& stillRegistered);

}  // namespace dtmreg
