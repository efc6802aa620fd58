/*
 * Looks up the wording for a pane's value in a fixed table, then falls back to a numbered text for
 * the value and user-level panes. An empty text and no text differ: the status bar leaves out a
 * pane with the first and shows the bare number for the second.
 */
#include "status_pane_texts.h"

#include "xtfdt_activextables.h"

namespace xt::frame {
namespace {
struct Shown {
    LONG pane;
    LONG value;
    const char* text;
};
// Values are matched whole, not bit by bit, so dialog value 5 needs its own row beside 1 and 4.
constexpr Shown kTexts[] = {
    {PANE_DTM_STATE, 1, "going online"},
    {PANE_DTM_STATE, 2, "online"},
    {PANE_DTM_STATE, 3, "going offline"},
    {PANE_DTM_STATE, 4, "offline"},
    {PANE_CYCLIC, 1, "values read cyclically"},
    {PANE_CYCLIC, 2, ""},  // the usual case, not worth a word
    {PANE_DIALOG, 1, "offline dialog"},
    {PANE_DIALOG, 2, "offline dialog, read only"},
    {PANE_DIALOG, 4, "online dialog"},
    {PANE_DIALOG, 8, "online dialog, read only"},
    {PANE_DIALOG, 5, "mixed dialog"},
    {PANE_DIALOG, 10, "mixed dialog, read only"},
    {PANE_DIALOG, 11, "dialog of no kind"},
    {PANE_DATASET_STATE, 0, "data set default"},
    {PANE_DATASET_STATE, 1, "data set changed"},
    {PANE_DATASET_STATE, 2, "data set changed, invalid"},
    {PANE_DATASET_STATE, 3, "all data loaded"},
    {PANE_BOOL, 1, "yes"},
    {PANE_BOOL, 2, "no"},
    {PANE_STORE_MODE, 1, "stored on leaving a field"},
    {PANE_STORE_MODE, 2, ""},  // the usual case, not worth a word
    {PANE_USER_LEVEL, 1, "observer"},
    {PANE_USER_LEVEL, 2, "operator"},
    {PANE_USER_LEVEL, 4, "maintenance"},
    {PANE_USER_LEVEL, 8, "planning engineer"},
};
}  // namespace

std::optional<std::string> FrameworkPaneText(LONG pane, LONG value) {
    for (const Shown& s : kTexts)
        if (s.pane == pane && s.value == value) return std::string(s.text);
    if (pane == PANE_VALUE) return "value " + std::to_string(value);
    // Reached only for levels without a row: 3 gives "user level 3", while 4 has already returned
    // "maintenance".
    if (pane == PANE_USER_LEVEL) return "user level " + std::to_string(value);
    return std::nullopt;
}
}  // namespace xt::frame
