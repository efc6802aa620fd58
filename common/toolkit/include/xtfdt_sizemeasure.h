// A save that only measures the data set (IPersistStreamInit::GetSizeMax): while one runs on
// this thread, the parts write what they would write and keep their dirty marks, so asking for
// the size changes nothing. The parts are called on the measuring thread, one inside the other.
#pragma once

namespace xt::fdt {

class SizeMeasure {
public:
    SizeMeasure() { ++Depth(); }
    ~SizeMeasure() { --Depth(); }
    SizeMeasure(const SizeMeasure&) = delete;
    SizeMeasure& operator=(const SizeMeasure&) = delete;

    // True while a measuring save runs on this thread.
    static bool Running() { return Depth() > 0; }

private:
    static int& Depth() {
        thread_local int depth = 0;
        return depth;
    }
};

}  // namespace xt::fdt
