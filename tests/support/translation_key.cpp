// The translation folder key of the deliverable the test programs stand in for: the tests' DTMs
// are built as the module DTM, so their translation and their user interfaces read SlotDtm's.
#include "xtfdt_functions_enum.h"

const char* const g_szMainTranslationKey = "Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\";
